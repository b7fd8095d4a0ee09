// A JUnit XML log of a run, for the CIs that show test reports from it
// (GitLab, Jenkins, Azure DevOps): one testsuite, one testcase per script,
// a failure for a script that failed, skipped for one not done, what
// standard error said of a script that passed in its system-out.  A run
// of any number of scripts keeps only counts in memory: each testcase is
// written as it comes to a file set aside (files/scratch.h), and at the
// end the testsuite's tag, which holds the counts, is written to the log,
// the testcases copied after it and the tag closed.  The log itself is
// made and put in place as a --sarif log is (files/destination.h).

#ifndef QUELT_REPORT_JUNIT_H_
#define QUELT_REPORT_JUNIT_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "files/destination.h"
#include "files/path.h"
#include "report/printers.h"

struct JUnitLog {
  PathString path;
  Destination file;
  FILE* cases = nullptr;  // the testcases so far
  size_t tests = 0;
  size_t failures = 0;
  size_t errors = 0;
  size_t skipped = 0;
  std::string timestamp;  // when the run began, UTC
  std::chrono::steady_clock::time_point start;
  int error = 0;  // the first failure to write
  bool noScratch = false;  // the file for the testcases could not be made
};

// How a testcase ended.
enum class JUnitEnd { kPassed, kFailure, kError, kSkipped };

// One testcase: `name` and `classname` as standard error shows them;
// `message`, the first line of `details`; `type`, what kind of failure;
// `out`, the testcase's system-out.
struct JUnitCase {
  std::string classname;
  std::string name;
  JUnitEnd end = JUnitEnd::kPassed;
  std::string type;
  std::string details;
  std::string out;
};

// Opens the log and the file its testcases wait in; answers 0 or the
// system's error number, with `noScratch` when the second failed.
int OpenJUnitLog(const PathString& path, JUnitLog* log);

void AddJUnitCase(JUnitLog* log, const JUnitCase& testcase);

// Writes the log whole and puts it in place; answers 0 or the system's
// error number.
int CloseJUnitLog(JUnitLog* log);
// Ends the log of a run that did not start: nothing is left of it.
void AbandonJUnitLog(JUnitLog* log);

// The JUnit log's printer: a testcase for each script, each orphan of
// --orphans (a failure), each fault of the walk and a command line that
// cannot run (errors: no script's, but each fails the run).
class JUnitPrinter : public Printer {
 public:
  explicit JUnitPrinter(JUnitLog* log) : log_(log) {}
  void Refused(const std::string& line) override;
  void Walked(const std::string& path, int error, bool skipped) override;
  void Script(const ScriptNames& names, const ScriptRecord& record) override;
  void NotDone(const ScriptNames& names) override;
  void Orphan(const std::string& path, const std::string* bytes) override;

 private:
  JUnitLog* log_;
};

// `text` as XML 1.0 takes it, in an attribute's value or as an element's
// text: a terminal's colour sequences dropped, what XML cannot hold (a C0
// control but tab and line ends, U+FFFE, U+FFFF, bytes that are not
// UTF-8) shown as standard error shows it (\xNN, \u{FFFE}), and & < > "
// as entities.
std::string XmlText(const std::string& text, bool attribute);

#endif  // QUELT_REPORT_JUNIT_H_
