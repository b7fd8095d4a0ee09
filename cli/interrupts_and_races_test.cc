// End-to-end tests of interrupts and races: quelt stopped by a signal at any
// moment, files and links changed while it runs, and runs side by side.
// Every destination holds nothing, its old bytes or its whole conversion,
// and no temporary is left.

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
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"

namespace fs = std::filesystem;

namespace {

// A symbolic link repointed, again and again, between the input and
// another file while quelt runs: whichever file the output names when it
// is opened, the input is never written.
TEST_F(QueltTest, OutputLinkRepointedDuringTheRunNeverTouchesTheInput) {
#ifdef _WIN32
  GTEST_SKIP() << "creating a symbolic link takes a privilege on Windows";
#else
  const std::string script = "1 GET /a\n# victim\n";
  WriteFile(Path("victim.txt"), script);
  WriteFile(Path("keep.txt"), script);
  WriteFile(Path("dummy.txt"), "");
  const std::string loop =
      "cd " + Quote(dir_) +
      " && { while [ ! -e stop ]; do ln -sfn victim.txt race; "
      "ln -sfn dummy.txt race; done & } && flipper=$! && i=0 && touched=0 && "
      "while [ $i -lt 300 ]; do " + Quote(g_quelt) +
      " victim.txt race >/dev/null 2>&1; "
      "cmp -s victim.txt keep.txt || { touched=1; break; }; i=$((i+1)); done; "
      // Stopped between two links, not killed in the middle of one whose
      // ln would go on while the folder is removed.
      "touch stop; wait $flipper; exit $touched";
  EXPECT_EQ(0, system(loop.c_str())) << "the input was written";
  EXPECT_EQ(script, ReadFile(Path("victim.txt")));
#endif
}


// Interrupted in the middle: the outputs already published are whole, the
// one being written is removed, no temporary file is left, and quelt dies
// of the signal, as a calling loop expects.  The last script is a FIFO
// whose writer stalls after its first line, so that quelt is surely in the
// middle of a script when the signal comes.
TEST_F(QueltTest, SuiteInterrupted) {
#ifdef _WIN32
  GTEST_SKIP() << "signals are POSIX's";
#else
  MakeSuite(Path("in"), 20);
  Ran single = RunQuelt({Path("in/s1000.txt"), Path("whole.txt")}, scratch_);
  ASSERT_EQ(0, single.status);
  const std::string command =
      "cd " + Quote(dir_) + " || exit; mkfifo zz.txt; "
      "(printf '1 GET /a\\n'; sleep 3) >zz.txt & " +
      Quote(g_quelt) + " -j2 -o out in zz.txt >/dev/null 2>&1 & pid=$!; sleep 1; "
      "kill -INT $pid; wait $pid; echo $? >status; wait";
  int shell = system(command.c_str());
  (void)shell;
  EXPECT_EQ("130\n", ReadFile(Path("status"))) << "not ended by SIGINT";
  EXPECT_FALSE(Exists(Path("out/zz.txt"))) << "the script in flight was kept";
  EXPECT_TRUE(ReadFile(Path("out/s1000.txt")) == ReadFile(Path("whole.txt")));
  ExpectOnlyWholeOutputs(Path("out"));
#endif
}

#ifndef _WIN32
// Runs quelt in the case's folder while `fifo`, one of its scripts (named:
// a walk skips a FIFO), stalls
// for a second and a half after its first line, and `meanwhile` runs, half
// a second in; answers what quelt said.  The stall puts quelt in the middle
// of the suite, whatever the machine's speed.  `prefix` goes before the
// command (a variable of its environment, say).  With `log`, `fifo` is the
// --sarif log instead, read from a second and a half in: in place, which
// reads no FIFO, the run waits there, once it is planned.
Ran RunWithAStall(const std::string& dir, const std::string& scratch,
                  const std::string& fifo, const std::string& meanwhile,
                  const std::string& args, const std::string& prefix = "",
                  bool log = false) {
  const std::string stall =
      log ? "(sleep 1.5; cat " + fifo + " >/dev/null) & "
          : "(printf '1 GET /a\\n'; sleep 1.5) >" + fifo + " & ";
  const std::string command =
      "cd " + Quote(dir) + " || exit; mkfifo " + fifo + "; " + stall +
      "(sleep 0.5; " + meanwhile + ") & " + prefix + Quote(g_quelt) + " " + args +
      " >" + Quote(scratch + "/stdout") + " 2>" + Quote(scratch + "/stderr") +
      "; echo $? >" + Quote(scratch + "/status") + "; wait";
  int shell = system(command.c_str());
  (void)shell;
  Ran ran;
  ran.status = atoi(ReadFile(scratch + "/status").c_str());
  ran.out = ReadFile(scratch + "/stdout");
  ran.err = ReadFile(scratch + "/stderr");
  return ran;
}
#endif

// Things that change while a suite runs: a script that vanishes, a folder
// of the outputs swapped for a link, and the progress line, which only a
// run of more than half a second draws.
TEST_F(QueltTest, SuiteWhileFilesChange) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX's";
#else
  MakeFiles(dir_, {{"in/b.txt", kGood}, {"in/c/y.txt", kGood}, {"in/d.txt", kGood},
                   Folder("victim")});
  Ran ran = RunWithAStall(
      dir_, scratch_, "a.txt",
      "rm in/b.txt; mkdir -p out; ln -s ../victim out/c",
      "-j1 --progress=always -o out a.txt in");
  EXPECT_EQ(1, ran.status);
  EXPECT_EQ("File a.txt successfully converted and stored in out/a.txt\n"
            "Unable to open input file in/b.txt\n"
            "Unable to open output file out/c/y.txt\n"
            "File in/d.txt successfully converted and stored in out/d.txt\n",
            ran.out);
  EXPECT_TRUE(fs::is_empty(FsPath(Path("victim")))) << "written through the link";
  EXPECT_EQ(kGoodConverted, ReadFile(Path("out/d.txt")));
  // Drawn during the stall, and cleared before each message.
  EXPECT_NE(std::string::npos, ran.err.find("\r[0/4] a.txt")) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find("\r\033[K")) << ran.err;
  const std::string summary = "quelt: 4 scripts: 2 converted, 2 failed\n";
  ASSERT_GE(ran.err.size(), summary.size());
  EXPECT_EQ(summary, ran.err.substr(ran.err.size() - summary.size()));

  // Never in a file, unless asked for.
  fs::remove_all(FsPath(Path("out")));
  fs::remove(FsPath(Path("a.txt")));
  Ran quiet = RunWithAStall(dir_, scratch_, "a.txt", "true", "-j1 -o out a.txt in");
  EXPECT_EQ(std::string::npos, quiet.err.find('\r')) << quiet.err;
