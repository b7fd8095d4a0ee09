// End-to-end tests of the --sarif log and of the diagnostics it shares with
// standard error.

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"

namespace fs = std::filesystem;

namespace {

// The numbers after each "key": in a log, in order.
std::vector<long> NumbersAfter(const std::string& log, const std::string& key) {
  std::vector<long> numbers;
  const std::string quoted = "\"" + key + "\":";
  for (size_t at = log.find(quoted); at != std::string::npos;
       at = log.find(quoted, at + 1))
    numbers.push_back(strtol(log.c_str() + at + quoted.size(), nullptr, 10));
  return numbers;
}

std::vector<std::string> UrisOf(const std::string& log) {
  std::vector<std::string> uris;
  const std::string key = "\"uri\":\"";
  for (size_t at = log.find(key); at != std::string::npos;
       at = log.find(key, at + 1)) {
    size_t start = at + key.size();
    uris.push_back(log.substr(start, log.find('"', start) - start));
  }
  return uris;
}

// A file that is not old style, UTF-16 or a script converted twice, gets
// one error and, converted twice, the note: nothing else of it is told, on
// standard error or in the log; standard output is as ever.
TEST_F(QueltTest, OneDiagnosisForAFileThatIsNotOldStyle) {
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("1 GET /a\n2 GET /b\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  WriteFile(Path("utf16.txt"), utf16);
  WriteFile(Path("twice.txt"), ReadFile(g_examples + "/new_style.txt"));
  struct Row {
    const char* file;
    int line;  // of the one error
    const char* note;
  };
  const Row rows[] = {
      {"utf16.txt", 1, ""},
      {"twice.txt", 12, " looks like a new-style script already (converted twice?)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string in = Path(row.file);
    Ran ran = RunQuelt({"--sarif", Path("log.sarif"), in, Path("out.txt")}, scratch_);
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ(Native(Failure("Error parsing line " + std::to_string(row.line) +
                             " of " + in)),
              ran.out);
    const std::string err = ran.err;
    EXPECT_EQ(0u, err.find(in + ":" + std::to_string(row.line) + ":")) << err;
    // The error's three lines, then the note alone.
    size_t end = 0;
    for (int i = 0; i < 3; ++i)
      end = err.find('\n', end) + 1;
    const std::string note =
        *row.note != '\0' ? Native("quelt: note: " + in + row.note + "\n") : "";
    EXPECT_EQ(note, err.substr(end)) << err;
    const std::string log = ReadFile(Path("log.sarif"));
    EXPECT_EQ(1u, NumbersAfter(log, "startLine").size()) << log;
    if (*row.note != '\0') {
      EXPECT_NE(std::string::npos,
                log.find("the file looks like a new-style script already"))
          << log;
    }
  }
}

// The SARIF log of one line of each fault, compared whole: rules, results
// with their regions in UTF-16 code units, and the invocation.
TEST_F(QueltTest, SarifLogOfEachFault) {
  const std::string testdata = g_examples + "/../cli/testdata/";
  WriteFile(Path("faults.txt"), ReadFile(testdata + "faults.txt"));
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  Ran ran = RunQuelt({"--sarif", "faults.sarif", "faults.txt", "out.txt"}, scratch_);
  fs::current_path(previous);
  EXPECT_EQ(1, ran.status);
  EXPECT_EQ(Native(Failure("Error parsing line 9 of faults.txt")), ran.out);
  EXPECT_TRUE(ReadFile(testdata + "faults.sarif") == ReadFile(Path("faults.sarif")))
      << ReadFile(Path("faults.sarif"));
}

// Over a suite: one result per malformed line, regions inside the files,
// URIs that name the scripts, and the status in the invocation.
TEST_F(QueltTest, SarifLogOfASuite) {
  fs::create_directories(FsPath(Path("in/sub")));
  WriteFile(Path("in/a.txt"), "1 GET /a\nx\n\n5 POST /b\n");
  WriteFile(Path("in/sub/b.txt"), std::string("#\n5\n") + Repeat("y\n", 30));
  WriteFile(Path("in/c.txt"), "1 GET /c\n");
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  Ran ran = RunQuelt({"--check", "--sarif=r.sarif", "in"}, scratch_);
  fs::current_path(previous);
  EXPECT_EQ(1, ran.status);
  const std::string log = ReadFile(Path("r.sarif"));
  std::vector<long> lines = NumbersAfter(log, "startLine");
  EXPECT_EQ(2u + 31u, lines.size()) << "one result per malformed line";
  std::vector<long> starts = NumbersAfter(log, "startColumn");
  std::vector<long> ends = NumbersAfter(log, "endColumn");
  ASSERT_EQ(lines.size(), starts.size());
  ASSERT_EQ(lines.size(), ends.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_GE(lines[i], 1);
    EXPECT_LE(lines[i], 32);
    EXPECT_GE(starts[i], 1);
    EXPECT_GE(ends[i], starts[i]);
  }
  for (const std::string& uri : UrisOf(log)) {
    EXPECT_TRUE(uri == "in/a.txt" || uri == "in/sub/b.txt") << uri;
  }
  EXPECT_NE(std::string::npos, log.find("\"executionSuccessful\":false"));

  Ran clean = RunQuelt({"--check", "--sarif", Path("clean.sarif"), Path("in/c.txt")},
                       scratch_);
  EXPECT_EQ(0, clean.status);
  const std::string cleanLog = ReadFile(Path("clean.sarif"));
  EXPECT_NE(std::string::npos, cleanLog.find("\"results\":[]")) << cleanLog;
  EXPECT_NE(std::string::npos, cleanLog.find("\"executionSuccessful\":true"));
}

// What --check -o fails for is in the log as the job says it: a stale
// destination where it is, a missing one at its script, an orphan where it
// is.
TEST_F(QueltTest, SarifLogOfStaleAndMissingDestinations) {
  MakeFiles(dir_, {{"in/a.txt", "1 GET /a\n"}, {"in/b.txt", "1 GET /b\n"},
                   {"out/a.txt", kOldOutput}, {"out/gone.txt", kOldOutput}});
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  Ran ran = RunQuelt({"--check", "-o", "out", "--orphans", "--sarif", "r.sarif", "in"},
                     scratch_);
  fs::current_path(previous);
  EXPECT_EQ(1, ran.status);
  const std::string log = ReadFile(Path("r.sarif"));
  const std::vector<std::string> uris = UrisOf(log);
  EXPECT_EQ((std::vector<std::string>{"out/a.txt", "in/b.txt", "out/gone.txt"}), uris)
      << log;
  const size_t stale = log.find("\"ruleId\":\"QUELT1013\"");
  const size_t missing = log.find("\"ruleId\":\"QUELT1014\"");
  ASSERT_NE(std::string::npos, stale) << log;
  ASSERT_NE(std::string::npos, missing) << log;
  EXPECT_NE(std::string::npos, log.find("\"ruleId\":\"QUELT1015\"")) << log;
  EXPECT_LT(log.find("\"results\":["), stale);
  // The message is standard output's line, with the platform's separators.
  EXPECT_NE(std::string::npos, log.find("\"text\":\"Output file out")) << log;
  EXPECT_NE(std::string::npos, log.find("a.txt is not up to date with in")) << log;
  EXPECT_NE(std::string::npos, log.find("\"executionSuccessful\":false"));
}

// At most 5,000 results in a log, as GitHub shows; one notification counts
// the others.
TEST_F(QueltTest, SarifLogHoldsAtMostFiveThousandResults) {
  fs::create_directories(FsPath(Path("in")));
  for (int i = 0; i < 6; ++i)
    WriteFile(Path("in/s" + std::to_string(i) + ".txt"), Repeat("x\n", 1000));
  Ran ran = RunQuelt({"--check", "--sarif", Path("r.sarif"), Path("in")}, scratch_);
  EXPECT_EQ(1, ran.status);
  const std::string log = ReadFile(Path("r.sarif"));
  EXPECT_EQ(5000u, NumbersAfter(log, "startLine").size());
  EXPECT_NE(std::string::npos,
            log.find("1000 more malformed lines were left out of this log, "
                     "which holds at most 5000 results."))
      << log.substr(log.size() - 600);
}

// A failure to use a file is a notification of the invocation, with the
// system's reason; a log that cannot be written fails the run.
TEST_F(QueltTest, SarifNotificationsAndALostLog) {
  Ran missing =
      RunQuelt({"--sarif", Path("r.sarif"), Path("none.txt"), Path("out.txt")},
               scratch_);
  EXPECT_EQ(1, missing.status);
  const std::string log = ReadFile(Path("r.sarif"));
  EXPECT_NE(std::string::npos, log.find("\"toolExecutionNotifications\":[{"
                                        "\"level\":\"error\""))
      << log;
  EXPECT_NE(std::string::npos, log.find("none.txt: No such file or directory"))
      << log;
  EXPECT_NE(std::string::npos, log.find("\"executionSuccessful\":false"));

  WriteFile(Path("in.txt"), kGood);
  Ran lost = RunQuelt(
      {"--sarif", Path("no/r.sarif"), Path("in.txt"), Path("out.txt")}, scratch_);
  EXPECT_EQ(1, lost.status);
  EXPECT_NE(std::string::npos, lost.err.find("r.sarif")) << lost.err;
  EXPECT_FALSE(Exists(Path("out.txt"))) << "the run went on without its log";
}std::vector<std::string> FingerprintsOf(const std::string& log) {
  std::vector<std::string> prints;
  const std::string key = "\"quelt/v1\":\"";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
    prints.push_back(log.substr(at + key.size(), 16));
  return prints;
}

// A result keeps its fingerprint when lines come and go above it and when
// the suite is checked out elsewhere; two lines alike, or one line in two
// scripts, have two.
TEST_F(QueltTest, SarifFingerprintsFollowTheLines) {
  const std::string faults = "x GET /b\n1 GET /a\n5 GET_KEEPALIVE\nx GET /b\n";
  MakeFiles(dir_, {{"one/in/a.txt", faults}, {"one/in/b.txt", faults},
                   {"two/in/a.txt", "# moved\n1 GET /z\n" + faults}});
  const fs::path previous = fs::current_path();
  std::map<std::string, std::string> logs;
  for (const char* suite : {"one", "two"}) {
    fs::current_path(FsPath(Path(suite)));
    RunQuelt({"--check", "--sarif", "r.sarif", "in"}, scratch_);
    logs[suite] = ReadFile(Path(std::string(suite) + "/r.sarif"));
  }
  fs::current_path(previous);
  const std::vector<std::string> one = FingerprintsOf(logs["one"]);
  const std::vector<std::string> two = FingerprintsOf(logs["two"]);
  ASSERT_EQ(6u, one.size()) << logs["one"];
  ASSERT_EQ(3u, two.size()) << logs["two"];
  EXPECT_EQ(std::vector<std::string>(one.begin(), one.begin() + 3), two);
  EXPECT_NE(one[0], one[2]) << "the second x GET /b";
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NE(one[i], one[i + 3]) << "a.txt and b.txt";
  EXPECT_EQ(std::string::npos, logs["one"].find(dir_)) << "the log names no folder";
}

// The paths are the root's, the current folder unless --sarif-root names
// another; the run has the category given; standard input is where
// --stdin-filename says.
TEST_F(QueltTest, SarifRootCategoryAndTheNameOfStandardInput) {
  MakeFiles(dir_, {{"repo/in/a.txt", "x\n"}, {"elsewhere/b.txt", "x\n"}});
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(Path("repo/in")));
  Ran ran = RunQuelt({"--check", "--sarif", "../r.sarif", "--sarif-root", "..",
                      "--sarif-category", "quelt", "a.txt", Path("elsewhere/b.txt")},
                     scratch_);
  fs::current_path(FsPath(Path("repo")));
  Ran piped = RunQuelt({"--check", "--stdin-filename", "in/c d.txt", "--sarif",
                        "s.sarif", "-"},
                       scratch_, "", Path("repo/in/a.txt"));
  fs::current_path(previous);
  EXPECT_EQ(1, ran.status);
  const std::string log = ReadFile(Path("repo/r.sarif"));
  EXPECT_NE(std::string::npos,
            log.find("\"artifactLocation\":{\"uri\":\"in/a.txt\","
                     "\"uriBaseId\":\"%SRCROOT%\"}"))
      << log;
  const std::vector<std::string> uris = UrisOf(log);
  ASSERT_EQ(3u, uris.size()) << log;
  EXPECT_EQ(0u, uris[0].find("file:///")) << "the root: " << uris[0];
  EXPECT_EQ('/', uris[0].back());
  EXPECT_EQ(0u, uris[2].find("file:///")) << "outside the root: " << uris[2];
  EXPECT_NE(std::string::npos, uris[2].find("elsewhere/b.txt"));
  EXPECT_NE(std::string::npos, log.find("\"automationDetails\":{\"id\":\"quelt/\"}"))
      << log;

  EXPECT_EQ(1, piped.status);
  EXPECT_EQ(Native("Error parsing line 1 of in/c d.txt\n"), piped.out);
  EXPECT_EQ(0u, piped.err.find("in/c d.txt:1:1: error: ")) << piped.err;
  const std::string pipedLog = ReadFile(Path("repo/s.sarif"));
  EXPECT_NE(std::string::npos,
            pipedLog.find("{\"uri\":\"in/c%20d.txt\",\"uriBaseId\":\"%SRCROOT%\"}"))
      << pipedLog;
  EXPECT_EQ(std::string::npos, pipedLog.find("originalUriBaseIds")) << pipedLog;
  EXPECT_EQ(std::string::npos, pipedLog.find("standard input")) << pipedLog;
}

#ifndef _WIN32
// A path is placed where its file is: "link/.." is the link's parent's
// parent, and a path through a link to the root is below the root.
TEST_F(QueltTest, SarifPathsOfTheFilesThemselves) {
  MakeFiles(dir_, {{"repo/scripts/a.txt", "x\n"}, {"repo/scripts/sub/b.txt", kGood}});
  fs::create_directory_symlink("scripts/sub", FsPath(Path("repo/subl")));
  fs::create_directory_symlink("repo", FsPath(Path("link")));
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(Path("repo")));
  RunQuelt({"--check", "--sarif", "r.sarif", "subl/../a.txt"}, scratch_);
  RunQuelt({"--check", "--sarif", "s.sarif", "--sarif-root", Path("link"),
            Path("link/scripts/a.txt")},
           scratch_);
  fs::current_path(previous);
  EXPECT_EQ(std::vector<std::string>{"scripts/a.txt"}, UrisOf(ReadFile(Path("repo/r.sarif"))));
  const std::vector<std::string> uris = UrisOf(ReadFile(Path("repo/s.sarif")));
  ASSERT_EQ(2u, uris.size());
  EXPECT_EQ("scripts/a.txt", uris[1]);
}

// A log is refused as a script of the run when it is a pipe the run reads
// (it would wait on itself), and as standard input's name through a link
// either way.
TEST_F(QueltTest, SarifLogRefusedAsAPipeOrALinkedName) {
  MakeFiles(dir_, {{"a.txt", kGood}, {"r.sarif", "an earlier log"}});
  ASSERT_EQ(0, mkfifo(Path("pipe.txt").c_str(), 0600));
  fs::create_symlink("r.sarif", FsPath(Path("link.sarif")));
  struct Row {
    std::vector<std::string> args;
    const char* line;
  };
  const Row rows[] = {
      {{"--check", "--sarif", "pipe.txt", "pipe.txt"},
       "pipe.txt: the log is a script of the run"},
      {{"--check", "--junit", "pipe.txt", "pipe.txt"},
       "pipe.txt: the log is a script of the run"},
      {{"--check", "--sarif", "r.sarif", "--stdin-filename", "link.sarif", "-"},
       "r.sarif: the log is the name --stdin-filename gives standard input"},
      {{"--check", "--sarif", "link.sarif", "--stdin-filename", "r.sarif", "-"},
       "link.sarif: the log is the name --stdin-filename gives standard input"},
  };
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  for (const Row& row : rows) {
    Ran ran = RunQuelt(row.args, scratch_, "", Path("a.txt"));
    EXPECT_EQ(2, ran.status) << row.line;
    EXPECT_EQ(std::string("quelt: ") + row.line + "; see quelt --help\n", ran.err);
  }
  fs::current_path(previous);
  EXPECT_EQ("an earlier log", ReadFile(Path("r.sarif")));
}
#endif

}  // namespace
