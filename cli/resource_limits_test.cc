// End-to-end tests of quelt short of what it needs: a full disk, a file
// size limit, little memory, a small stack, no thread to start.  It says
// so, never takes a failure for success, and leaves no output half-made.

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

// Under an address-space limit that leaves no room for the run's buffers,
// an existing output is left as it was, and the failure blames no file.
TEST_F(QueltTest, NoMemoryLeavesTheOutputAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no ulimit";
#else
#ifdef QUELT_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime needs more than these limits allow";
#endif
  WriteFile(Path("in.txt"), "1 GET /a\n");
  const std::string converted = kHeader + Block("1", "/a");
  bool sawNoMemory = false;
  // From too little to start at all to enough to convert.
  for (int kib = 1000; kib <= 4000; kib += 200) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    WriteFile(Path("out.txt"), "keep\n");
    Ran ran = RunQuelt({Path("in.txt"), Path("out.txt")}, scratch_,
                       "ulimit -v " + std::to_string(kib) + "; ");
    const std::string output = ReadFile(Path("out.txt"));
    EXPECT_TRUE(output == "keep\n" || output == converted) << output;
    if (ran.err == "quelt: Cannot allocate memory\n") {
      sawNoMemory = true;
      EXPECT_EQ(Failure("Unable to read input file " + Path("in.txt")), ran.out);
      EXPECT_EQ("keep\n", output);
    }
  }
  EXPECT_TRUE(sawNoMemory) << "no limit left quelt started but without memory";
#endif
}

// A disk that fills in the middle of a suite: the scripts that do not fit
// fail, the others are whole.
TEST_F(QueltTest, SuiteOnADiskThatFills) {
#ifdef _WIN32
  GTEST_SKIP() << "tmpfs mounts are Linux's";
#else
  MakeSuite(Path("in"), 20);
  Ran single = RunQuelt({Path("in/s1000.txt"), Path("whole.txt")}, scratch_);
  ASSERT_EQ(0, single.status);
  Mounts mounts;
  fs::create_directory(Path("out"));
  if (!mounts.Mount("-t tmpfs -o size=4m tmpfs", Path("out")))
    GTEST_SKIP() << kNoMount;
  Ran ran = RunQuelt({"-j4", "-o", Path("out"), Path("in")}, scratch_);
  EXPECT_EQ(1, ran.status);
  EXPECT_NE(std::string::npos, ran.out.find("Unable to write output file"))
      << ran.out;
  EXPECT_NE(std::string::npos, ran.err.find("No space left on device")) << ran.err;
  ExpectOnlyWholeOutputs(Path("out"));
#endif
}

#ifndef _WIN32
// How a test run as root runs quelt as nobody, whom a limit such as
// ulimit -u binds where it would not bind root: `*prefix` goes before the
// command and `*quelt` is a copy that nobody may run, with `dir` open to
// it.  Not root: no prefix, quelt as it is.  Answers why it cannot be, or
// empty.
std::string Unprivileged(const std::string& scratch, const std::string& dir,
                         std::string* prefix, std::string* quelt) {
  prefix->clear();
  *quelt = g_quelt;
  if (geteuid() != 0)
    return std::string();
  if (system("setpriv --help >/dev/null 2>&1") != 0)
    return "running as root without setpriv to become nobody: the limit "
           "would not bind";
  *prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  *quelt = scratch + "/quelt";
  fs::copy_file(g_quelt, *quelt, fs::copy_options::overwrite_existing);
  fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_exec |
                               fs::perms::others_exec);
  if (system((*prefix + "test -x " + Quote(*quelt)).c_str()) != 0)
    return "nobody may not run " + *quelt +
           " (a folder on its path is closed to other users)";
  fs::permissions(dir, fs::perms::all);
  return std::string();
}
#endif

// With no thread to be had, the suite is converted on the calling thread,
// each script written and reported as with threads.
TEST_F(QueltTest, SuiteWithNoThreadToStart) {
#ifdef _WIN32
  GTEST_SKIP() << "ulimit -u is POSIX's";
#else
#ifdef QUELT_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime needs more than these limits allow";
#endif
  fs::create_directories(FsPath(Path("in")));
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(100 + i) + ".txt";
    WriteFile(Path("in/" + name), kGood);
    expected += "File in/" + name + " successfully converted and stored in out/" +
                name + "\n";
  }
  std::string user;
  std::string quelt;
  const std::string reason = Unprivileged(scratch_, dir_, &user, &quelt);
  if (!reason.empty())
    GTEST_SKIP() << reason;
  const int status =
      Shell(dir_, user + "bash -c 'ulimit -u 1; exec \"$0\" \"$@\"' " +
                      Quote(quelt) + " -j4 -o out in >stdout 2>stderr");
  EXPECT_EQ(0, status) << ReadFile(Path("stderr"));
  EXPECT_EQ(expected, ReadFile(Path("stdout")));
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(kGoodConverted, ReadFile(Path("out/s" + std::to_string(100 + i) + ".txt")));
#endif
}

