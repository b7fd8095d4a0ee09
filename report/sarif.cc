/*
 * Writes the results of a run as one JSON object to the stream of a SarifLog. OpenSarifLog writes
 * the head and leaves the results array open, the functions that add results append to it,
 * notifications wait in memory, and CloseSarifLog closes the array, writes the notifications and
 * finishes the file. The calls have to come in that order. The count in log->results is shared by
 * both kinds of result: it decides the comma before a result and the limit past which results are
 * only counted. The first failed write stays in log->error and turns later writes into nothing.
 */
#include "report/sarif.h"

#include "report/events.h"
#include "files/in_flight.h"
#include "report/diff.h"
#include "translate/request_kind.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace {

// What a rule is about: a line's fault or warning, a fault in a piece that
// is not the first of its line, or a destination of --check -o.
enum class RuleKind { kLine, kLongLinePiece, kNotCurrent, kMissing, kOrphan };

// The position of an entry in kRules is the ruleIndex of its results, and Rules() writes the
// entries in the same order, so the two agree without a lookup.
struct Rule {
  // Tells entries apart only among those of RuleKind::kLine; each other kind has a single entry,
  // found by its kind alone, and leaves this at kNone.
  Fault fault;
  RuleKind kind;
  const char* id;
  const char* name;
  const char* shortDescription;
  const char* fullDescription;
  const char* help;
};

// The ids stay as they are: code scanning tracks results by them.
const Rule kRules[] = {
    {Fault::kNotAClassNumber, RuleKind::kLine, "QUELT1001", "NotAClassNumber",
     "The first field of a request line is not a class number.",
     "A request line starts with its class number, a decimal integer, "
     "optionally signed; a line whose first non-blank character is # is a "
     "comment.",
     "Start the line with a class number, or make it a comment with #."},
    {Fault::kClassOutOfRange, RuleKind::kLine, "QUELT1002", "ClassNumberOutOfRange",
     "The class number does not fit in 32 bits.",
     "A class number lies between -2147483648 and 2147483647.",
     "Use a class number between -2147483648 and 2147483647."},
    {Fault::kNoRequestKind, RuleKind::kLine, "QUELT1003", "NoRequestKind",
     "A request line has no request kind.",
     "After the class number a request line names its kind: "
     QUELT_REQUEST_KINDS ".",
     "Add the request kind after the class number."},
    {Fault::kUnknownRequestKind, RuleKind::kLine, "QUELT1004", "UnknownRequestKind",
     "The request kind is none of the four kinds.",
     "The request kind is " QUELT_REQUEST_KINDS ", in any letter case.",
     "Write one of " QUELT_REQUEST_KINDS "."},
    {Fault::kNulByte, RuleKind::kLine, "QUELT1005", "NulByte", "The line holds a NUL byte.",
     "A script is text: a NUL byte would hide the rest of its line.",
     "Remove the NUL byte, or save the script as text."},
    {Fault::kUtf16, RuleKind::kLine, "QUELT1006", "Utf16Script", "The script is saved as UTF-16.",
     "quelt reads scripts as bytes, in UTF-8 or an ANSI code page; a NUL "
     "byte after every other character is UTF-16.",
     "Save the script as UTF-8 or ANSI."},
    // Whatever the fault of such a piece, its cause is the line's length.
    {Fault::kNone, RuleKind::kLongLinePiece, "QUELT1007", "MalformedPieceOfALongLine",
     "A piece of a line longer than 1023 characters is malformed.",
     "The old converter reads a line in pieces of at most 1023 characters, "
     "its LF included, and converts each piece as a line of its own: a piece "
     "after the first starts inside the line, and is malformed unless it "
     "happens to read as a comment, a blank line or a request line.",
     "Break the line into lines of at most 1022 characters: a request line "
     "into several with the same class number and request kind."},
    // Warnings: the old rules accept the line, and change what it says.
    {Fault::kUrlsDropped, RuleKind::kLine, "QUELT1008", "UrlsPastTheHundredth",
     "URLs past the 100th of a request line are dropped.",
     "A request line makes at most 100 requests: the old converter ignores "
     "every field after the 100th URL, without a word.",
     "Move the URLs past the 100th to another request line with the same "
     "class number and request kind."},
    {Fault::kAfterClassNumber, RuleKind::kLine, "QUELT1009", "CharactersAfterClassNumber",
     "Characters after the class number's digits are dropped.",
     "The class number is read as a decimal integer; whatever follows its "
     "digits in the same field is ignored.",
     "Remove the characters after the digits, or separate them with a blank "
     "if they were meant as the request kind."},
    {Fault::kNoUrl, RuleKind::kLine, "QUELT1010", "RequestWithoutUrl",
     "A request line has no URL, and makes no request.",
     "A request line gives one transaction for each URL after its request "
     "kind; without one, nothing is written for the line.",
     "Add the URL, or remove the line or make it a comment with #."},
    {Fault::kUrlIsComment, RuleKind::kLine, "QUELT1011", "UrlStartsWithHash",
     "A URL field starts with #: it and the fields after it are requests, "
     "not a comment.",
     "A # starts a comment only as the first non-blank character of a line; "
     "after the request kind, every field is a URL, one that starts with # "
     "included, and each becomes a transaction.",
     "Move the comment to a line of its own, starting with #."},
    {Fault::kReadInPieces, RuleKind::kLine, "QUELT1012", "LineReadInPieces",
     "A line longer than 1022 characters is read in pieces.",
     "The old converter reads a line in pieces of at most 1023 characters, "
     "its LF included, and converts each piece as a line of its own: a "
     "comment's second piece may become a request, a request line's URL may "
     "be cut in two, and blank lines may be added.",
     "Break the line into lines of at most 1022 characters."},
    // The destinations of --check -o: what the job failed for.
    {Fault::kNone, RuleKind::kNotCurrent, "QUELT1013", "DestinationNotCurrent",
     "The destination is not the conversion of its script.",
     "quelt --check -o DIR compares each destination below DIR with the "
     "conversion of its script; this one differs, so DIR is not current.",
     "Convert again with quelt -o DIR."},
    {Fault::kNone, RuleKind::kMissing, "QUELT1014", "DestinationMissing",
     "The script has no destination.",
     "quelt --check -o DIR finds no file below DIR where the conversion of "
     "this script belongs.",
     "Convert with quelt -o DIR, and add the destination to the repository."},
    {Fault::kNone, RuleKind::kOrphan, "QUELT1015", "OrphanedDestination",
     "A file quelt wrote has no script.",
     "A file below DIR begins with quelt's header, under a name a walk would "
     "take, and no script of the run maps to it: its script was renamed or "
     "removed.",
     "Remove the file, or convert with quelt -o DIR --prune, which removes "
     "such files."},
};