#endif
}

// Outside a terminal the progress line is cut to COLUMNS, one column short:
// the counter whole, then the end of the path, which tells one script of
// a folder from the next.
TEST_F(QueltTest, ProgressLineKeepsTheEndOfALongPath) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX's";
#else
  MakeFiles(dir_, {Folder("nightly/checkout")});
  const std::string script = "nightly/checkout/the-third-step-of-the-checkout.txt";
  Ran ran = RunWithAStall(dir_, scratch_, script, "true",
                          "-j1 --progress=always -o out " + script, "COLUMNS=40 ");
  EXPECT_EQ(0, ran.status) << ran.err;
  // "[0/1] " and the ellipsis leave 32 of the 39 columns to the path.
  const std::string line =
      "\r[0/1] \xE2\x80\xA6" + script.substr(script.size() - 32) + "\r\033[K";
  EXPECT_NE(std::string::npos, ran.err.find(line)) << ran.err;
#endif
}

// Into a file, the line is written again only when what it says changed:
// a script that takes a second and a half is one line, not ten a second.
TEST_F(QueltTest, ProgressLineIsNeverWrittenTwiceInARow) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX's";
#else
  Ran ran = RunWithAStall(dir_, scratch_, "a.txt", "true",
                          "-j1 --progress=always -o out a.txt");
  EXPECT_EQ(0, ran.status) << ran.err;
  // Each line is drawn after a carriage return, and each clearing starts
  // with one.
  std::vector<std::string> drawn;
  std::stringstream err(ran.err);
  for (std::string part; std::getline(err, part, '\r');) {
    if (part.empty() || part.compare(0, 3, "\033[K") == 0)
      continue;
    EXPECT_TRUE(drawn.empty() || drawn.back() != part) << "again: " << part;
    drawn.push_back(part);
  }
  EXPECT_EQ(std::vector<std::string>{"[0/1] a.txt"}, drawn) << ran.err;
#endif
}

