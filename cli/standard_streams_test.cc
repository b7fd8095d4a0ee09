// End-to-end tests of quelt's standard streams: closed, pipes whose reader
// has gone, non-blocking pipes, the file behind one of them as the output,
// a terminal, and bytes that would act on one.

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

// Closed standard streams, closed pipes, outputs that are standard output
// or error, and bytes that would act on a terminal: the input is never
// touched, the output is whole or not written, and standard error shows
// no byte of a script or a name raw.  Each command runs under sh in the
// case's folder, {quelt} being the program; it leaves quelt's status in
// the file `status`.
struct StreamCase {
  const char* name;
  std::string input;    // in.txt
  std::string command;
  int status;
  // What out.txt holds afterwards: kNormal, what a run without any of this
  // leaves in it; kAbsent, nothing, or these bytes.
  std::string output;
  std::string out;  // stdout, where the command keeps it, or kAny
  // stderr, byte for byte, where the command keeps it; kNotKept where it
  // keeps none (closed, or a pipe whose reader has gone).
  std::string err;
};

const char kNormal[] = "(as a normal run leaves it)";
const char kAbsent[] = "(absent)";
const char kAny[] = "(anything)";
const char kNotKept[] = "(not kept)";

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamTest : public QueltTest, public testing::WithParamInterface<StreamCase> {};

#ifndef _WIN32
// Valid UTF-8 without a control byte but LF and TAB, and without the code
// points that a terminal would act on or hide.
std::string FirstRawByte(const std::string& text) {
  const char* hidden[] = {"\xC2\x80", "\xC2\x9B", "\xC2\x9F", "\xE2\x80\x8B",
                          "\xE2\x80\xAE", "\xE2\x81\xA6", "\xEF\xBB\xBF"};
  for (const char* code : hidden) {
    if (text.find(code) != std::string::npos)
      return testing::PrintToString(std::string(code));
  }
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c >= 0xF5 ||
        c == 0xC0 || c == 0xC1)
      return "byte " + std::to_string(c) + " at " + std::to_string(i);
  }
  return "";
}
#endif

TEST_P(StreamTest, KeepsEveryByteWhereItBelongs) {
#ifdef _WIN32
  GTEST_SKIP() << "these descriptors, pipes and devices are POSIX's";
#else
  const StreamCase& c = GetParam();
  WriteFile(Path("in.txt"), c.input);
  RunQuelt({Path("in.txt"), Path("normal.txt")}, scratch_);
  const std::string normal = ReadFile(Path("normal.txt"));
  const std::string command =
      "cd " + Quote(dir_) + " && " + Replace(c.command, "{quelt}", Quote(g_quelt));
  // What counts is the status the command kept.
  int shell = system(command.c_str());
  (void)shell;
  EXPECT_EQ(std::to_string(c.status) + "\n", ReadFile(Path("status")));
  EXPECT_EQ(c.input, ReadFile(Path("in.txt"))) << "the input changed";
  if (c.output == kNormal) {
    EXPECT_TRUE(ReadFile(Path("out.txt")) == normal) << "the output is not whole";
  } else if (c.output == kAbsent) {
    EXPECT_FALSE(Exists(Path("out.txt")));
  } else {
    EXPECT_EQ(c.output, ReadFile(Path("out.txt")));
  }
  if (c.out != kAny) {
    EXPECT_EQ(c.out, ReadFile(Path("stdout")));
  }
  if (c.err == kNotKept) {
    EXPECT_FALSE(Exists(Path("stderr"))) << "the command keeps stderr: give its text";
  } else {
    const std::string err = ReadFile(Path("stderr"));
    EXPECT_EQ(c.err, err);
    EXPECT_EQ("", FirstRawByte(err)) << err;
  }
#endif
}

const std::string kBad = "1 GET /a\nx\n";

// Malformed at line 5001, after more output than any pipe holds.
std::string LateBadScript() {
  return Repeat("1 GET /catalog/page.htm\n", 5000) + "x\n";
}