std::string Json(const std::string& text) {
  std::string quoted = "\"";
  // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass the test
  // for less than 0x20 and be escaped as a control character.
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
  // Line ends go first, so that the period follows the last word: "no URL\n" becomes "no URL.",
  // and "Bad line.\n" gets no second period. Empty text stays empty.
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  if (!text.empty() && text.back() != '.' && text.back() != '?')
    text += '.';
  return text;
}

// After the first failure nothing more is written, so callers need not check each write; the error
// waits in log->error for CloseSarifLog. The stream is buffered, so a full disk may show only in a
// later write or at the end.
void Write(SarifLog* log, const std::string& text) {
  if (log->error != 0)
    return;
  // A short fwrite need not set errno. Cleared first, it cannot hand on the number of an older
  // failure, and EIO stands in when it is still 0, so that log->error is never 0 after a failed
  // write.
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), log->stream) != text.size())
    log->error = errno != 0 ? errno : EIO;
}

// Finds the entry of kRules for a kind, comparing the fault only for kLine. A pair without an
// entry answers 0, the index of the first rule, so a new line fault needs its own entry in the
// table.
size_t RuleIndexOf(RuleKind kind, Fault fault) {
  for (size_t i = 0; i < sizeof kRules / sizeof kRules[0]; ++i) {
    if (kRules[i].kind == kind && (kind != RuleKind::kLine || kRules[i].fault == fault))
      return i;
  }
  return 0;
}

// A record with inLongLine set goes to the one rule for such pieces whatever its fault, since
// RuleIndexOf does not compare the fault for that kind.
size_t RuleIndex(const MalformedRecord& record) {
  return RuleIndexOf(record.inLongLine ? RuleKind::kLongLinePiece : RuleKind::kLine,
                     record.fault);
}

std::string Rules() {
  std::string rules;
  for (const Rule& rule : kRules) {
    if (!rules.empty())
      rules += ",";
    // The default level is "warning" only for line rules whose fault IsWarning accepts. The kind
    // is tested first, so the kNone of the other entries never reaches IsWarning, and they are
    // errors.
    rules += std::string("{\"id\":") + Json(rule.id) + ",\"name\":" +
             Json(rule.name) + ",\"shortDescription\":{\"text\":" +
             Json(rule.shortDescription) + "},\"fullDescription\":{\"text\":" +
             Json(rule.fullDescription) + "},\"help\":{\"text\":" +
             Json(rule.help) + "},\"defaultConfiguration\":{\"level\":" +
             (rule.kind == RuleKind::kLine && IsWarning(rule.fault) ? "\"warning\""
                                                                   : "\"error\"") +
             "}}";
  }
  return rules;
}

