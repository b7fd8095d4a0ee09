// End-to-end tests: the built quelt, run in a fresh temporary folder on small
// files; standard output, exit status and the files checked byte for byte.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Set in main before the tests run; RunQuelt reads it for each command.
std::string g_quelt;  // the program under test; --quelt=PATH overrides

// Must match what PrintUsage in front/main.cc writes, byte for byte. It goes to standard output,
// so each failing case expects it there, after its own message if it has one.
const char kUsage[] =
    "quelt <input file> <output file>\n"
    "<input file> - old style Tolmera script file to convert\n"
    "<output file> - file name for new style Tolmera script file\n";

// Each line is 78 characters wide: in the middle one, 26 spaces, 30 characters of text and 20
// spaces make the 76 between the two # signs.
const std::string kHeader =
    std::string(78, '#') + "\n#" + std::string(76, ' ') + "#\n#" +
    std::string(26, ' ') + "This file converted with quelt" +
    std::string(20, ' ') + "#\n#" + std::string(76, ' ') + "#\n" +
    std::string(78, '#') + "\n\n";

// The expected conversion of one request line: "1 GET /a" becomes Block("1", "/a").
std::string Block(const char* classId, const char* url) {
  return std::string("NEW TRANSACTION\n    classId = ") + classId +
         "\n    NEW REQUEST HTTP\n        Verb = \"GET\"\n        URL = \"" +
         url + "\"\n";
}

bool FileExists(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a symbolic link counts as existing whatever it points to.
  return lstat(path.c_str(), &info) == 0;
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty asks FileExists as well.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The stream is closed on return, so the bytes are in place before
// quelt starts.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty.
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The exit status, or 128 plus the signal number if a signal ended the run, and the bytes of
// standard output. Standard error is not captured.
struct Ran {
  int status;
  std::string out;
};

// Runs quelt through the shell; `prefix` goes before the command (a ulimit).
Ran RunQuelt(const std::vector<std::string>& args, const std::string& scratch,
             const std::string& prefix = "") {
  // Single quotes keep the shell from splitting or expanding paths, so neither the program's path
  // nor an argument may contain a single quote.
  std::string command = prefix + "'" + g_quelt + "'";
  for (const std::string& arg : args)
    command += " '" + arg + "'";
  // Kept in the scratch folder, beside the work folder, so that it cannot collide with the files
  // of a case.
  const std::string stdoutPath = scratch + "/stdout";
  command += " >'" + stdoutPath + "'";
  int raw = system(command.c_str());
  Ran ran;
  // The shell reports a killed command as 128 plus the signal, and the same sum is used if the
  // shell's own process was killed. SIGKILL, signal 9, gives 137 either way, which no case can
  // mistake for quelt's 0 or 1.
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  ran.out = ReadFile(stdoutPath);
  return ran;
}

// A fresh folder for the files of one case, and one beside it for what the
// test itself keeps.
class QueltTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/quelt-XXXXXX";
    // mkdtemp writes the generated name over the X characters, so it needs a writable,
    // NUL-terminated buffer.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    ASSERT_NE(nullptr, mkdtemp(name.data()));
    scratch_ = name.data();
    dir_ = scratch_ + "/work";
    ASSERT_EQ(0, mkdir(dir_.c_str(), 0700));
  }
  void TearDown() override {
    std::string command = "rm -rf '" + scratch_ + "'";
    EXPECT_EQ(0, system(command.c_str()));
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string scratch_;
  std::string dir_;
};

