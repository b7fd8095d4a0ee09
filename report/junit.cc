/*
 * Turns the events of a run into testcases and the testcases into a JUnit log. The JUnitPrinter
 * methods build a JUnitCase, CaseXml makes its XML, and AddJUnitCase counts it and adds it to the
 * waiting file. A log is opened first, then given its cases, then either closed or abandoned. Two
 * fields carry its state: `cases` is null when no log is open, and `error` keeps the first
 * failure, after which nothing more is written and which CloseJUnitLog answers.
 */
#include "report/junit.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "files/in_flight.h"
#include "files/scratch.h"
#include "translate/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Since a set error skips the write, the first failure is kept and no later one covers it. errno
// is cleared first because a short fwrite need not set it, and an old value would then pass for
// the cause; EIO stands in when there is none.
void WriteTo(JUnitLog* log, FILE* stream, const std::string& text) {
  if (log->error != 0)
    return;
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), stream) != text.size())
    log->error = errno != 0 ? errno : EIO;
}

// As the schema has it: no time zone, which is UTC here.
std::string Timestamp() {
  const time_t now = time(nullptr);
  struct tm utc;
#ifdef _WIN32
  if (gmtime_s(&utc, &now) != 0)
    memset(&utc, 0, sizeof utc);
#else
  if (gmtime_r(&now, &utc) == nullptr)
    memset(&utc, 0, sizeof utc);
#endif
  char text[32];
  if (strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc) == 0)
    return "1970-01-01T00:00:00";
  return text;
}

// The format's word for a host whose name cannot be had is localhost.
std::string HostName() {
#ifdef _WIN32
  wchar_t name[256];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0)
    return "localhost";
  return DisplayPath(name);
#else
  char name[256];
  if (gethostname(name, sizeof name) != 0)
    return "localhost";
  // POSIX leaves open whether a name cut to fit the buffer is terminated, so the last byte is made
  // the end.
  name[sizeof name - 1] = '\0';
  return name[0] == '\0' ? "localhost" : name;
#endif
}

// Text with no newline is taken whole: find answers npos, and substr stops at the end.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Indexed by JUnitEnd, so the order must be that of its members. The empty tag of kPassed means
// that no element is written.
const char* const kEndTags[] = {"", "failure", "error", "skipped"};

std::string CaseXml(const JUnitCase& testcase) {
  std::string xml = "  <testcase classname=\"" + XmlText(testcase.classname, true) +
                    "\" name=\"" + XmlText(testcase.name, true) +
                    // A script's own time is not measured: scripts convert
                    // side by side.
                    "\" time=\"0\"";
  const char* tag = kEndTags[static_cast<int>(testcase.end)];
  // A pass with nothing to show is one closed tag. Otherwise the result's element comes first and
  // system-out after it; a skipped case has only a message, without type or text.
  if (*tag == '\0' && testcase.out.empty())
    return xml + "/>\n";
  xml += ">\n";
  if (*tag != '\0') {
    xml += std::string("    <") + tag + " message=\"" +
           XmlText(FirstLine(testcase.details), true) + "\"";
    if (testcase.end != JUnitEnd::kSkipped)
      xml += " type=\"" + XmlText(testcase.type, true) + "\"";
    xml += testcase.end == JUnitEnd::kSkipped
               ? "/>\n"
               : ">" + XmlText(testcase.details, false) + "</" + tag + ">\n";
  }
  if (!testcase.out.empty())
    xml += "    <system-out>" + XmlText(testcase.out, false) + "</system-out>\n";
  return xml + "  </testcase>\n";
}

std::string SuiteTag(const JUnitLog& log) {
  // The steady clock keeps the duration right when the system's time is set during the run. The
  // counts beside it are final only once the last case is added, so this is called at the end.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - log.start)
          .count();
  char time[32];
  snprintf(time, sizeof time, "%.3f", seconds);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<testsuite name=\"quelt\" tests=\"" + std::to_string(log.tests) +
         "\" failures=\"" + std::to_string(log.failures) + "\" errors=\"" +
         std::to_string(log.errors) + "\" skipped=\"" +
         std::to_string(log.skipped) + "\" time=\"" + time + "\" timestamp=\"" +
         log.timestamp + "\" hostname=\"" + XmlText(HostName(), true) +
         "\">\n  <properties/>\n";
}