const StreamCase kStreamCases[] = {
    // Closed descriptors: the output is never descriptor 0, 1 or 2.
    {"StandardErrorClosed", kBad,
     "{quelt} in.txt out.txt >stdout 2>&-; echo $? >status", 1, kNormal,
     Failure("Error parsing line 2 of in.txt"), kNotKept},
    {"StandardInputAndErrorClosed", kBad,
     "{quelt} in.txt out.txt <&- >stdout 2>&-; echo $? >status", 1, kNormal,
     Failure("Error parsing line 2 of in.txt"), kNotKept},
    {"StandardInputAndOutputClosed", kBad,
     "{quelt} in.txt out.txt <&- >&- 2>stderr; echo $? >status", 1, kNormal, kAny,
     "in.txt:2:1: error: \"x\" is not a class number\nx\n^\n"
     "quelt: 1 malformed line in in.txt\n"},
    {"AllClosed", kBad, "{quelt} in.txt out.txt <&- >&- 2>&-; echo $? >status",
     1, kNormal, kAny, kNotKept},
    // A lost success message is still a failure.
    {"SuccessWithStandardOutputClosed", "1 GET /a\n",
     "{quelt} in.txt out.txt >&- 2>stderr; echo $? >status", 1, kNormal, kAny,
     "quelt: standard output: Bad file descriptor\n"},

    // Pipes whose reader has gone (SIGPIPE would kill): the write fails.
    {"StandardErrorPipeClosed", LateBadScript(),
     "(sleep 0.3; {quelt} in.txt out.txt 2>&1 >stdout; echo $? >status) | true",
     1, kNormal, Failure("Error parsing line 5001 of in.txt"), kNotKept},
    {"StandardOutputPipeClosed", "1 GET /a\n",
     "(sleep 0.3; {quelt} in.txt out.txt 2>stderr; echo $? >status) | true", 1,
     kNormal, kAny, "quelt: standard output: Broken pipe\n"},
    {"FifoReaderQuits", LateBadScript(),
     "mkfifo fifo && { head -c 10 fifo >/dev/null & } && "
     "{quelt} in.txt fifo >stdout 2>stderr; echo $? >status; wait",
     1, kAbsent, Failure("Unable to write output file fifo"),
     "quelt: fifo: Broken pipe\n"},

    // The output is the file behind standard output or standard error.
    {"OutputIsStandardOutput", "1 GET /a\n",
     "{quelt} in.txt /dev/stdout >stdout 2>stderr; echo $? >status", 1, kAbsent,
     Failure("Unable to open output file /dev/stdout"),
     "quelt: /dev/stdout: is the file standard output writes to\n"},
    {"OutputIsStandardOutputByName", "1 GET /a\n",
     "{quelt} in.txt out.txt >out.txt 2>stderr; echo $? >status", 1,
     Failure("Unable to open output file out.txt"), kAny,
     "quelt: out.txt: is the file standard output writes to\n"},
    {"OutputIsStandardError", "1 GET /a\n",
     "{quelt} in.txt out.txt >stdout 2>out.txt; echo $? >status; cp out.txt stderr",
     1, "quelt: out.txt: is the file standard error writes to\n",
     Failure("Unable to open output file out.txt"),
     "quelt: out.txt: is the file standard error writes to\n"},
    {"OutputIsTheNullDevice", "1 GET /a\n",
     "{quelt} in.txt /dev/stdout >/dev/null 2>stderr; echo $? >status", 0,
     kAbsent, kAny, ""},  // a success says nothing there

    // Bytes that would act on a terminal, in a name and in a script.
    {"EscapesInAPath", "",
     "{quelt} \"$(printf 'a\\033]0;pwned\\007\\033[2J\\rb\\nc\\377.txt')\" out.txt "
     ">stdout 2>stderr; echo $? >status",
     1, kAbsent, kAny,
     "quelt: a\\x1B]0;pwned\\x07\\x1B[2J\\x0Db\\x0Ac\\xFF.txt: No such file or "
     "directory\n"},
    {"EscapesInAScript",
     "1 GET /a\n5 \xC2\x9B" "2J\xE2\x80\xAE GET\n\xEF\xBB\xBF" "1 GET /b\x1B[2J\n"
     "\xE2\x81\xA6x\x7F\n",
     "{quelt} in.txt out.txt >stdout 2>stderr; echo $? >status", 1, kNormal,
     kAny,
     std::string("in.txt:2:3: error: unknown request kind "
                 "\"\\u{009B}2J\\u{202E}\" ") +
         kUnknownKind +
         "\n5 \\u{009B}2J\\u{202E} GET\n  ^~~~~~~~~~~~~~~~~~\n"
         "in.txt:3:1: error: \"\\u{FEFF}1\" is not a class number\n"
         "\\u{FEFF}1 GET /b\\x1B[2J\n^~~~~~~~~\n"
         "in.txt:4:1: error: \"\\u{2066}x\\x7F\" is not a class number\n"
         "\\u{2066}x\\x7F\n^~~~~~~~~~~~~\n"
         "quelt: 3 malformed lines in in.txt\n"},
    {"LoneCrIsTheFault", "1 GET /a\n\r",
     "{quelt} in.txt out.txt >stdout 2>stderr; echo $? >status", 1, kNormal,
     kAny,
     "in.txt:2:1: error: \"\\x0D\" is not a class number\n\\x0D\n^~~~\n"
     "quelt: 1 malformed line in in.txt\n"},
};
INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           return std::string(info.param.name);
                         });

