// End-to-end tests of the pipe form, -o -: one script, or standard input
// (-), to standard output.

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
#include "testing/suite_case.h"

namespace fs = std::filesystem;

namespace {

// The log is never the file standard input reads, where a PATH of "-"
// reads it: by its name, a hard link or a symbolic link to it, in the pipe
// form and with --check.
const SuiteCase kLogOverStandardInputCases[] = {
    {"PipeFormByName",
     {{"a.txt", kGood}},
     {"-o", "-", "-", "--sarif", "a.txt"},
     2,
     "",
     std::string("quelt: a.txt: ") + kLogIsAScript,
     {Unchanged("a.txt")},
     kBoth,
     nullptr,
     "a.txt"},
    {"PipeFormByAHardLink",
     {{"a.txt", kGood}, HardLink("h.txt", "a.txt")},
     {"-o", "-", "-", "--sarif", "h.txt"},
     2,
     "",
     std::string("quelt: h.txt: ") + kLogIsAScript,
     {Unchanged("a.txt")},
     kBoth,
     nullptr,
     "a.txt"},
    {"PipeFormByASymbolicLink",
     {{"a.txt", kGood}, Symlink("s.txt", "a.txt")},
     {"-o", "-", "-", "--sarif", "s.txt"},
     2,
     "",
     std::string("quelt: s.txt: ") + kLogIsAScript,
     {Unchanged("a.txt")},
     kPosixOnly,
     nullptr,
     "a.txt"},
    {"CheckByName",
     {{"a.txt", kGood}},
     {"--check", "--sarif", "a.txt", "-"},
     2,
     "",
     std::string("quelt: a.txt: ") + kLogIsAScript,
     {Unchanged("a.txt")},
     kBoth,
     nullptr,
     "a.txt"},
    {"CheckByAHardLink",
     {{"a.txt", kGood}, HardLink("h.txt", "a.txt")},
     {"--check", "--sarif", "h.txt", "-"},
     2,
     "",
     std::string("quelt: h.txt: ") + kLogIsAScript,
     {Unchanged("a.txt")},
     kBoth,
     nullptr,
     "a.txt"},
    {"CheckByASymbolicLink",
     {{"a.txt", kGood}, Symlink("s.txt", "a.txt")},
     {"--check", "--sarif", "s.txt", "-"},
     2,
     "",
     std::string("quelt: s.txt: ") + kLogIsAScript,
     {Unchanged("a.txt")},
     kPosixOnly,
     nullptr,
     "a.txt"},
};
INSTANTIATE_TEST_SUITE_P(LogOverStandardInput, SuiteTest,
                         testing::ValuesIn(kLogOverStandardInputCases),
                         NameOfSuiteCase);

// The pipe form: one script, or standard input, to standard output, the
// bytes a file would get; the messages on standard error.
TEST_F(QueltTest, PipeFormWritesTheScriptToStandardOutput) {
  const std::string good = "1 GET /a\n# c\n2 SSL_GET_KEEP_ALIVE /b /c\n";
  WriteFile(Path("in.txt"), good);
  WriteFile(Path("bad.txt"), "1 GET /a\nx\n");
  ASSERT_EQ(0, RunQuelt({Path("in.txt"), Path("file.txt")}, scratch_).status);
  const std::string asAFile = ReadFile(Path("file.txt"));
  const std::string in = Path("in.txt");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // standard input's file, if any
    int status;
    std::string out;  // empty: compared with nothing but the status
    std::string err;
  };
  const Row rows[] = {
      {"AFile", {"-o", "-", in}, "", 0, asAFile,
       "File " + in + " successfully converted and stored in <stdout>\n"},
      {"StandardInput", {"-o", "-", "-"}, in, 0, asAFile,
       "File <stdin> successfully converted and stored in <stdout>\n"},
      {"Quiet", {"-q", "-o", "-", "-"}, in, 0, asAFile, ""},
      {"Malformed", {"-q", "-o", "-", "-"}, Path("bad.txt"), 1,
       Native(kHeader + Block("1", "/a")),
       "Error parsing line 2 of <stdin>\n<stdin>:2:1: error: \"x\" is not a class "
       "number\nx\n^\nquelt: 1 malformed line in <stdin>\n"},
      {"TwoScripts", {"-o", "-", in, in}, "", 2, "",
       "quelt: -o - takes one script, or - for standard input; see quelt --help\n"},
      {"CheckStandardInput", {"--check", "-"}, Path("bad.txt"), 1, "",
       "<stdin>:2:1: error: \"x\" is not a class number\nx\n^\n"
       "quelt: 1 malformed line in <stdin>\nquelt: 1 script checked: 1 failed\n"},
      {"InPlaceOfStandardInput", {"--in-place", "-"}, in, 2, "",
       "quelt: --in-place cannot replace standard input; see quelt --help\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ran ran = RunQuelt(row.args, scratch_, "", row.input);
    EXPECT_EQ(row.status, ran.status);
    if (!row.out.empty()) {
      EXPECT_TRUE(row.out == ran.out) << "not the bytes of a file output";
    }
    EXPECT_EQ(Native(row.err), ran.err);
  }
  EXPECT_EQ(good, ReadFile(Path("in.txt")));

  // Standard input has no URI: the log says what it is in words.
  Ran logged = RunQuelt({"--sarif", Path("s.sarif"), "-o", "-", "-"}, scratch_, "",
                        Path("bad.txt"));
  EXPECT_EQ(1, logged.status);
  const std::string log = ReadFile(Path("s.sarif"));
  EXPECT_NE(std::string::npos,
            log.find("\"artifactLocation\":{\"description\":{\"text\":"
                     "\"standard input\"}}"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("stdin%3E")) << log;
#ifndef _WIN32
  // Standard output that is the input is refused, as an output file is.
  EXPECT_EQ(1, Shell(dir_, Quote(g_quelt) + " -o - in.txt >>in.txt 2>err"));
  EXPECT_EQ(good, ReadFile(Path("in.txt")));
  EXPECT_NE(std::string::npos,
            ReadFile(Path("err")).find("Unable to open output file <stdout>: it is "
                                       "the input file"));
  // A closed standard input is no empty script.
  EXPECT_EQ(1, Shell(dir_, Quote(g_quelt) + " -o - - <&- >out.txt 2>err"));
  EXPECT_EQ("Unable to open input file <stdin>\nquelt: <stdin>: Bad file descriptor\n",
            ReadFile(Path("err")));
#endif
}

}  // namespace