// The testcases, from the start of the file they waited in.
void CopyCases(JUnitLog* log) {
  if (log->error != 0)
    return;
  errno = 0;
  // C asks for a flush or a seek between writing a stream and reading it. The flush also brings
  // out a failure to write testcases that were still buffered, which would otherwise be missing
  // from the log.
  if (fflush(log->cases) != 0 || fseek(log->cases, 0, SEEK_SET) != 0) {
    log->error = errno != 0 ? errno : EIO;
    return;
  }
  char buffer[64 * 1024];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, log->cases)) > 0) {
    errno = 0;
    if (fwrite(buffer, 1, got, log->file.file.stream) != got) {
      log->error = errno != 0 ? errno : EIO;
      return;
    }
  }
  // fread answers 0 at the end and on a failure alike; only ferror tells a log cut short from a
  // whole one.
  if (ferror(log->cases))
    log->error = EIO;
}

void AppendCodePoint(std::string* xml, const char* format, unsigned value) {
  char escaped[16];
  snprintf(escaped, sizeof escaped, format, value);
  *xml += escaped;
}

// The end of a control sequence that starts at `at` (ESC [), past its
// final byte.
size_t EndOfControlSequence(const std::string& text, size_t at) {
  // For ESC [1;31m at 0 the search starts at 2, passes 1;31 and finds the m at 6, so the answer is
  // 7. A sequence cut off by the end of the text answers the text's size, and the caller's loop
  // ends.
  size_t end = at + 2;
  while (end < text.size() &&
         !(static_cast<unsigned char>(text[end]) >= 0x40 &&
           static_cast<unsigned char>(text[end]) <= 0x7E))
    ++end;
  return end < text.size() ? end + 1 : end;
}

}  // namespace

std::string XmlText(const std::string& text, bool attribute) {
  std::string xml;
  for (size_t at = 0; at < text.size();) {
    // Only an ESC followed by [ starts a sequence to drop. A lone ESC goes on to the branches
    // below and is shown as \x1B.
    if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
      at = EndOfControlSequence(text, at);
      continue;
    }
    // The branches ask first whether the bytes decoded at all, as the tests after that rely on the
    // decoded point. The tests on `byte` for markup hold because an ASCII byte is never part of a
    // longer UTF-8 character.
    const Utf8Character character = DecodeUtf8(text.data() + at, text.size() - at);
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (!character.valid) {
      AppendCodePoint(&xml, "\\x%02X", byte);
    } else if (character.point == '\n' || character.point == '\t') {
      // A parser reads either as a blank in an attribute's value; a
      // reference keeps it.
      if (attribute)
        AppendCodePoint(&xml, "&#%u;", character.point);
      else
        xml += static_cast<char>(byte);
    } else if (character.point == '\r') {
      xml += "&#13;";  // a parser reads a CR itself as a line end
    } else if (character.point < 0x20) {
      AppendCodePoint(&xml, "\\x%02X", byte);
    } else if (character.point == 0xFFFE || character.point == 0xFFFF) {
      AppendCodePoint(&xml, "\\u{%04X}", character.point);
    } else if (byte == '&') {
      xml += "&amp;";
    } else if (byte == '<') {
      xml += "&lt;";
    } else if (byte == '>') {
      xml += "&gt;";
    } else if (byte == '"') {
      xml += "&quot;";
    } else {
      // Copies the whole character, which may be up to four bytes, and not just the byte that was
      // tested.
      xml.append(text, at, character.length);
    }
    at += character.length;
  }
  return xml;
}

int OpenJUnitLog(const PathString& path, JUnitLog* log) {
  log->path = path;
  log->timestamp = Timestamp();
  log->start = std::chrono::steady_clock::now();
  int error = OpenScratchFile(&log->cases);
  if (error != 0) {
    // Tells the caller that the error number belongs to the file set aside and not to `path`.
    log->noScratch = true;
    return error;
  }
  error = CreateFileAt(path, &log->file);
  if (error != 0) {
    // Both files are given up when the log cannot be made, and the null keeps a later close or
    // abandon from touching them.
    AbandonDestination(&log->file);
    fclose(log->cases);
    log->cases = nullptr;
    return error;
  }
  // A buffer can be set only before the stream's first read or write, so this comes right after
  // the opening.
  setvbuf(log->file.file.stream, nullptr, _IOFBF, 64 * 1024);
  return 0;
}

void AddJUnitCase(JUnitLog* log, const JUnitCase& testcase) {
  // Every case counts here, and those that did not pass once more below. A pass has no counter of
  // its own.
  ++log->tests;
  if (testcase.end == JUnitEnd::kFailure)
    ++log->failures;
  else if (testcase.end == JUnitEnd::kError)
    ++log->errors;
  else if (testcase.end == JUnitEnd::kSkipped)
    ++log->skipped;
  WriteTo(log, log->cases, CaseXml(testcase));
}

void AbandonJUnitLog(JUnitLog* log) {
  if (log->cases == nullptr)
    return;
  fclose(log->cases);
  log->cases = nullptr;
  AbandonDestination(&log->file);
}