// A parent may give quelt pipes it made non-blocking: a read of standard
// input or a write of standard output then fails with EAGAIN whenever the
// pipe is empty or full.  The script comes in bursts, and standard output
// is read slowly, so that both happen again and again.
struct NonBlockingCase {
  const char* name;
  std::vector<std::string> args;  // run in the case's folder
  std::string script;  // written to standard input
  int scripts;         // made as in/s<N>.txt, 1000 and on
  std::string out;
  std::string err;
};

void PrintTo(const NonBlockingCase& c, std::ostream* os) {
  *os << c.name;
}

class NonBlockingTest : public QueltTest,
                        public testing::WithParamInterface<NonBlockingCase> {};

#ifndef _WIN32
// Writes `bytes` to `descriptor` in bursts of 64 KiB, a millisecond apart,
// then closes it.  Where quelt stops reading, the write fails with EPIPE:
// SIGPIPE, blocked in this thread, would end the tests.
void WriteInBursts(int descriptor, const std::string& bytes) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const size_t kBurst = 64 * 1024;
  for (size_t at = 0; at < bytes.size(); at += kBurst) {
    const size_t end = std::min(bytes.size(), at + kBurst);
    for (size_t done = at; done < end;) {
      const ssize_t count = write(descriptor, bytes.data() + done, end - done);
      if (count < 0)
        break;
      done += static_cast<size_t>(count);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(descriptor);
}

// Until the pipe read at `descriptor` is full, so that its writer meets
// EAGAIN, or has closed it.  A write of up to PIPE_BUF bytes is whole or
// nothing: the pipe is full once it has less room than that and its writer
// has added nothing for 10 ms.
void WaitUntilFull(int descriptor) {
  const int capacity = fcntl(descriptor, F_GETPIPE_SZ);
  int before = -1;
  int still = 0;
  for (int waited = 0; waited < 10000 && still < 10; ++waited) {
    int held = 0;
    struct pollfd closed = {descriptor, 0, 0};
    if (ioctl(descriptor, FIONREAD, &held) != 0 || poll(&closed, 1, 1) != 0)
      return;
    still = held > capacity - PIPE_BUF && held == before ? still + 1 : 0;
    before = held;
  }
}

// Runs quelt in `dir`, its standard input and output the ends of pipes set
// O_NONBLOCK, standard error into `errPath`.
Ran RunWithNonBlockingPipes(const std::vector<std::string>& args,
                            const std::string& dir, const std::string& script,
                            const std::string& errPath) {
  Ran ran = {-1, "", ""};
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    return ran;
  fcntl(in[0], F_SETFL, O_NONBLOCK);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  const int err =
      open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  std::vector<char*> argv = {const_cast<char*>(g_quelt.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir.c_str()) != 0)
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err);
  std::thread writer(WriteInBursts, in[1], script);
  WaitUntilFull(out[0]);
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t count = read(out[0], buffer, sizeof buffer);
    if (count <= 0)
      break;
    ran.out.append(buffer, static_cast<size_t>(count));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  close(out[0]);
  writer.join();
  int raw = 0;
  if (child > 0 && waitpid(child, &raw, 0) == child)
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  ran.err = ReadFile(errPath);
  return ran;
}
#endif

TEST_P(NonBlockingTest, WaitsForThePipes) {
#ifdef _WIN32
  GTEST_SKIP() << "O_NONBLOCK is POSIX's: a parent cannot set it on a Windows pipe";
#else
  const NonBlockingCase& c = GetParam();
  fs::create_directory(Path("in"));
  for (int i = 1000; i < 1000 + c.scripts; ++i)
    WriteFile(Path("in/s" + std::to_string(i) + ".txt"), "1 GET /a\n");
  Ran ran = RunWithNonBlockingPipes(c.args, dir_, c.script, scratch_ + "/stderr");
  EXPECT_EQ(0, ran.status);
  EXPECT_TRUE(ran.out == c.out) << "standard output is not whole: "
                                << ran.out.size() << " bytes of " << c.out.size();
  EXPECT_EQ(c.err, ran.err);
#endif
}