// The unreserved characters of a URI, spelled out as ranges because isalnum depends on the locale
// and may accept bytes from 0x80 up.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// Used both as the uriBaseId of a relative location and as the key in originalUriBaseIds; a reader
// joins the two by this text, so they have to stay the same.
const char kRootId[] = "%SRCROOT%";

// Where `at` is: a URI, relative to the root where it can be, or for
// standard input without a name what it is in words.
std::string ArtifactLocation(const SarifLog* log, const SarifArtifact& at) {
  // The words win over the path: when unnamed is set, at.path is not looked at and the location
  // has no URI.
  if (at.unnamed != nullptr)
    return "{\"description\":{\"text\":" + Json(at.unnamed) + "}}";
  bool relative = false;
  const std::string uri = SarifUriIn(log->place, at.path, &relative);
  return "{\"uri\":" + Json(uri) +
         (relative ? std::string(",\"uriBaseId\":") + Json(kRootId) : "") + "}";
}

// A location without a region, for notifications; results build their own so that they can add the
// lines and columns.
std::string Location(const SarifLog* log, const SarifArtifact& at) {
  return "{\"physicalLocation\":{\"artifactLocation\":" +
         ArtifactLocation(log, at) + "}}";
}

// Carries a running hash on with more text, so calls nest to hash several parts, and the order of
// the parts is part of the result.
uint64_t Hash(uint64_t hash, const std::string& text) {
  return HashText(hash, text.data(), text.size());
}