// On a terminal, as a person sees it: a script larger than 8 MiB shows
// what was read of it and of the run.  A stalled FIFO before it outlasts
// the half second before the first line; the line is drawn again as soon
// as the large script is awaited.
TEST_F(QueltTest, ProgressLineShowsTheBytesOfALargeScriptOnATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX's";
#else
  // script(1) may be missing, or find no pseudo-terminal to open.
  if (Shell(dir_, "script -qec 'test -t 2' tried >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) cannot give quelt a terminal here";
  std::string large;
  const std::string line = "1 GET /a/b/c /d/e/f /g/h\n";
  large.reserve(20 * 1024 * 1024 + line.size());
  while (large.size() < 20 * 1024 * 1024)
    large += line;
  WriteFile(Path("large.txt"), large);
  Shell(dir_, "mkfifo a.txt && { (printf '1 GET /a\\n'; sleep 1) >a.txt & } && "
              "TERM=xterm script -qec " +
                  Quote(Quote(g_quelt) + " -j1 -o out a.txt large.txt >stdout") +
                  " typescript >/dev/null 2>&1; wait");
  const std::string shown = ReadFile(Path("typescript"));
  EXPECT_TRUE(std::regex_search(
      shown, std::regex("\r\\[1/2\\] [0-9]+/20 MB, run [0-9]+/20 MB large\\.txt")))
      << shown;
#endif
}

#ifndef _WIN32
// A child that swaps two names back and forth until it is killed.
pid_t StartSwapping(const std::string& a, const std::string& b) {
  pid_t child = fork();
  if (child == 0) {
    for (;;)
      syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
              RENAME_EXCHANGE);
  }
  return child;
}

void StopSwapping(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}
#endif

// A script and a link to a file outside swapped back and forth while
// quelt converts it in place: whatever quelt opened, it replaces only the
// file it read, never the file behind the link.
TEST_F(QueltTest, InPlaceNeverWritesThroughASwappedLink) {
#ifdef _WIN32
  GTEST_SKIP() << "renameat2 is Linux's";
#else
  // Not a script: were the link there when the run is planned, quelt would
  // convert the file it points to, as it does any link, and fail.
  MakeFiles(dir_, {{"victim/passwd", "root:x:0:0\n"}});
  const std::string script = Path("work/a.txt");
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fs::remove_all(FsPath(Path("work")));
    MakeFiles(dir_, {{"work/a.txt", kGood}, Symlink("work/alt", "../victim/passwd")});
    pid_t swapper = StartSwapping(script, Path("work/alt"));
    RunQuelt({"--in-place", script}, scratch_);
    StopSwapping(swapper);
    // The names may have been shuffled by the swaps, but the link is never
    // replaced and nothing but the script and its whole conversion is
    // there: quelt replaces only the file it read.
    int links = 0;
    for (const auto& entry : fs::directory_iterator(FsPath(Path("work")))) {
      if (fs::is_symlink(entry.symlink_status())) {
        ++links;
        continue;
      }
      const std::string text = ReadFile(entry.path().string());
      EXPECT_TRUE(text == kGood || text == kGoodConverted) << entry.path();
    }
    EXPECT_EQ(1, links);
  }
  EXPECT_EQ("root:x:0:0\n", ReadFile(Path("victim/passwd")));
#endif
}

// A folder of the input swapped for a link to a folder outside, during
// the run: its script is not read from outside the tree.
TEST_F(QueltTest, InputFolderSwappedForALinkIsNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX's";
#else
  struct Swap {
    const char* name;
    const char* swap;  // run half a second in, during the stall
    const char* args;
    const char* refused;
    bool logStalls;  // log, not a.txt, is the FIFO that stalls
  };
  const Swap kSwaps[] = {
      {"a folder below the one named", "mv in/sub in/sub.old; ln -s ../outside in/sub",
       "-j1 -o out a.txt in", "Unable to open input file in/sub/x.txt", false},
      {"the folder named", "mv in in.old; mkdir in; ln -s ../outside in/sub",
       "-j1 -o out a.txt in", "Unable to open input file in/sub/x.txt", false},
      {"the folder of a script named", "mv in/sub in/sub.old; ln -s ../outside in/sub",
       "-j1 -o out a.txt in/sub/x.txt", "Unable to open input file in/sub/x.txt",
       false},
      {"in place, the folder named", "mv in in.old; mkdir in; ln -s ../outside in/sub",
       "-j1 --in-place --sarif log in", "Unable to open input file in/sub/x.txt",
       true},
  };
  for (const Swap& swap : kSwaps) {
    SCOPED_TRACE(swap.name);
    Shell(dir_, "rm -rf in in.old out outside a.txt log");
    MakeFiles(dir_, {{"in/sub/x.txt", kGood}, {"outside/x.txt", "1 GET /secret\n"}});
    Ran ran = RunWithAStall(dir_, scratch_, swap.logStalls ? "log" : "a.txt",
                            swap.swap, swap.args, "", swap.logStalls);
    EXPECT_EQ(1, ran.status) << ran.err;
    EXPECT_EQ(std::string::npos, ReadFile(Path("out/sub/x.txt")).find("secret"));
    EXPECT_EQ(std::string::npos, ReadFile(Path("out/x.txt")).find("secret"));
    EXPECT_EQ("1 GET /secret\n", ReadFile(Path("outside/x.txt")));
    EXPECT_NE(std::string::npos, ran.out.find(swap.refused)) << ran.out;
  }
#endif
}