// 3 MiB of script, and its conversion of 10 MiB.
const std::string kLargeScript =
    Repeat("1 GET /catalog/page.htm?id=123456\n", 90000);
const std::string kLargeConversion =
    kHeader + Repeat(Block("1", "/catalog/page.htm?id=123456"), 90000);

std::string SuiteLines(int scripts) {
  std::string lines;
  for (int i = 1000; i < 1000 + scripts; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    lines += "File in/" + name + " successfully converted and stored in out/" +
             name + "\n";
  }
  return lines;
}

const NonBlockingCase kNonBlockingCases[] = {
    {"PipeForm", {"-o", "-", "-"}, kLargeScript, 0, kLargeConversion,
     "File <stdin> successfully converted and stored in <stdout>\n"},
    {"CheckOfStandardInput", {"--check", "-"}, kLargeScript, 0, "",
     "quelt: 1 script checked: 1 fine\n"},
    // Standard output holds 140 KiB of the lines of the old converter.
    {"SuiteLines", {"-o", "out", "in"}, "", 2000, SuiteLines(2000),
     "quelt: 2000 scripts: 2000 converted\n"},
};
INSTANTIATE_TEST_SUITE_P(NonBlocking, NonBlockingTest,
                         testing::ValuesIn(kNonBlockingCases),
                         [](const testing::TestParamInfo<NonBlockingCase>& info) {
                           return std::string(info.param.name);
                         });

// Colour needs a terminal: `script` gives quelt one.
TEST_F(QueltTest, ColourOnlyOnATerminalThatShowsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "quelt writes no colour on Windows";
#else
  // Tried on a command that needs the terminal: script(1) may be missing,
  // or find no pseudo-terminal to open (a root without /dev/pts).
  const int tried = system(("cd " + Quote(dir_) +
                            " && script -qec 'test -t 2' tried >said 2>&1")
                               .c_str());
  if (tried != 0) {
    std::string said = ReadFile(Path("said"));
    while (!said.empty() && said.back() == '\n')
      said.pop_back();
    GTEST_SKIP() << (WIFEXITED(tried) && WEXITSTATUS(tried) == 127
                         ? "no script(1) to give quelt a terminal"
                         : "script(1) cannot give quelt a terminal here")
                 << (said.empty() ? "" : ": " + said);
  }
  WriteFile(Path("in.txt"), "x\n");
  struct Row {
    const char* term;
    bool colour;
  };
  for (const Row& row : {Row{"xterm", true}, Row{"dumb", false}}) {
    SCOPED_TRACE(row.term);
    const std::string command =
        "cd " + Quote(dir_) + " && TERM=" + row.term +
        " NO_COLOR= script -qec " +
        Quote(Quote(g_quelt) + " in.txt out.txt >/dev/null") + " typescript "
        ">/dev/null 2>&1";
    // quelt fails on the malformed line; what it showed is what counts.
    int shell = system(command.c_str());
    (void)shell;
    const std::string shown = ReadFile(Path("typescript"));
    EXPECT_NE(std::string::npos, shown.find("is not a class number")) << shown;
    EXPECT_EQ(row.colour, shown.find("\033[1;31m") != std::string::npos)
        << shown;
  }
#endif
}

// The conversion is done, but the caller never hears of it.
TEST_F(QueltTest, LostStandardOutputIsAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that is always full";
#else
  WriteFile(Path("in.txt"), "1 GET /a\n");
  std::string command = Quote(g_quelt) + " " + Quote(Path("in.txt")) + " " +
                        Quote(Path("out.txt")) + " >/dev/full 2>" +
                        Quote(Path("stderr"));
  int raw = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(1, WEXITSTATUS(raw));
  EXPECT_EQ("quelt: standard output: No space left on device\n",
            ReadFile(Path("stderr")));
  EXPECT_EQ(kHeader + Block("1", "/a"), ReadFile(Path("out.txt")));
#endif
}


// A reader of standard output that has gone is said as such.
TEST_F(QueltTest, SuiteStandardOutputClosedIsABrokenPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "SIGPIPE is POSIX's";
#else
  MakeFiles(dir_, {{"in/a.txt", kGood}});
  Shell(dir_, "{ sleep 0.3; " + Quote(g_quelt) +
                  " -o out in 2>err; echo $? >status; } | true");
  EXPECT_EQ("1\n", ReadFile(Path("status")));
  EXPECT_NE(std::string::npos,
            ReadFile(Path("err")).find("quelt: standard output: Broken pipe"))
      << ReadFile(Path("err"));
#endif
}


}  // namespace