// The width is fixed at 16 digits, with leading zeros: 42 gives 000000000000002a. The 17th byte of
// the buffer is for the NUL.
std::string Hex(uint64_t value) {
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The key stays as it is: code scanning matches alerts by it across runs.
std::string Fingerprint(uint64_t hash) {
  return "\"partialFingerprints\":{\"quelt/v1\":\"" + Hex(hash) + "\"}";
}

// The URI a fingerprint names: that of the log, or for standard input
// without a name "-".
std::string FingerprintPath(const SarifLog* log, const SarifArtifact& at) {
  bool relative = false;
  return at.unnamed != nullptr ? std::string("-")
                               : SarifUriIn(log->place, at.path, &relative);
}

// The root of an absolute path ("/", "C:\", "\\"), or 0 for a relative one.
size_t RootLength(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    return 2;
  // A drive letter without a separator after the colon, as in C:a.txt, is not a root and answers
  // 0.
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
    return 3;
  return 0;
#else
  return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

// The category of the run, and its root when it was given.
std::string RunDetails(const SarifPlace& place) {
  // Each part added here ends with a comma, because OpenSarifLog puts columnKind right after it;
  // with neither a category nor a root the text is empty and the JSON still holds.
  std::string details;
  if (!place.category.empty()) {
    std::string id = place.category;
    // In a SARIF id, what follows the last slash names the single run and what precedes it the
    // category. Without the slash at the end, "ci/nightly" would be read as the category "ci";
    // with it, the whole text is the category.
    if (id.back() != '/')
      id += '/';
    details += "\"automationDetails\":{\"id\":" + Json(id) + "},";
  }
  if (!place.root.empty()) {
    std::string uri = SarifUri(place.root);
    if (uri.back() != '/')
      uri += '/';
    details += std::string("\"originalUriBaseIds\":{") + Json(kRootId) +
               ":{\"uri\":" + Json(uri) + "}},";
  }
  return details;
}

}  // namespace

std::string SarifUri(const std::string& given) {
  std::string path = given;
#ifdef _WIN32
  // Only on Windows is a backslash a separator. On POSIX it may be part of a file name, and is
  // left for the loop below to encode as %5C.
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
  // find_first_not_of counts the leading slashes: //tmp/x gives 2, and "/" with the rest from
  // there is /tmp/x. A path of slashes alone gives npos, so the rest is empty and the result is
  // "/".
  if (absolute && slashes != 1)
    path = "/" + path.substr(slashes == std::string::npos ? path.size() : slashes);
#endif
  std::string uri = !absolute ? "" : drive ? "file:///" : path[1] == '/' ? "file:" : "file://";
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // Only the colon of a drive stays. Any other is encoded, so a relative name such as a:b
    // becomes a%3Ab and cannot be read as a URI with the scheme a.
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

// Joins a relative path to the folder, then takes the path below its own root to drop the dots:
// ../other/a.txt in /work/repo is joined as /work/repo/../other/a.txt and comes out as
// /work/other/a.txt. With an empty folder a relative path has no root and is returned as given.
std::string AbsoluteShown(const std::string& folder, const std::string& path) {
  std::string absolute = path;
  if (RootLength(path) == 0 && !folder.empty())
    absolute = folder + "/" + path;
  const size_t root = RootLength(absolute);
  std::string below;
  // When PathBelow refuses the path, the joined text is returned with its dots still in it.
  if (root == 0 || !PathBelow(absolute, absolute.substr(0, root), &below))
    return absolute;
  return absolute.substr(0, root) + below;
}

std::string SarifUriIn(const SarifPlace& place, const std::string& path,
                       bool* relative) {
  const std::string& root = place.root.empty() ? place.folder : place.root;
  // The file itself, where it is there: its text would put "link/.." in
  // the wrong folder, and a path through a link outside the root.
  std::string absolute = RealPathShown(path);
  // RealPathShown answers an empty string when it has no path to give, and the text of the path
  // decides instead.
  if (absolute.empty())
    absolute = AbsoluteShown(place.folder, path);
  std::string below;
  *relative = PathBelow(absolute, root, &below) && !below.empty();
  return SarifUri(*relative ? below : absolute);
}

int OpenSarifLog(const PathString& path, const SarifPlace& place, SarifLog* log) {
  log->path = path;
  log->place = place;
  // A failure here is only in the answer, not in log->error, and log->stream stays null, so a
  // CloseSarifLog after it returns at once without reporting it.
  int error = CreateFileAt(path, &log->file);
  if (error != 0) {
    AbandonDestination(&log->file);
    return error;
  }
  log->stream = log->file.file.stream;
  // setvbuf has to come before the first write to the stream. The null buffer leaves the
  // allocation to the C library.
  setvbuf(log->stream, nullptr, _IOFBF, 64 * 1024);
  // Leaves the log, the runs array, the run and its results array open; CloseSarifLog closes them
  // in the reverse order, so a change to the nesting here has to be made there too.
  Write(log, "{\"version\":\"2.1.0\",\"$schema\":"
             "\"https://json.schemastore.org/sarif-2.1.0.json\",\"runs\":[{"
             "\"tool\":{\"driver\":{\"name\":\"quelt\",\"version\":\"" QUELT_VERSION
             "\",\"semanticVersion\":\"" QUELT_VERSION "\",\"rules\":[" +
                 Rules() + "]}}," + RunDetails(place) +
                 "\"columnKind\":\"utf16CodeUnits\",\"results\":[");
  return log->error;
}

void AddSarifResults(SarifLog* log, const SarifArtifact& script,
                     const std::vector<MalformedRecord>& records,
                     int64_t warnings) {
  // Without records no path is looked up; warnings that were only counted still go into the total
  // that CloseSarifLog reports.
  if (records.empty()) {
    if (warnings > 0)
      log->warningsLeftOut += static_cast<size_t>(warnings);
    return;
  }
  // Once a script: the path is looked up on the disk.
  const uint64_t scriptHash = Hash(kTextHashStart, FingerprintPath(log, script));
  const std::string location = ArtifactLocation(log, script);
  std::map<std::pair<size_t, uint64_t>, int64_t> seen;
  for (const MalformedRecord& record : records) {
    // Counts down to the warnings without a record: of 7 warnings with 5 records, 2 remain after
    // the loop. Those dropped at the limit are taken off here as well, so none is counted twice.
    if (record.warning)
      --warnings;
    const size_t rule = RuleIndex(record);
    // Counted whether the result is in the log or not, so that a result
    // keeps its fingerprint whatever came before it in the run.
    const int64_t occurrence = ++seen[std::make_pair(rule, record.lineHash)];
    // The loop goes on past the limit, since the remaining records still have to be counted as
    // left out.
    if (log->results == kMaxSarifResults) {
      ++(record.warning ? log->warningsLeftOut : log->leftOut);
      continue;
    }
    // The parts are the path, the rule id, the hash of the line and the occurrence, in that order.
    // A change to their order or form would give every result a new fingerprint, and known alerts
    // would appear as new ones.
    const uint64_t fingerprint =
        Hash(Hash(Hash(scriptHash, kRules[rule].id), Hex(record.lineHash)),
             std::to_string(occurrence));
    // The comma depends on the results of the whole log, not of this script: only the very first
    // result goes without one.
    std::string result = log->results == 0 ? "" : ",";
    result += std::string("{\"ruleId\":") + Json(kRules[rule].id) +
              ",\"ruleIndex\":" + std::to_string(rule) + ",\"level\":" +
              (record.warning ? "\"warning\"" : "\"error\"") +
              ",\"message\":{\"text\":" +
              Json(Sentence(record.message)) +
              "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":" +
              location + ",\"region\":{\"startLine\":" +
              std::to_string(record.line) + ",\"startColumn\":" +
              std::to_string(record.startColumn) + ",\"endLine\":" +
              std::to_string(record.line) + ",\"endColumn\":" +
              std::to_string(record.endColumn) + "}}}]," + Fingerprint(fingerprint) +
              "}";
    Write(log, result);
    ++log->results;
  }
  // Those the script did not keep.
  if (warnings > 0)
    log->warningsLeftOut += static_cast<size_t>(warnings);
}

void AddSarifDestinationResult(SarifLog* log, DestinationFault fault,
                               const SarifArtifact& at,
                               const std::string& destination,
                               const std::string& text) {
  if (log->results == kMaxSarifResults) {
    ++log->destinationsLeftOut;
    return;
  }
  // Indexed by the value of the fault, so the order has to be that of DestinationFault: kMissing
  // is 1, picks RuleKind::kMissing and so finds QUELT1014 at index 13.
  const RuleKind kinds[] = {RuleKind::kNotCurrent, RuleKind::kMissing,
                            RuleKind::kOrphan};
  const size_t rule = RuleIndexOf(kinds[static_cast<int>(fault)], Fault::kNone);
  // The whole file is the place: its first line, as code scanning needs
  // a region to show a result.
  Write(log, std::string(log->results == 0 ? "" : ",") + "{\"ruleId\":" +
                 Json(kRules[rule].id) + ",\"ruleIndex\":" + std::to_string(rule) +
                 ",\"level\":\"error\",\"message\":{\"text\":" +
                 Json(Sentence(text)) +
                 "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":" +
                 ArtifactLocation(log, at) + ",\"region\":{\"startLine\":1}}}]," +
                 Fingerprint(Hash(Hash(kTextHashStart, kRules[rule].id),
                                  FingerprintPath(log, SarifArtifact{destination, nullptr}))) +
                 "}");
  ++log->results;
}

void AddSarifNotification(SarifLog* log, const std::string& text,
                          const SarifArtifact& at) {
  // Kept in memory, because the results array is still open in the file and the notifications
  // belong to the invocation written after it.
  std::string notification = "{\"level\":\"error\",\"message\":{\"text\":" +
                             Json(Sentence(text)) + "}";
  // A default SarifArtifact has neither a path nor words, and gives a notification without a
  // location, as the counts in CloseSarifLog do.
  if (!at.path.empty() || at.unnamed != nullptr)
    notification += ",\"locations\":[" + Location(log, at) + "]";
  log->notifications.push_back(notification + "}");
}

int CloseSarifLog(SarifLog* log, bool successful) {
  // The stream is null when the log was not opened or is already closed, so a second call writes
  // nothing and repeats the first answer.
  if (log->stream == nullptr)
    return log->error;
  const std::string holding =
      " left out of this log, which holds at most " +
      std::to_string(kMaxSarifResults) + " results";
  // What was left out is added before the invocation is built, since the notifications are copied
  // into it there.
  if (log->leftOut > 0)
    AddSarifNotification(
        log, std::to_string(log->leftOut) + " more malformed lines were" + holding,
        SarifArtifact());
  if (log->destinationsLeftOut > 0)
    AddSarifNotification(log,
                         std::to_string(log->destinationsLeftOut) +
                             " more destinations were" + holding,
                         SarifArtifact());
  if (log->warningsLeftOut > 0)
    AddSarifNotification(log,
                         std::to_string(log->warningsLeftOut) + " more " +
                             (log->warningsLeftOut == 1 ? "warning was" : "warnings were") +
                             holding,
                         SarifArtifact());
  std::string invocation =
      std::string("],\"invocations\":[{\"executionSuccessful\":") +
      (successful ? "true" : "false");
  if (!log->notifications.empty()) {
    invocation += ",\"toolExecutionNotifications\":[";
    for (size_t i = 0; i < log->notifications.size(); ++i)
      invocation += (i == 0 ? "" : ",") + log->notifications[i];
    invocation += "]";
  }
  // Closes, in order, the invocation, the invocations array, the run, the runs array and the log;
  // the results array was closed by the bracket that starts the invocation text.
  Write(log, invocation + "}]}]}\n");
  // FinishLog is given the first write error, so it knows whether the stream took everything, and
  // its answer replaces that error as the result of the log.
  log->error = FinishLog(&log->file, log->error);
  log->stream = nullptr;
  return log->error;
}
