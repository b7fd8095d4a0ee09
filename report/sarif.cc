#include "report/sarif.h"

#include "report/events.h"
#include "files/in_flight.h"
#include "translate/request_kind.h"

#include <cerrno>
#include <cstring>

namespace {

struct Rule {
  Fault fault;
  const char* id;
  const char* name;
  const char* shortDescription;
  const char* fullDescription;
  const char* help;
};

// The ids stay as they are: code scanning tracks results by them.
const Rule kRules[] = {
    {Fault::kNotAClassNumber, "QUELT1001", "NotAClassNumber",
     "The first field of a request line is not a class number.",
     "A request line starts with its class number, a decimal integer, "
     "optionally signed; a line whose first non-blank character is # is a "
     "comment.",
     "Start the line with a class number, or make it a comment with #."},
    {Fault::kClassOutOfRange, "QUELT1002", "ClassNumberOutOfRange",
     "The class number does not fit in 32 bits.",
     "A class number lies between -2147483648 and 2147483647.",
     "Use a class number between -2147483648 and 2147483647."},
    {Fault::kNoRequestKind, "QUELT1003", "NoRequestKind",
     "A request line has no request kind.",
     "After the class number a request line names its kind: "
     QUELT_REQUEST_KINDS ".",
     "Add the request kind after the class number."},
    {Fault::kUnknownRequestKind, "QUELT1004", "UnknownRequestKind",
     "The request kind is none of the four kinds.",
     "The request kind is " QUELT_REQUEST_KINDS ", in any letter case.",
     "Write one of " QUELT_REQUEST_KINDS "."},
    {Fault::kNulByte, "QUELT1005", "NulByte", "The line holds a NUL byte.",
     "A script is text: a NUL byte would hide the rest of its line.",
     "Remove the NUL byte, or save the script as text."},
    {Fault::kUtf16, "QUELT1006", "Utf16Script", "The script is saved as UTF-16.",
     "quelt reads scripts as bytes, in UTF-8 or an ANSI code page; a NUL "
     "byte after every other character is UTF-16.",
     "Save the script as UTF-8 or ANSI."},
};

std::string Json(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04X", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// A message is a sentence: it ends with a period.
std::string Sentence(std::string text) {
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  if (!text.empty() && text.back() != '.' && text.back() != '?')
    text += '.';
  return text;
}

void Write(SarifLog* log, const std::string& text) {
  if (log->error != 0)
    return;
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), log->stream) != text.size())
    log->error = errno != 0 ? errno : EIO;
}

size_t RuleIndex(Fault fault) {
  for (size_t i = 0; i < sizeof kRules / sizeof kRules[0]; ++i) {
    if (kRules[i].fault == fault)
      return i;
  }
  return 0;
}

std::string Rules() {
  std::string rules;
  for (const Rule& rule : kRules) {
    if (!rules.empty())
      rules += ",";
    rules += std::string("{\"id\":") + Json(rule.id) + ",\"name\":" +
             Json(rule.name) + ",\"shortDescription\":{\"text\":" +
             Json(rule.shortDescription) + "},\"fullDescription\":{\"text\":" +
             Json(rule.fullDescription) + "},\"help\":{\"text\":" +
             Json(rule.help) + "},\"defaultConfiguration\":{\"level\":\"error\"}}";
  }
  return rules;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// Where `path` is: a URI, or for standard input, which has none, what it
// is in words.
std::string ArtifactLocation(const std::string& path) {
  if (path == kStandardInputName)
    return "{\"description\":{\"text\":\"standard input\"}}";
  return "{\"uri\":" + Json(SarifUri(path)) + "}";
}

std::string Location(const std::string& path) {
  return "{\"physicalLocation\":{\"artifactLocation\":" + ArtifactLocation(path) +
         "}}";
}

}  // namespace

std::string SarifUri(const std::string& given) {
  std::string path = given;
#ifdef _WIN32
  for (char& c : path) {
    if (c == '\\')
      c = '/';
  }
  // \\?\C:\x is C:\x, and \\?\UNC\server\x is \\server\x.
  if (path.compare(0, 4, "//?/") == 0) {
    path = path.substr(4);
    if (path.compare(0, 4, "UNC/") == 0)
      path = "//" + path.substr(4);
  }
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') ||
                      (path[0] >= 'a' && path[0] <= 'z'));
  // A UNC path (//server/share) is the authority and path of its URI.
  const bool absolute = drive || path.compare(0, 2, "//") == 0;