// One run of quelt and what it must leave behind. "{dir}" in `args` and `out` stands for the work
// folder, whose name is known only once the test runs; `input` and `output` are taken literally.
struct Case {
  const char* name;
  std::string input;  // written to {dir}/in.txt
  std::vector<std::string> args;
  std::string out;  // standard output
  int status;
  bool outputWritten;  // {dir}/out.txt exists afterwards
  std::string output;  // its bytes
  // Sets up further files before the run; null if the case needs none.
  void (*prepare)(const std::string& dir);
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Adds the parameter to the plain fixture, so that TEST_F and TEST_P tests share the same folder
// handling.
class QueltCaseTest : public QueltTest,
                      public testing::WithParamInterface<Case> {};

TEST_P(QueltCaseTest, Runs) {
  const Case& c = GetParam();
  // An empty input still creates in.txt when two arguments are given, which EmptyInput relies on.
  // The cases with a wrong number of arguments have no input file at all.
  if (!c.input.empty() || c.args.size() == 2)
    WriteFile(Path("in.txt"), c.input);
  // Comes after in.txt is written because the hard link needs an existing file to link to.
  if (c.prepare)
    c.prepare(dir_);
  std::vector<std::string> args;
  for (const std::string& arg : c.args)
    args.push_back(Replace(arg, "{dir}", dir_));
  Ran ran = RunQuelt(args, scratch_);
  EXPECT_EQ(Replace(c.out, "{dir}", dir_), ran.out);
  EXPECT_EQ(c.status, ran.status);
  // Checked in both directions: a run that stops before opening its output must not leave an
  // out.txt behind.
  EXPECT_EQ(c.outputWritten, FileExists(Path("out.txt")));
  if (c.outputWritten) {
    EXPECT_EQ(c.output, ReadFile(Path("out.txt")));
  }
  // Matters most where the output is the input under another name: opening it for writing would
  // have emptied the script.
  if (FileExists(Path("in.txt"))) {
    EXPECT_EQ(c.input, ReadFile(Path("in.txt"))) << "the input changed";
  }
}

const std::string kConverted =
    "File {dir}/in.txt successfully converted and stored in {dir}/out.txt\n";

// The target is relative and is resolved from the link's own folder, so it names the in.txt beside
// it.
void MakeSymlink(const std::string& dir) {
  ASSERT_EQ(0, symlink("in.txt", (dir + "/out.txt").c_str()));
}
// Both names are equal entries for one file, so comparing or resolving paths would not reveal that
// they are the same.
void MakeHardLink(const std::string& dir) {
  ASSERT_EQ(0, link((dir + "/in.txt").c_str(), (dir + "/out.txt").c_str()));
}
// Far longer than the 489 bytes the case converts to, so old bytes would remain visible if the
// file were overwritten without being truncated.
void MakeOldOutput(const std::string& dir) {
  WriteFile(dir + "/out.txt", std::string(5000, 'o'));
}
// A directory can be opened for reading on POSIX systems but not read, so the case expects the
// read message, and an output that already holds the header.
void MakeInputDirectory(const std::string& dir) {
  ASSERT_EQ(0, mkdir((dir + "/folder").c_str(), 0700));
}

// An empty line is expected to come out as two newlines, a line of spaces unchanged. After a
// malformed piece the output keeps the header and what was converted before it, and nothing that
// follows. 2147483648 is one more than a signed 32-bit integer holds. The NUL case passes its
// length of 14 because the literal would otherwise end at the NUL. /dev/full accepts being opened
// but fails writes as a full disk does.
const Case kCases[] = {
    {"NoArguments", "", {}, kUsage, 1, false, "", nullptr},
    {"OneArgument", "", {"{dir}/in.txt"}, kUsage, 1, false, "", nullptr},
    {"ThreeArguments", "", {"{dir}/in.txt", "{dir}/out.txt", "x"}, kUsage, 1,
     false, "", nullptr},
    {"EmptyInput", "", {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, true,
     kHeader, nullptr},
    {"Script", "# c\n  \n1 GET /a\n\n1 GET /b",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, true,
     kHeader + "# c\n  \n" + Block("1", "/a") + "\n\n" + Block("1", "/b"),
     nullptr},
    {"CrLfScript", "# c\r\n\r\n1 GET /a\r\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, true,
     kHeader + "# c\n\n\n" + Block("1", "/a"), nullptr},
    {"MalformedThirdLine", "# c\n1 GET /a\nnot a request\n1 GET /b\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     std::string("Error parsing line 3 of {dir}/in.txt\n") + kUsage, 1, true,
     kHeader + "# c\n" + Block("1", "/a"), nullptr},
    {"ClassOutOfRange", "2147483648 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     std::string("Error parsing line 1 of {dir}/in.txt\n") + kUsage, 1, true,
     kHeader, nullptr},
    {"NulInAPiece", std::string("# c\n#\0 hidden\n", 14),
     {"{dir}/in.txt", "{dir}/out.txt"},
     std::string("Error parsing line 2 of {dir}/in.txt\n") + kUsage, 1, true,
     kHeader + "# c\n", nullptr},
    {"ExistingOutputIsReplaced", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, true,
     kHeader + Block("1", "/a"), MakeOldOutput},
    {"MissingInput", "", {"{dir}/none.txt", "{dir}/out.txt"},
     std::string("Unable to open input file {dir}/none.txt\n") + kUsage, 1,
     false, "", nullptr},
    {"OutputCannotBeOpened", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/no/out.txt"},
     std::string("Unable to open output file {dir}/no/out.txt\n") + kUsage, 1,
     false, "", nullptr},
    {"InputIsADirectory", "", {"{dir}/folder", "{dir}/out.txt"},
     std::string("Unable to read input file {dir}/folder\n") + kUsage, 1, true,
     kHeader, MakeInputDirectory},
    {"OutputIsInputByPath", "1 GET /a\n", {"{dir}/in.txt", "{dir}/in.txt"},
     std::string("Unable to open output file {dir}/in.txt: it is the input "
                 "file\n") + kUsage,
     1, false, "", nullptr},
    {"OutputIsInputByAnotherSpelling", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/../work/./in.txt"},
     std::string("Unable to open output file {dir}/../work/./in.txt: it is the "
                 "input file\n") + kUsage,
     1, false, "", nullptr},
    {"OutputIsInputBySymlink", "1 GET /a\n", {"{dir}/in.txt", "{dir}/out.txt"},
     std::string("Unable to open output file {dir}/out.txt: it is the input "
                 "file\n") + kUsage,
     1, true, "1 GET /a\n", MakeSymlink},
    {"OutputIsInputByHardLink", "1 GET /a\n", {"{dir}/in.txt", "{dir}/out.txt"},
     std::string("Unable to open output file {dir}/out.txt: it is the input "
                 "file\n") + kUsage,
     1, true, "1 GET /a\n", MakeHardLink},
    {"DevNullOutput", "1 GET /a\n", {"{dir}/in.txt", "/dev/null"},
     "File {dir}/in.txt successfully converted and stored in /dev/null\n", 0,
     false, "", nullptr},
    {"FullDisk", "1 GET /a\n", {"{dir}/in.txt", "/dev/full"},
     std::string("Unable to write output file /dev/full\n") + kUsage, 1, false,
     "", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, QueltCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // googletest builds the test name from this, so case names must be
                           // unique and use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Compares a whole script with its stored conversion, so a deliberate change to the output format
// must also update new_style.txt.
TEST_F(QueltTest, ConvertsTheBundledExample) {
  const std::string examples = QUELT_SOURCE_DIR "/examples";
  Ran ran = RunQuelt({examples + "/old_style.txt", Path("out.txt")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.out;
  EXPECT_EQ(ReadFile(examples + "/new_style.txt"), ReadFile(Path("out.txt")));
}

}  // namespace

// InitGoogleTest goes first because it removes the flags it knows from argv; the loop then looks
// through what is left. The built-in path is set before the loop so that --quelt= can replace it,
// and the last one given wins.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_quelt = QUELT_BINARY;
  for (int i = 1; i < argc; ++i) {
    // 8 is the length of "--quelt=", so the path starts at that offset.
    if (strncmp(argv[i], "--quelt=", 8) == 0)
      g_quelt = argv[i] + 8;
  }
  return RUN_ALL_TESTS();
}