// A name put in a new output folder while its script is converted is
// judged when the output is named, and a refusal then reads as one at the
// start: the output could not be opened.
TEST_F(QueltTest, NameTakenInANewFolderDuringTheRunIsJudged) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX's";
#else
  struct Taken {
    const char* name;
    const char* meanwhile;  // run half a second in, during the stall
    int status;
    const char* out;
    const char* err;  // a part of standard error
  };
  const Taken kTaken[] = {
      {"a file quelt did not write", "printf 'mine\\n' >out/a.txt", 1,
       "Unable to open output file out/a.txt\n",
       "quelt: out/a.txt: not written by quelt; not replaced\n"},
      {"a folder", "mkdir out/a.txt", 1, "Unable to open output file out/a.txt\n",
       "quelt: out/a.txt: Is a directory\n"},
      {"an empty file, which quelt may write over", ": >out/a.txt", 0,
       "File a.txt successfully converted and stored in out/a.txt\n", ""},
  };
  for (const Taken& taken : kTaken) {
    SCOPED_TRACE(taken.name);
    Shell(dir_, "rm -rf out a.txt");
    Ran ran = RunWithAStall(dir_, scratch_, "a.txt", taken.meanwhile, "-j1 -o out a.txt");
    EXPECT_EQ(taken.status, ran.status) << ran.err;
    EXPECT_EQ(taken.out, ran.out);
    EXPECT_NE(std::string::npos, ran.err.find(taken.err)) << ran.err;
    if (taken.status != 0 && std::string(taken.name) != "a folder") {
      EXPECT_EQ("mine\n", ReadFile(Path("out/a.txt")));
    }
  }
#endif
}

// Two runs into one new folder at once: both publish every script.
TEST_F(QueltTest, TwoRunsIntoOneNewFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "started side by side by a POSIX shell";
#else
  fs::create_directories(FsPath(Path("in")));
  for (int i = 0; i < 500; ++i)
    WriteFile(Path("in/s" + std::to_string(i) + ".txt"), kGood);
  Shell(dir_, Quote(g_quelt) + " -o out in >/dev/null 2>err1 & " + Quote(g_quelt) +
                  " -o out in >/dev/null 2>err2; echo $? >status2; wait $!; "
                  "echo $? >status1");
  EXPECT_EQ("0\n", ReadFile(Path("status1"))) << ReadFile(Path("err1"));
  EXPECT_EQ("0\n", ReadFile(Path("status2"))) << ReadFile(Path("err2"));
  for (int i = 0; i < 500; ++i)
    EXPECT_EQ(kGoodConverted, ReadFile(Path("out/s" + std::to_string(i) + ".txt")));
#endif
}

// An interrupt says what was done: one line in the summary's words, as
// the run stood, and quelt ends by the signal.
TEST_F(QueltTest, SuiteInterruptedSaysWhatItDid) {
#ifdef _WIN32
  GTEST_SKIP() << "signals and FIFOs are POSIX's";
#else
  MakeFiles(dir_, {{"a.txt", kGood}, Fifo("held.txt"), {"c.txt", kGood}});
  // The FIFO, named, is read as it is: the run waits there until the
  // interrupt.
  const int status = Shell(
      dir_, Quote(g_quelt) + " -j1 -o out a.txt held.txt c.txt >/dev/null 2>err & "
                              "pid=$!; while [ ! -s out/a.txt ]; do sleep 0.01; done; "
                              "sleep 0.1; kill -INT $pid; wait $pid");
  EXPECT_EQ(130, status);
  const std::string err = ReadFile(Path("err"));
  const std::string line = "quelt: interrupted: 3 scripts: 1 converted, 2 not done\n";
  ASSERT_GE(err.size(), line.size()) << err;
  EXPECT_EQ(line, err.substr(err.size() - line.size()));
  EXPECT_EQ(kGoodConverted, ReadFile(Path("out/a.txt")));
  EXPECT_FALSE(fs::exists(FsPath(Path("out/c.txt"))));
#endif
}

