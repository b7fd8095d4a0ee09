// End-to-end tests of the --junit log: against the runs the SARIF log is
// tested on, every script is one testcase and every failure one failure;
// the refusals it shares with --sarif; what a hostile path becomes in it;
// and the file its testcases wait in, which leaves nothing behind.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"

namespace fs = std::filesystem;

namespace {

// The value of the attribute `name` in the first tag at or after `at`.
std::string Attribute(const std::string& log, size_t at, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t start = log.find(key, at);
  if (start == std::string::npos || start > log.find('>', at))
    return "";
  const size_t value = start + key.size();
  return log.substr(value, log.find('"', value) - value);
}

std::string Unescaped(std::string text) {
  for (const auto& entity :
       {std::make_pair("&lt;", "<"), std::make_pair("&gt;", ">"),
        std::make_pair("&quot;", "\""), std::make_pair("&#10;", "\n"),
        std::make_pair("&#9;", "\t"), std::make_pair("&amp;", "&")})
    text = Replace(text, entity.first, entity.second);
  return text;
}

// Each testcase of a log as "name:what": what is the first element in it
// (failure, error, skipped, system-out) or "passed"; its failure's message
// in `messages`.
std::vector<std::string> CasesOf(const std::string& log,
                                 std::vector<std::string>* messages) {
  std::vector<std::string> cases;
  const std::string open = "<testcase ";
  for (size_t at = log.find(open); at != std::string::npos; at = log.find(open, at + 1)) {
    const size_t tagEnd = log.find('>', at);
    const size_t end = log[tagEnd - 1] == '/' ? tagEnd : log.find("</testcase>", at);
    const std::string testcase = log.substr(at, end - at);
    std::string what = "passed";
    for (const char* tag : {"<failure", "<error", "<skipped", "<system-out"}) {
      const size_t found = testcase.find(tag);
      if (found != std::string::npos && what == "passed") {
        what = tag + 1;
        if (what != "system-out")
          messages->push_back(Unescaped(Attribute(testcase, found, "message")));
      }
    }
    cases.push_back(Replace(Unescaped(Attribute(testcase, 0, "name")), "\\", "/") +
                    ":" + what);
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

size_t Counted(const std::vector<std::string>& cases, const std::string& what) {
  const std::string end = ":" + what;
  return static_cast<size_t>(
      std::count_if(cases.begin(), cases.end(), [&](const std::string& c) {
        return c.size() > end.size() &&
               c.compare(c.size() - end.size(), end.size(), end) == 0;
      }));
}

struct LogCase {
  const char* name;
  std::vector<Made> files;
  std::vector<std::string> args;  // from the case's folder
  const char* input;  // standard input, below the folder, or ""
  int status;
  std::vector<std::string> cases;  // as CasesOf gives them, sorted
};

// The runs the SARIF log is tested on, and --fail-fast's scripts not done.
TEST_F(QueltTest, JUnitLogHasEveryScriptOnceAndEveryFailureOnce) {
  const LogCase rows[] = {
      {"ASuite",
       {{"in/a.txt", kGood}, {"in/sub/b.txt", "x\n1 GET /b\ny\n"},
        {"in/c.txt", "3 GET /a # note\n"}, {"in/new.txt", kGoodOutput}},
       {"--check", "in"}, "", 1,
       {"in/a.txt:passed", "in/c.txt:system-out", "in/new.txt:passed",
        "in/sub/b.txt:failure"}},
      {"Strict", {{"in/c.txt", "3 GET /a # note\n"}}, {"--strict", "--check", "in"},
       "", 1,
       {"in/c.txt:failure"}},
      {"FileFailures", {}, {"missing.txt", "out.txt"}, "", 1, {"missing.txt:failure"}},
      {"StandardInput", {{"bad.txt", "x\n"}}, {"-o", "-", "-"}, "bad.txt", 1,
       {"<stdin>:failure"}},
      {"StaleMissingAndOrphan",
       {{"in/a.txt", kGood}, {"in/b.txt", "1 GET /b\n"}, {"out/a.txt", kOldOutput},
        {"out/gone.txt", kOldOutput}},
       {"--check", "-o", "out", "--orphans", "in"}, "", 1,
       {"in/a.txt:failure", "in/b.txt:failure", "out/gone.txt:failure"}},
      {"FailFast", {{"in/a.txt", "x\n"}, {"in/b.txt", kGood}, {"in/c.txt", kGood}},
       {"--check", "--fail-fast", "-j1", "in"}, "", 1,
       {"in/a.txt:failure", "in/b.txt:skipped", "in/c.txt:skipped"}},
      {"RefusedByThePlan", {}, {"a", "b", "c"}, "", 1, {"the command line:error"}},
      {"Clean", {{"in/a.txt", kGood}}, {"-o", "out", "in"}, "", 0, {"in/a.txt:passed"}},
  };
  for (const LogCase& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(FsPath(dir_));
    fs::create_directories(FsPath(dir_));
    MakeFiles(dir_, row.files);
    std::vector<std::string> args = {"--junit", "r.xml"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const fs::path previous = fs::current_path();
    fs::current_path(FsPath(dir_));
    Ran ran = RunQuelt(args, scratch_, "", *row.input != '\0' ? Path(row.input) : "");
    fs::current_path(previous);
    EXPECT_EQ(row.status, ran.status) << ran.err;
    const std::string log = ReadFile(Path("r.xml"));
    std::vector<std::string> messages;
    const std::vector<std::string> cases = CasesOf(log, &messages);
    EXPECT_EQ(row.cases, cases) << log;
    const size_t suite = log.find("<testsuite ");
    ASSERT_NE(std::string::npos, suite) << log;
    const std::pair<const char*, size_t> counts[] = {
        {"tests", cases.size()},
        {"failures", Counted(cases, "failure")},
        {"errors", Counted(cases, "error")},
        {"skipped", Counted(cases, "skipped")}};
    for (const auto& count : counts)
      EXPECT_EQ(std::to_string(count.second), Attribute(log, suite, count.first))
          << count.first;
    // A failure says what quelt said of it, but for a script not done.
    for (const std::string& message : messages) {
      if (message.compare(0, 9, "not done:") != 0) {
        EXPECT_NE(std::string::npos, (ran.err + ran.out).find(message)) << message;
      }
    }
  }
}

// --junit has --sarif's refusals, and the two logs are never one file:
// status 2, with nothing written.
TEST_F(QueltTest, JUnitLogRefusals) {
  struct Refusal {
    const char* name;
    std::vector<std::string> args;  // {stdout}: the file standard output writes to
    const char* line;               // after "quelt: "
  };
  const Refusal rows[] = {
      {"StandardOutput", {"--junit", "-", "--check", "in"},
       "--junit takes a file, not standard output; write --junit ./- for a file named -"},
      {"NoFile", {"--junit=", "--check", "in"}, "--junit needs a file"},
      {"GivenTwice", {"--junit", "a.xml", "--junit", "b.xml", "--check", "in"},
       "--junit given twice (a.xml and b.xml)"},
      {"AScript", {"--junit", "in/a.txt", "--check", "in"},
       "in/a.txt: the log is a script of the run"},
      {"ADestination", {"-o", "out", "--junit", "out/a.txt", "in"},
       "out/a.txt: the log is a file the run writes"},
      {"AFolder", {"--junit", "in", "--check", "in"}, "in: the log is a folder"},
      {"StandardOutputsFile", {"--junit", "{stdout}", "--check", "in"},
       "{stdout}: the log is the file standard output or standard error writes to"},
      {"TheSarifLog", {"--sarif", "r.log", "--junit", "r.log", "--check", "in"},
       "r.log: --sarif and --junit name the same file"},
      {"TheSarifLogSpelledOtherwise",
       {"--sarif", "r.log", "--junit", "in/../r.log", "--check", "in"},
       "in/../r.log: --sarif and --junit name the same file"},
      {"TheSarifLogThere", {"--sarif", "in/a.txt", "--junit", "./in/a.txt", "in/a.txt"},
       "in/a.txt: the log is a script of the run"},
      // Whatever reads the log under the name standard input was given
      // would take it for the script.
      {"TheNameOfStandardInput",
       {"--junit", "in/b.txt", "--check", "--stdin-filename", "./in/b.txt", "-"},
       "in/b.txt: the log is the name --stdin-filename gives standard input"},
      {"TheNameOfStandardInputInTheSarifLog",
       {"--sarif", "b.sarif", "--check", "--stdin-filename", "b.sarif", "-"},
       "b.sarif: the log is the name --stdin-filename gives standard input"},
      {"ALineThatCannotRun", {"--junit", "r.xml", "--check"},
       "no script or folder to convert"},
      {"AnUnknownOption", {"--junit", "r.xml", "--bogus", "in"},
       "unknown option --bogus"},
  };
  MakeFiles(dir_, {{"in/a.txt", kGood}});
  const std::string standardOutput = scratch_ + "/stdout";
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args;
    for (const std::string& arg : row.args)
      args.push_back(arg == "{stdout}" ? standardOutput : arg);
    const std::vector<fs::path> before = PathsBelow(dir_);
    const fs::path previous = fs::current_path();
    fs::current_path(FsPath(dir_));
    Ran ran = RunQuelt(args, scratch_);
    fs::current_path(previous);
    EXPECT_EQ(2, ran.status);
    EXPECT_EQ("", ran.out);
    EXPECT_EQ(Native("quelt: " + Replace(row.line, "{stdout}", standardOutput) +
                     "; see quelt --help\n"),
              ran.err);
    EXPECT_EQ(before, PathsBelow(dir_)) << "something was written";
  }
}

#ifndef _WIN32
// A path of control characters, markup and bytes that are not UTF-8 shows
// in the log as standard error shows it, and the log holds no character
// that XML 1.0 forbids.
TEST_F(QueltTest, JUnitLogEscapesAHostilePath) {
  const std::string folder = "d<&\"";
  const std::string script = folder + "/a\x01<&\"\x1b[31m\n\xff.txt";
  MakeFiles(dir_, {{script, "x\n"}});
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  Ran ran = RunQuelt({"--check", "--junit", "r.xml", script}, scratch_);
  fs::current_path(previous);
  EXPECT_EQ(1, ran.status);
  const std::string log = ReadFile(Path("r.xml"));
  const size_t testcase = log.find("<testcase ");
  ASSERT_NE(std::string::npos, testcase) << log;
  EXPECT_EQ("d&lt;&amp;&quot;/a\\x01&lt;&amp;&quot;\\x1B[31m\\x0A\\xFF.txt",
            Attribute(log, testcase, "name"));
  EXPECT_EQ("d&lt;&amp;&quot;", Attribute(log, testcase, "classname"));
  for (unsigned char c : log)
    EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\t') << static_cast<int>(c);
  EXPECT_NE(std::string::npos, log.find("<failure message=\"d&lt;&amp;&quot;/a\\x01"))
      << log;
}
#endif

// Where its testcases wait, with O_TMPFILE and without (on Windows, the
// folder TMP names): nothing is left there or beside the log, whether the
// log is written or cannot be; a run that cannot make that file says so.
TEST_F(QueltTest, JUnitLogLeavesNoTemporaryFile) {
  struct Run {
    const char* name;
    bool tmpfile;
    const char* temporaries;  // the folder the run is given for them
    const char* log;
    const char* said;  // on standard error, after "quelt: " and the log
  };
  const Run rows[] = {
      {"WithOTmpfile", true, "tmp", "r.xml", ""},
      {"WithoutOTmpfile", false, "tmp", "r.xml", ""},
      {"ALogThatCannotBeWritten", true, "tmp", "none/r.xml", ": "},
      {"ALogThatCannotBeWrittenWithoutOTmpfile", false, "tmp", "none/r.xml", ": "},
      {"NoFolderForTheTestcases", true, "gone", "r.xml",
       ": no temporary file for its testcases: "},
  };
  MakeFiles(dir_, {{"in/a.txt", kGood}, {"in/b.txt", "x\n"}, Folder("tmp")});
  for (const Run& row : rows) {
    SCOPED_TRACE(row.name);
#ifdef _WIN32
    // cmd.exe takes the rest of a set up to the &&, blanks included.
    std::string prefix =
        "set TMP=" + Replace(Path(row.temporaries), "/", "\\") + "&& ";
#else
    std::string prefix = "TMPDIR=" + Quote(Path(row.temporaries)) + " ";
#endif
#ifdef QUELT_WITHOUT_TMPFILE
    if (!row.tmpfile)
      prefix += Quote(QUELT_WITHOUT_TMPFILE) + " ";
#else
    if (!row.tmpfile)
      continue;
#endif
    fs::remove(FsPath(Path("r.xml")));
    Ran ran =
        RunQuelt({"--check", "--junit", Path(row.log), Path("in")}, scratch_, prefix);
    EXPECT_EQ(1, ran.status) << ran.err;
    if (*row.said != '\0') {
      EXPECT_NE(std::string::npos,
                ran.err.find("quelt: " + Path(row.log) + row.said))
          << ran.err;
    }
    EXPECT_TRUE(fs::is_empty(FsPath(Path("tmp"))));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FsPath(dir_)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const bool written = *row.said == '\0';
    const std::vector<std::string> expected =
        written ? std::vector<std::string>{"in", "r.xml", "tmp"}
                : std::vector<std::string>{"in", "tmp"};
    EXPECT_EQ(expected, names);
    if (written) {
      EXPECT_NE(std::string::npos, ReadFile(Path("r.xml")).find("tests=\"2\""));
    }
  }
}

}  // namespace