int CloseJUnitLog(JUnitLog* log) {
  if (log->cases == nullptr)
    return log->error;
  // The order is that of the finished XML: opening tag, testcases, closing tag. After a failure
  // the remaining writes do nothing, but the streams are still closed and FinishLog is given the
  // error, so the destination is ended either way.
  WriteTo(log, log->file.file.stream, SuiteTag(*log));
  CopyCases(log);
  WriteTo(log, log->file.file.stream,
          "  <system-out/>\n  <system-err/>\n</testsuite>\n");
  fclose(log->cases);
  log->cases = nullptr;
  log->error = FinishLog(&log->file, log->error);
  return log->error;
}

namespace {

// A testcase of `path` as given or walked: its name as standard error
// shows it, in the class of its folder ("." for none).
JUnitCase CaseOf(const std::string& path, JUnitEnd end, const char* type,
                 const std::string& details) {
  JUnitCase testcase;
  testcase.name = ShowPath(path);
  // The first loop goes back to just after the last separator, the second drops the separators
  // before the name. For dir/sub/a.txt they stop at 8 and 7, which gives the class dir/sub. For
  // /a.txt the second keeps at least one character, so the class is / and not empty.
  size_t at = path.size();
  while (at > 0 && !IsSeparator(static_cast<PathChar>(path[at - 1])))
    --at;
  while (at > 1 && IsSeparator(static_cast<PathChar>(path[at - 1])))
    --at;
  testcase.classname = at == 0 ? "." : ShowPath(path.substr(0, at));
  testcase.end = end;
  testcase.type = type;
  testcase.details = details;
  return testcase;
}

const char* TypeOf(ScriptStop stop) {
  switch (stop) {
    case ScriptStop::kMalformedPiece:
      return "malformed";
    case ScriptStop::kOutputNotCurrent:
      return "not current";
    case ScriptStop::kOutputMissing:
      return "missing";
    case ScriptStop::kOutOfMemory:
      return "out of memory";
    default:
      // The other stops come from opening, reading or writing a file, or from an output that was
      // refused.
      return "file";
  }
}

}  // namespace

void JUnitPrinter::Refused(const std::string& line) {
  JUnitCase testcase;
  testcase.classname = "quelt";
  testcase.name = "the command line";
  testcase.end = JUnitEnd::kError;
  testcase.type = "command line";
  testcase.details = line;
  AddJUnitCase(log_, testcase);
}

void JUnitPrinter::Walked(const std::string& path, int error, bool skipped) {
  if (!skipped)
    AddJUnitCase(log_, CaseOf(path, JUnitEnd::kError, "walk",
                              DescribeSystemError(path, error)));
}

void JUnitPrinter::Script(const ScriptNames& names, const ScriptRecord& record) {
  const ScriptEnd& end = record.end;
  // Asked before Failed, since this flag alone settles the case; its text is fixed and takes
  // nothing from the record.
  if (end.outOfMemory) {
    AddJUnitCase(log_, CaseOf(names.in, JUnitEnd::kFailure, "out of memory",
                              "quelt: Cannot allocate memory\n"));
    return;
  }
  if (!Failed(end)) {
    JUnitCase testcase = CaseOf(names.in, JUnitEnd::kPassed, "", "");
    // A script that passed has no element for its messages, so all of them go to system-out. For a
    // failure, further down, said.err becomes the details and only the warnings go there.
    testcase.out = record.warned + record.said.err;
    AddJUnitCase(log_, testcase);
    return;
  }
  // Standard output's line, as standard error would show its paths, where
  // no line of standard error says why.
  std::string details = record.said.err;
  // DescribeStop leaves `err` empty for these two stops, so the failure would have no message. It
  // is asked again here for its `out` line with the paths as ShowPath gives them; these stops do
  // not use the descriptions, hence the empty string.
  if (end.stop == ScriptStop::kOutputNotCurrent || end.stop == ScriptStop::kOutputMissing)
    details = DescribeStop(end, ShowPath(names.in), ShowPath(names.out),
                           names.samePath, "")
                  .out +
              details;
  JUnitCase testcase = CaseOf(names.in, JUnitEnd::kFailure, TypeOf(end.stop), details);
  testcase.out = record.warned;
  AddJUnitCase(log_, testcase);
}

void JUnitPrinter::NotDone(const ScriptNames& names) {
  AddJUnitCase(log_, CaseOf(names.in, JUnitEnd::kSkipped, "",
                            "not done: --fail-fast stopped the run at an "
                            "earlier script\n"));
}

void JUnitPrinter::Orphan(const std::string& path, const std::string*) {
  AddJUnitCase(log_, CaseOf(path, JUnitEnd::kFailure, "orphan",
                            OrphanMessage(ShowPath(path))));
}