#else
  const bool drive = false;
  const bool absolute = !path.empty() && path[0] == '/';
  // //x and ///x are /x on POSIX; as a URI, //x would name a host x.
  size_t slashes = path.find_first_not_of('/');
  if (absolute && slashes != 1)
    path = "/" + path.substr(slashes == std::string::npos ? path.size() : slashes);
#endif
  std::string uri = !absolute ? "" : drive ? "file:///" : path[1] == '/' ? "file:" : "file://";
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsUnreserved(c) || c == '/' || (drive && i == 1 && c == ':')) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

int OpenSarifLog(const PathString& path, SarifLog* log) {
  log->path = path;
  int error = CreateFileAt(path, &log->file);
  if (error != 0) {
    AbandonDestination(&log->file);
    return error;
  }
  log->stream = log->file.file.stream;
  setvbuf(log->stream, nullptr, _IOFBF, 64 * 1024);
  Write(log, "{\"version\":\"2.1.0\",\"$schema\":"
             "\"https://json.schemastore.org/sarif-2.1.0.json\",\"runs\":[{"
             "\"tool\":{\"driver\":{\"name\":\"quelt\",\"version\":\"" QUELT_VERSION
             "\",\"semanticVersion\":\"" QUELT_VERSION "\",\"rules\":[" +
                 Rules() + "]}},\"columnKind\":\"utf16CodeUnits\",\"results\":[");
  return log->error;
}

void AddSarifResults(SarifLog* log, const std::string& path,
                     const std::vector<MalformedRecord>& records) {
  for (const MalformedRecord& record : records) {
    if (log->results == kMaxSarifResults) {
      ++log->leftOut;
      continue;
    }
    size_t rule = RuleIndex(record.fault);
    std::string result = log->results == 0 ? "" : ",";
    result += std::string("{\"ruleId\":") + Json(kRules[rule].id) +
              ",\"ruleIndex\":" + std::to_string(rule) +
              ",\"level\":\"error\",\"message\":{\"text\":" +
              Json(Sentence(record.message)) +
              "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":" +
              ArtifactLocation(path) + ",\"region\":{\"startLine\":" +
              std::to_string(record.line) + ",\"startColumn\":" +
              std::to_string(record.startColumn) + ",\"endLine\":" +
              std::to_string(record.line) + ",\"endColumn\":" +
              std::to_string(record.endColumn) + "}}}]}";
    Write(log, result);
    ++log->results;
  }
}

void AddSarifNotification(SarifLog* log, const std::string& text,
                          const std::string& path) {
  std::string notification = "{\"level\":\"error\",\"message\":{\"text\":" +
                             Json(Sentence(text)) + "}";
  if (!path.empty())
    notification += ",\"locations\":[" + Location(path) + "]";
  log->notifications.push_back(notification + "}");
}

int CloseSarifLog(SarifLog* log, bool successful) {
  if (log->stream == nullptr)
    return log->error;
  if (log->leftOut > 0) {
    AddSarifNotification(log,
                         std::to_string(log->leftOut) +
                             " more malformed lines were left out of this "
                             "log, which holds at most " +
                             std::to_string(kMaxSarifResults) + " results",
                         "");
  }
  std::string invocation =
      std::string("],\"invocations\":[{\"executionSuccessful\":") +
      (successful ? "true" : "false");
  if (!log->notifications.empty()) {
    invocation += ",\"toolExecutionNotifications\":[";
    for (size_t i = 0; i < log->notifications.size(); ++i)
      invocation += (i == 0 ? "" : ",") + log->notifications[i];
    invocation += "]";
  }
  Write(log, invocation + "}]}]}\n");
  if (log->error != 0) {
    AbandonDestination(&log->file);
  } else {
    log->error = PublishDestination(&log->file, false);
    // No script waits on the log.
    if (log->file.settling)
      EndSettling();
  }
  log->stream = nullptr;
  return log->error;
}