// Scripts that failed before an interrupt are counted once in what it says,
// as the summary would count them.
TEST_F(QueltTest, SuiteInterruptedCountsEachFailureOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "signals and FIFOs are POSIX's";
#else
  struct Row {
    std::vector<const char*> scripts;  // in input order; held.txt is the FIFO
    const char* line;                  // the last of standard error
  };
  const Row kRows[] = {
      {{"bad.txt", "a.txt", "held.txt", "c.txt"},
       "quelt: interrupted: 4 scripts: 1 converted, 1 failed, 2 not done\n"},
      {{"bad.txt", "worse.txt", "a.txt", "held.txt", "c.txt"},
       "quelt: interrupted: 5 scripts: 1 converted, 2 failed, 2 not done\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.line);
    fs::remove_all(FsPath(dir_));
    fs::create_directories(FsPath(dir_));
    MakeFiles(dir_, {{"bad.txt", "x GET /a\n"},
                     {"worse.txt", "2 POST /b\n"},
                     {"a.txt", kGood},
                     Fifo("held.txt"),
                     {"c.txt", kGood}});
    std::string names;
    for (const char* script : row.scripts)
      names += std::string(" ") + script;
    // Once a.txt is out, the failures before it were reported; the FIFO,
    // named, holds the run until the interrupt.
    const int status = Shell(
        dir_, Quote(g_quelt) + " -j1 -o out" + names + " >/dev/null 2>err & "
              "pid=$!; while [ ! -s out/a.txt ]; do sleep 0.01; done; "
              "sleep 0.2; kill -INT $pid; wait $pid");
    EXPECT_EQ(130, status);
    const std::string err = ReadFile(Path("err"));
    const std::string line = row.line;
    ASSERT_GE(err.size(), line.size()) << err;
    EXPECT_EQ(line, err.substr(err.size() - line.size())) << err;
  }
#endif
}

// Interrupted at a random moment, by each signal: every destination holds
// nothing, its old bytes or its whole conversion, and no temporary file is
// left.  After SIGKILL, where files are made nameless, nothing
// half-written has a destination's name either.
TEST_F(QueltTest, SuiteInterruptedAtAnyMoment) {
#ifdef _WIN32
  GTEST_SKIP() << "signals are POSIX's";
#else
  const std::string small = "1 GET /a\n2 SSL_GET /b.htm /c.htm\n";
  fs::create_directories(FsPath(Path("in/small")));
  for (int i = 0; i < 2000; ++i)
    WriteFile(Path("in/small/s" + std::to_string(i) + ".txt"), small);
  const std::string large = LargeScript();
  // Last in the walk's order, so that they are still being written late.
  for (int i = 0; i < 3; ++i)
    WriteFile(Path("in/zlarge" + std::to_string(i) + ".txt"), large);
  ASSERT_EQ(0, RunQuelt({Path("in/small/s0.txt"), Path("small.out")}, scratch_).status);
  ASSERT_EQ(0, RunQuelt({Path("in/zlarge0.txt"), Path("large.out")}, scratch_).status);
  const std::string smallOut = ReadFile(Path("small.out"));
  const std::string largeOut = ReadFile(Path("large.out"));
  std::mt19937 random(20261224);
  struct Signal {
    const char* name;
    int status;
  };
  const Signal kSignals[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}, {"KILL", 137}};
  for (const Signal& signal : kSignals) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(signal.name) + " round " + std::to_string(round));
      fs::remove_all(FsPath(Path("out")));
      // Some destinations exist already, with old bytes.
      MakeFiles(dir_, {{"out/small/s1.txt", kOldOutput},
                       {"out/zlarge1.txt", kOldOutput}});
      // The whole run takes about a tenth of a second.
      const std::string delay = "0.0" + std::to_string(10 + random() % 90);
      const int status = Shell(
          dir_, Quote(g_quelt) + " -j4 -o out in >/dev/null 2>&1 & pid=$!; sleep " +
                    delay + "; kill -" + signal.name + " $pid; wait $pid");
      if (status != 0) {
        EXPECT_EQ(signal.status, status);
      }
      for (const auto& entry : fs::recursive_directory_iterator(FsPath(Path("out")))) {
        const std::string name = entry.path().filename().string();
        if (std::string(signal.name) != "KILL") {
          EXPECT_NE(0u, name.find(".quelt-")) << "left: " << entry.path();
        }
        if (!entry.is_regular_file() || name.find(".quelt-") == 0)
          continue;
        const std::string text = ReadFile(entry.path().string());
        const bool isLarge = name.compare(0, 6, "zlarge") == 0;
        EXPECT_TRUE(text == (isLarge ? largeOut : smallOut) || text == kOldOutput)
            << entry.path() << " holds " << text.size() << " bytes";
      }
    }
  }
#endif
}

#ifndef _WIN32
// quelt's command, run from a test's folder, as on a file system with
// O_TMPFILE or, through a seccomp filter, without it.
struct FileSystem {
  const char* name;
  bool tmpfile;
};
const FileSystem kFileSystems[] = {{"with O_TMPFILE", true},
                                   {"without O_TMPFILE", false}};

std::string QueltOn(const FileSystem& system) {
#ifdef QUELT_WITHOUT_TMPFILE
  if (!system.tmpfile)
    return Quote(QUELT_WITHOUT_TMPFILE) + " " + Quote(g_quelt);
#endif
  return Quote(g_quelt);
}

// The names below `folder` that a run of quelt made for itself.
std::vector<std::string> TemporariesBelow(const std::string& folder) {
  std::vector<std::string> found;
  // An interrupt may come before the run made it.
  if (!fs::exists(FsPath(folder)))
    return found;
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(folder))) {
    if (entry.path().filename().string().compare(0, 7, ".quelt-") == 0)
      found.push_back(entry.path().string());
  }
  return found;
}