// Short of memory anywhere, quelt says so and ends with status 1, never by
// an exception; a destination holds nothing or its whole conversion.
TEST_F(QueltTest, SuiteShortOfMemory) {
#ifdef _WIN32
  GTEST_SKIP() << "ulimit -v is POSIX's";
#else
#ifdef QUELT_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime needs more than these limits allow";
#endif
  MakeSuite(Path("in"), 4);
  ASSERT_EQ(0, RunQuelt({Path("in/s1000.txt"), Path("whole.txt")}, scratch_).status);
  for (const char* mode : {"-o out in", "--in-place out"}) {
    for (int limit = 3000; limit <= 8000; limit += 100) {
      SCOPED_TRACE(std::string(mode) + " under " + std::to_string(limit) + " KiB");
      fs::remove_all(FsPath(Path("out")));
      if (std::string(mode) != "-o out in")
        fs::copy(FsPath(Path("in")), FsPath(Path("out")));
      // A hang would be a lock left held: status 124, not a wait forever.
      const int status =
          Shell(dir_, "timeout -k 1 20 sh -c 'ulimit -v " + std::to_string(limit) +
                          "; exec \"$0\" \"$@\"' " + Quote(g_quelt) + " -j2 " +
                          mode + " >/dev/null 2>err");
      const std::string err = ReadFile(Path("err"));
      EXPECT_TRUE(status == 0 || status == 1) << status << ": " << err;
      if (status == 1) {
        EXPECT_NE(std::string::npos, err.find("Cannot allocate memory")) << err;
      }
      if (std::string(mode) == "-o out in" && fs::exists(FsPath(Path("out"))))
        ExpectOnlyWholeOutputs(Path("out"));
    }
  }
#endif
}

struct Fault {
  const char* name;
  const char* output;
  const char* shellPrefix;
};

class FaultTest : public QueltTest, public testing::WithParamInterface<Fault> {};

void PrintTo(const Fault& fault, std::ostream* os) {
  *os << fault.name;
}

TEST_P(FaultTest, IsReportedAndNeverTakenForSuccess) {
  if (kWindows)
    GTEST_SKIP() << "Windows has neither /dev/full nor ulimit";
  const Fault& fault = GetParam();
  const std::string script = LargeScript();
  WriteFile(Path("in.txt"), script);
  Ran whole = RunQuelt({Path("in.txt"), Path("whole.txt")}, scratch_);
  ASSERT_EQ(0, whole.status);
  const std::string converted = ReadFile(Path("whole.txt"));

  const std::string output = Expand(fault.output, dir_);
  Ran ran = RunQuelt({Path("in.txt"), output}, scratch_, fault.shellPrefix);
  EXPECT_EQ(Failure("Unable to write output file " + output), ran.out);
  EXPECT_EQ(1, ran.status);
  EXPECT_EQ(script, ReadFile(Path("in.txt"))) << "the input changed";
  if (Exists(output) && fs::is_regular_file(output)) {
    std::string written = ReadFile(output);
    EXPECT_LT(written.size(), converted.size());
    EXPECT_EQ(converted.substr(0, written.size()), written)
        << "what was written is not the start of the conversion";
  }
}

const Fault kFaults[] = {
    {"FullDisk", "/dev/full", ""},
    // 2048 blocks of 512 or 1024 bytes, as the shell counts them.
    {"FileSizeLimit", "{dir}/out.txt", "ulimit -f 2048; "},
};
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.name);
                         });

// Tight limits on the stack, the address space and the number of threads:
// quelt converts exactly all the same, with fewer threads or none.
struct Limit {
  const char* name;
  const char* shellPrefix;  // {quelt} names the program
  bool unprivileged;        // the limit binds only a user without privilege
};

class LimitTest : public QueltTest, public testing::WithParamInterface<Limit> {};

void PrintTo(const Limit& limit, std::ostream* os) {
  *os << limit.name;
}

// Lines of 100 URLs, each one piece: the largest request lines there are.
std::string ManyUrlScript() {
  std::string script;
  for (int i = 0; script.size() < 4 * 1024 * 1024; ++i) {
    script += std::to_string(i % 50) + " GET";
    for (int url = 0; url < 100; ++url)
      script += " /" + std::to_string(url + i % 7);
    script += "\n";
  }
  return script;
}

TEST_P(LimitTest, ConvertsExactly) {
  if (kWindows)
    GTEST_SKIP() << "Windows has no ulimit";
#ifdef QUELT_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime needs more than these limits allow";
#endif
  const Limit& limit = GetParam();
  std::string prefix = limit.shellPrefix;
#ifndef _WIN32
  if (limit.unprivileged) {
    std::string quelt;
    std::string asNobody;
    const std::string reason = Unprivileged(scratch_, dir_, &asNobody, &quelt);
    if (!reason.empty())
      GTEST_SKIP() << reason;
    prefix = asNobody + Replace(prefix, "$0", quelt);
  }
#endif
  WriteFile(Path("in.txt"), ManyUrlScript());
  Ran whole = RunQuelt({Path("in.txt"), Path("whole.txt")}, scratch_);
  ASSERT_EQ(0, whole.status);

  Ran ran = RunQuelt({Path("in.txt"), Path("out.txt")}, scratch_, prefix);
  EXPECT_EQ("File " + Path("in.txt") + " successfully converted and stored in " +
                Path("out.txt") + "\n",
            ran.out);
  EXPECT_EQ(0, ran.status);
  EXPECT_TRUE(ReadFile(Path("whole.txt")) == ReadFile(Path("out.txt")))
      << "the output differs from the conversion without a limit";
}

// Each runs `sh -c '<limit>; exec "$0" "$@"' quelt in.txt out.txt`.
const Limit kLimits[] = {
    {"SmallStack", "sh -c 'ulimit -s 64; exec \"$0\" \"$@\"' ", false},
    // quelt's peak resident memory is about 3.5 MiB.
    {"SmallAddressSpace", "sh -c 'ulimit -v 8192; exec \"$0\" \"$@\"' ",
     false},
    // One process and no thread more, for a user with no other process
    // (dash has no ulimit -u).
    {"NoThreads", "bash -c 'ulimit -u 1; exec \"$0\" \"$@\"' ", true},
};
INSTANTIATE_TEST_SUITE_P(Limits, LimitTest, testing::ValuesIn(kLimits),
                         [](const testing::TestParamInfo<Limit>& info) {
                           return std::string(info.param.name);
                         });


}  // namespace