// `count` small scripts in each of `folders` subfolders of `in`.
void MakeSmallSuite(const std::string& in, int folders, int count) {
  for (int f = 0; f < folders; ++f) {
    fs::create_directories(FsPath(in + "/sub" + std::to_string(f)));
    for (int i = 0; i < count; ++i)
      WriteFile(in + "/sub" + std::to_string(f) + "/s" + std::to_string(i) + ".txt",
                kGood);
  }
}

// The destinations of a suite made by MakeSmallSuite, as paths below `in`.
std::vector<std::string> SmallSuiteNames(int folders, int count) {
  std::vector<std::string> names;
  for (int f = 0; f < folders; ++f) {
    for (int i = 0; i < count; ++i)
      names.push_back("sub" + std::to_string(f) + "/s" + std::to_string(i) + ".txt");
  }
  return names;
}
#endif

// Three runs at once over one suite, in place or into stale destinations:
// each removes every temporary it made, whatever the others do, and every
// file is whole.
TEST_F(QueltTest, RunsAtOnceLeaveNoTemporary) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no folder lock: runs at once may undo each other";
#else
  const std::string converted = kGoodConverted;
  struct Row {
    const char* name;
    const char* args;
    const char* written;  // the folder the runs write in
  };
  const Row kRows[] = {{"in place", "--in-place in", "in"},
                       {"-o over stale destinations", "-o out in", "out"}};
  for (const FileSystem& system : kFileSystems) {
    for (const Row& row : kRows) {
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(std::string(row.name) + ", " + system.name + ", round " +
                     std::to_string(round));
        fs::remove_all(FsPath(Path("in")));
        fs::remove_all(FsPath(Path("out")));
        MakeSmallSuite(Path("in"), 2, 100);
        for (const std::string& name : SmallSuiteNames(2, 100))
          WriteFile(Path("out/" + name), kOldOutput + "# round " + std::to_string(round));
        const std::string quelt = QueltOn(system) + " " + row.args + " >/dev/null 2>>err";
        fs::remove(FsPath(Path("err")));
        Shell(dir_, quelt + " & " + quelt + " & " + quelt + "; wait");
        EXPECT_EQ(std::vector<std::string>(), TemporariesBelow(Path(row.written)));
        // No run takes another's temporary for an earlier run's.
        EXPECT_EQ(std::string::npos, ReadFile(Path("err")).find("earlier quelt run"))
            << ReadFile(Path("err"));
        for (const std::string& name : SmallSuiteNames(2, 100)) {
          const std::string text = ReadFile(Path(std::string(row.written) + "/" + name));
          ASSERT_EQ(converted, text) << name;
        }
      }
    }
  }
#endif
}

// Interrupted by any of its signals at any moment, into a fresh folder,
// over stale destinations or in place, with O_TMPFILE or without: no
// temporary is left, no folder the run made is left empty, and standard
// output names exactly the scripts whose conversion was put in place.
TEST_F(QueltTest, InterruptedRunSaysWhatItPublishedAndLeavesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "signals are POSIX's";
#else
  const std::string converted = kGoodConverted;
  const int kFolders = 8;
  const int kCount = 250;
  struct Form {
    const char* name;
    const char* args;
    const char* written;
    bool stale;  // the destinations exist, with old bytes
  };
  const Form kForms[] = {{"fresh", "-o out in", "out", false},
                         {"stale", "-o out in", "out", true},
                         {"in place", "--in-place in", "in", false}};
  struct Signal {
    const char* name;
    int status;
  };
  const Signal kSignals[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
  std::mt19937 random(20261225);
  for (const FileSystem& system : kFileSystems) {
    for (const Form& form : kForms) {
      for (const Signal& signal : kSignals) {
        for (int round = 0; round < 2; ++round) {
          SCOPED_TRACE(std::string(form.name) + ", " + system.name + ", SIG" +
                       signal.name + ", round " + std::to_string(round));
          fs::remove_all(FsPath(Path("in")));
          fs::remove_all(FsPath(Path("out")));
          MakeSmallSuite(Path("in"), kFolders, kCount);
          if (form.stale) {
            for (const std::string& name : SmallSuiteNames(kFolders, kCount))
              WriteFile(Path("out/" + name), kOldOutput);
          }
          const std::string delay = "0.0" + std::to_string(10 + random() % 90);
          const int status =
              Shell(dir_, QueltOn(system) + " -j4 " + form.args +
                              " >stdout 2>stderr & pid=$!; sleep " + delay + "; kill -" +
                              signal.name + " $pid; wait $pid");
          if (status != 0) {
            EXPECT_EQ(signal.status, status);
          }
          EXPECT_EQ(std::vector<std::string>(), TemporariesBelow(Path(form.written)));
          if (!form.stale && std::string(form.written) == "out" && fs::exists(FsPath(Path("out")))) {
            for (const auto& entry : fs::recursive_directory_iterator(FsPath(Path("out")))) {
              if (entry.is_directory()) {
                EXPECT_FALSE(fs::is_empty(entry.path())) << "left empty: " << entry.path();
              }
            }
          }
          const std::string out = ReadFile(Path("stdout"));
          for (const std::string& name : SmallSuiteNames(kFolders, kCount)) {
            const std::string destination = std::string(form.written) + "/" + name;
            const std::string line = "File in/" + name +
                                     " successfully converted and stored in " +
                                     destination + "\n";
            const bool named = out.find(line) != std::string::npos;
            const bool written = Exists(Path(destination)) &&
                                 ReadFile(Path(destination)) == converted;
            ASSERT_EQ(written, named) << destination << "\n" << ReadFile(Path("stderr"));
          }
        }
      }
    }
  }
#endif
}

// Interrupted while standard output is a full pipe that nobody reads: the
// interrupt does not wait for it, and still counts what was done.
TEST_F(QueltTest, InterruptedWhileStandardOutputIsFull) {
#ifdef _WIN32
  GTEST_SKIP() << "signals are POSIX's";
#else
  MakeSmallSuite(Path("in"), 4, 1000);
  // About 70 bytes a line: the pipe fills long before the run ends.
  const int status = Shell(
      dir_, "{ " + Quote(g_quelt) + " -j4 -o out in 2>err & pid=$!; sleep 0.5; kill -TERM "
                "$pid; wait $pid; echo $? >status; } | { sleep 4; cat >/dev/null; }");
  (void)status;
  ASSERT_EQ("143\n", ReadFile(Path("status"))) << ReadFile(Path("err"));
  size_t written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(Path("out"))))
    written += entry.is_regular_file() ? 1 : 0;
  const std::string err = ReadFile(Path("err"));
  EXPECT_NE(std::string::npos,
            err.find("quelt: interrupted: 4000 scripts: " + std::to_string(written) +
                     " converted, "))
      << written << " written; " << err;
#endif
}

// Interrupted while standard output is full, long before the scripts are
// all done: the pruning comes after them, so every orphan is left.
TEST_F(QueltTest, InterruptedRunPrunesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "signals are POSIX's";
#else
  MakeSmallSuite(Path("in"), 4, 1000);
  MakeFiles(dir_, {{"out/gone.txt", kOldOutput}, {"out/sub/old.txt", kOldOutput}});
  const int status = Shell(
      dir_, "{ " + Quote(g_quelt) + " -j4 -o out in --prune 2>err & pid=$!; sleep 0.5; "
                "kill -INT $pid; wait $pid; echo $? >status; } | { sleep 4; cat >/dev/null; }");
  (void)status;
  ASSERT_EQ("130\n", ReadFile(Path("status"))) << ReadFile(Path("err"));
  EXPECT_EQ(kOldOutput, ReadFile(Path("out/gone.txt")));
  EXPECT_EQ(kOldOutput, ReadFile(Path("out/sub/old.txt")));
  EXPECT_EQ(std::string::npos, ReadFile(Path("err")).find("removed"));
#endif
}

// A script and a file beside it exchanged in a loop by a renamer that is
// not quelt, during in place: whatever the put-back finds under its
// temporary name is kept and named, so no original stands hidden.
TEST_F(QueltTest, PutBackNeverHidesAnOriginal) {
#ifdef _WIN32
  GTEST_SKIP() << "renameat2 is Linux's";
#else
  const std::string converted = kGoodConverted;
  const std::string data = "not a script, kept as it is\n";
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fs::remove_all(FsPath(Path("f")));
    MakeFiles(dir_, {{"f/a.txt", kGood}, {"f/b.dat", data}});
    pid_t swapper = StartSwapping(Path("f/a.txt"), Path("f/b.dat"));
    Ran ran = RunQuelt({"--in-place", Path("f")}, scratch_);
    StopSwapping(swapper);
    // Each original is under a name: its own, the other's, or a temporary
    // that standard error names; the script may be converted instead.
    bool script = false;
    bool other = false;
    for (const auto& entry : fs::directory_iterator(FsPath(Path("f")))) {
      const std::string name = entry.path().filename().string();
      const std::string text = ReadFile(entry.path().string());
      script = script || text == kGood || text == converted;
      other = other || text == data;
      if (name.compare(0, 7, ".quelt-") == 0) {
        EXPECT_NE(std::string::npos,
                  ran.err.find("; its original is kept as " + Path("f/" + name) + "\n"))
            << name << " is named nowhere: " << ran.err;
      }
    }
    EXPECT_TRUE(script) << ran.err;
    EXPECT_TRUE(other) << ran.err;
  }
#endif
}

// What an earlier run of quelt left in a folder quelt writes in is said
// once, with its name, and left; what a live run holds, and what is newer
// than the run, is not an earlier run's.
TEST_F(QueltTest, EarlierRunsTemporariesAreNamedAndLeft) {
#ifdef _WIN32
  GTEST_SKIP() << "a temporary is held with flock, which Windows lacks";
#else
  const std::string kLeft = ".quelt-00000000deadbeef";
  enum Age { kEarlier, kHeld, kNewer };
  struct Row {
    const char* name;
    const char* args;
    const char* folder;  // where the temporary lies
    Age age;
    bool said;
  };
  const Row kRows[] = {
      {"in place, left by a killed run", "--in-place in", "in", kEarlier, true},
      {"in place, held by a live run", "--in-place in", "in", kHeld, false},
      {"in place, newer than the run", "--in-place in", "in", kNewer, false},
      {"-o over stale destinations, left by a killed run", "-o out in", "out", kEarlier,
       true},
      {"-o over stale destinations, held by a live run", "-o out in", "out", kHeld, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(FsPath(Path("in")));
    fs::remove_all(FsPath(Path("out")));
    MakeFiles(dir_, {{"in/a.txt", kGood},
                     {"in/b.txt", kGood},
                     {"out/a.txt", kOldOutput},
                     {"out/b.txt", kOldOutput}});
    const std::string left = std::string(row.folder) + "/" + kLeft;
    WriteFile(Path(left), kGood);
    const char* touch = row.age == kNewer ? "touch -d '+1 hour' " : "touch -d '-1 hour' ";
    ASSERT_EQ(0, Shell(dir_, touch + Quote(left)));
    // util-linux's flock holds the file while quelt runs.
    const std::string command = Quote(g_quelt) + " " + row.args + " >stdout 2>stderr";
    const int status =
        Shell(dir_, row.age == kHeld ? "flock " + Quote(left) + " " + command : command);
    EXPECT_EQ(0, status) << ReadFile(Path("stderr"));
    const std::string warning = "quelt: warning: " + left +
                                ": a temporary of an earlier quelt run; it may hold a "
                                "script: look before removing it\n";
    const std::string err = ReadFile(Path("stderr"));
    size_t at = err.find(warning);
    EXPECT_EQ(row.said, at != std::string::npos) << err;
    if (at != std::string::npos) {
      EXPECT_EQ(std::string::npos, err.find(warning, at + 1)) << "said twice: " << err;
    }
    EXPECT_EQ(kGood, ReadFile(Path(left)));
  }
#endif
}

// Two runs into one folder, the first failing late: the second run's file
// stays, since a run removes only what it made.
TEST_F(QueltTest, AFailingRunLeavesAnotherRunsOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX's";
#else
  MakeFiles(dir_, {{"b/x.txt", kGood}});
  const int status = Shell(
      dir_, "mkfifo x.txt; (printf '1 GET /a\\n'; sleep 1; printf 'x\\n') >x.txt & " +
                Quote(g_quelt) + " -o D x.txt >a.out 2>a.err & a=$!; sleep 0.3; " +
                Quote(g_quelt) + " -o D b/x.txt >b.out 2>&1; echo $? >b.status; "
                "wait $a; echo $? >a.status; wait");
  (void)status;
  EXPECT_EQ("1\n", ReadFile(Path("a.status")));
  EXPECT_EQ("0\n", ReadFile(Path("b.status"))) << ReadFile(Path("b.out"));
  EXPECT_EQ(kGoodConverted, ReadFile(Path("D/x.txt")));
#endif
}

// Runs that share one log each publish a whole log: the last one stands.
TEST_F(QueltTest, RunsSharingALogEachPublishItWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "started side by side by a POSIX shell";
#else
  // A log of a few MiB, long enough in the writing for the runs to overlap.
  fs::create_directories(FsPath(Path("in")));
  std::string malformed;
  for (int i = 0; i < 1000; ++i)
    malformed += "x\n";
  for (int i = 0; i < 5; ++i)
    WriteFile(Path("in/s" + std::to_string(i) + ".txt"), malformed);
  ASSERT_EQ(1, Shell(dir_, Quote(g_quelt) +
                             " --check --sarif one.sarif in >/dev/null 2>&1"));
  const std::string alone = ReadFile(Path("one.sarif"));
  for (int round = 0; round < 10; ++round) {
    Shell(dir_, "for i in 1 2 3; do " + Quote(g_quelt) +
                    " --check --sarif log.sarif in >/dev/null 2>err$i & done; wait");
    EXPECT_TRUE(alone == ReadFile(Path("log.sarif"))) << "not one run's whole log";
    for (const char* err : {"err1", "err2", "err3"})
      EXPECT_EQ(std::string::npos, ReadFile(Path(err)).find("log.sarif")) << ReadFile(Path(err));
  }
  for (const auto& entry : fs::directory_iterator(FsPath(dir_)))
    EXPECT_NE(0u, entry.path().filename().string().find(".quelt-")) << entry.path();
#endif
}

}  // namespace
