// End-to-end tests: the built quelt, run in a fresh temporary folder on small
// files; standard output, exit status and the files checked byte for byte.
// The same cases run on Linux and on Windows; a case that cannot exist on a
// platform is skipped there, with the reason.

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_text.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const bool kWindows = true;
const char kNullDevice[] = "NUL";
#else
const bool kWindows = false;
const char kNullDevice[] = "/dev/null";
#endif

// The program under test and the example scripts; --quelt=PATH and
// --examples=PATH override them.
std::string g_quelt = QUELT_BINARY;
std::string g_examples = QUELT_SOURCE_DIR "/examples";

const char kUsage[] =
    "quelt <input file> <output file>\n"
    "<input file> - old style Tolmera script file to convert\n"
    "<output file> - file name for new style Tolmera script file\n";

const std::string kHeader = ExpectedHeader();
// A destination as an older run of quelt left it, which a run may replace.
const std::string kOldOutput = kHeader + "# an older conversion\n";
// One that an older run left cut short, inside the header.
const std::string kCutHeader = kHeader.substr(0, 100);

std::string Block(const char* classId, const char* url) {
  return ExpectedBlock(classId, url);
}

std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Text as the platform's text streams write it: CR LF on Windows.
std::string Native(const std::string& text) {
  return kWindows ? Replace(text, "\n", "\r\n") : text;
}

// The conversion of kGood (below) as this platform writes it, and one that
// holds a line more.
const std::string kGoodOutput = Native(kHeader + Block("1", "/a"));
const std::string kGoodOutputAndMore = kGoodOutput + Native("# more\n");
const std::string kGoodOutputThenOldStyle = kGoodOutput + Native("2 GET /b\n");
// The conversion of a script of comments alone: old style as much as new.
const std::string kCommentsConverted = Native(kHeader + "# only a comment\n");

// Paths are UTF-8 here on every platform; on Windows the system gets them as
// UTF-16, never through the ANSI code page.
fs::path FsPath(const std::string& path) {
  return fs::u8path(path);
}

#ifdef _WIN32
std::wstring Wide(const std::string& text) {
  return FsPath(text).wstring();
}

// The path as the file system names it, behind \\?\: a file CON.txt is a
// file, not the console, and a folder "sub." keeps its dot.  A path that
// is not absolute, or that goes through "." or "..", stays as it is.
fs::path SystemPath(const std::string& path) {
  std::wstring wide;
  for (wchar_t c : Wide(path)) {
    if (c == L'/')
      c = L'\\';
    if (c != L'\\' || wide.empty() || wide.back() != L'\\')
      wide += c;
  }
  const std::wstring parts = L"\\" + wide + L"\\";
  if (wide.size() < 3 || wide[1] != L':' || wide[2] != L'\\' ||
      parts.find(L"\\.\\") != std::wstring::npos ||
      parts.find(L"\\..\\") != std::wstring::npos)
    return FsPath(path);
  return fs::path(L"\\\\?\\" + wide);
}

// Every path below the verbatim `folder`, found through verbatim paths:
// std::filesystem lists by plain ones, and never enters a folder "sub.".
void ListTree(const std::wstring& folder, std::vector<fs::path>* paths) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE)
    return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..")
      continue;
    paths->push_back(fs::path(folder + L"\\" + name));
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      ListTree(folder + L"\\" + name, paths);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// Removes a tree that may hold such names; false when something is left.
bool RemoveTree(const std::string& path) {
  const std::wstring root = SystemPath(path).wstring();
  std::vector<fs::path> paths;
  ListTree(root, &paths);
  // The deepest first: each folder is empty when its turn comes.
  for (auto at = paths.rbegin(); at != paths.rend(); ++at) {
    const std::wstring entry = at->wstring();
    SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(entry.c_str()))
      RemoveDirectoryW(entry.c_str());
  }
  return RemoveDirectoryW(root.c_str()) != 0;
}
#else
fs::path SystemPath(const std::string& path) {
  return FsPath(path);
}
#endif

// Every path below `folder`.
std::vector<fs::path> PathsBelow(const std::string& folder) {
  std::vector<fs::path> paths;
#ifdef _WIN32
  ListTree(SystemPath(folder).wstring(), &paths);
#else
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(folder)))
    paths.push_back(entry.path());
#endif
  return paths;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(SystemPath(path), error));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(SystemPath(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(SystemPath(path), std::ios::binary);
  out << bytes;
}

struct Ran {
  int status;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& text) {
  return kWindows ? "\"" + text + "\"" : "'" + text + "'";
}

// Runs quelt through the shell, its standard output into a file;
// `prefix` goes before the command (a ulimit, say).
Ran RunQuelt(const std::vector<std::string>& args, const std::string& scratch,
             const std::string& prefix = "", const std::string& input = "") {
  std::string command = prefix + Quote(g_quelt);
  for (const std::string& arg : args)
    command += " " + Quote(arg);
  const std::string stdoutPath = scratch + "/stdout";
  const std::string stderrPath = scratch + "/stderr";
  // `input`: the file standard input reads.
  if (!input.empty())
    command += " <" + Quote(input);
  command += " >" + Quote(stdoutPath) + " 2>" + Quote(stderrPath);
  Ran ran;
#ifdef _WIN32
  // cmd.exe drops the first and the last quote of the whole line.
  ran.status = _wsystem(Wide("\"" + command + "\"").c_str());
#else
  int raw = system(command.c_str());
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
  ran.out = ReadFile(stdoutPath);
  ran.err = ReadFile(stderrPath);
  return ran;
}

// A fresh folder for the files of one case, and one around it for what the
// test itself keeps.
class QueltTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && scratch_.empty(); ++attempt) {
      fs::path name = fs::temp_directory_path() /
                      ("quelt-test-" + std::to_string(random()));
      if (fs::create_directory(name))
        scratch_ = name.string();
    }
    ASSERT_FALSE(scratch_.empty());
    dir_ = scratch_ + "/work";
    fs::create_directory(dir_);
  }
  void TearDown() override {
#ifdef _WIN32
    EXPECT_TRUE(RemoveTree(scratch_)) << scratch_;
#else
    std::error_code error;
    fs::remove_all(scratch_, error);
    EXPECT_FALSE(error) << error.message();
#endif
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string scratch_;
  std::string dir_;
};

enum Platforms { kBoth, kPosixOnly, kWindowsOnly };

// What {dir}/out.txt is afterwards.
enum Output { kNoOutput, kWritten, kTheInput };

struct Case {
  const char* name;
  std::string input;  // written to {dir}/in.txt
  std::vector<std::string> args;
  std::string out;  // standard output
  int status;
  Output outputFile;
  std::string output;  // when written: its bytes, as written on Linux
  void (*prepare)(const std::string& dir);
  Platforms platforms;
  const char* whyNotElsewhere;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class QueltCaseTest : public QueltTest,
                      public testing::WithParamInterface<Case> {};

// {dir} is the case's folder; {wdir} the same with backslashes, as a
// Windows path with the \\?\ prefix must have it.
std::string Expand(const std::string& text, const std::string& dir) {
  return Replace(Replace(Replace(text, "{wdir}", Replace(dir, "/", "\\")),
                         "{dir}", dir),
                 "{null}", kNullDevice);
}

bool RunsHere(Platforms platforms) {
  return platforms == kBoth || (platforms == kWindowsOnly) == kWindows;
}

// Writes `input` to {dir}/in.txt, prepares the folder, and runs quelt on
// `args` with {dir} and {null} expanded.
Ran RunInFolder(const std::string& dir, const std::string& scratch,
                const std::string& input, const std::vector<std::string>& args,
                void (*prepare)(const std::string& dir)) {
  WriteFile(dir + "/in.txt", input);
  if (prepare)
    prepare(dir);
  std::vector<std::string> expanded;
  for (const std::string& arg : args)
    expanded.push_back(Expand(arg, dir));
  return RunQuelt(expanded, scratch);
}

TEST_P(QueltCaseTest, Runs) {
  const Case& c = GetParam();
  if (!RunsHere(c.platforms))
    GTEST_SKIP() << c.whyNotElsewhere;
  Ran ran = RunInFolder(dir_, scratch_, c.input, c.args, c.prepare);
  EXPECT_EQ(Native(Expand(c.out, dir_)), ran.out);
  EXPECT_EQ(c.status, ran.status);
  EXPECT_EQ(c.outputFile != kNoOutput, Exists(Path("out.txt")));
  if (c.outputFile == kWritten) {
    EXPECT_EQ(Native(c.output), ReadFile(Path("out.txt")));
  } else if (c.outputFile == kTheInput) {
    EXPECT_EQ(c.input, ReadFile(Path("out.txt")));
  }
  EXPECT_EQ(c.input, ReadFile(Path("in.txt"))) << "the input changed";
  if (c.status == 0) {
    EXPECT_EQ("", ran.err) << "a success leaves standard error empty";
  }
}

const std::string kConverted =
    "File {dir}/in.txt successfully converted and stored in {dir}/out.txt\n";

std::string Failure(const std::string& line) {
  return line + "\n" + kUsage;
}

void MakeSymlink(const std::string& dir) {
  fs::create_symlink("in.txt", dir + "/out.txt");
}
void MakeHardLink(const std::string& dir) {
  fs::create_hard_link(dir + "/in.txt", dir + "/out.txt");
}
void MakeOldOutput(const std::string& dir) {
  WriteFile(dir + "/out.txt", std::string(5000, 'o'));
}
void MakeInputDirectory(const std::string& dir) {
  fs::create_directory(dir + "/folder");
}

const char kSame[] = ": it is the input file";

const Case kCases[] = {
    {"NoArguments", "", {}, kUsage, 1, kNoOutput, "", nullptr, kBoth, ""},
    {"OneArgument", "", {"{dir}/in.txt"}, kUsage, 1, kNoOutput, "", nullptr, kBoth,
     ""},
    {"ThreeArguments", "", {"{dir}/in.txt", "{dir}/out.txt", "x"}, kUsage, 1,
     kNoOutput, "", nullptr, kBoth, ""},
    // Asked for: on standard output, status 0, wherever it stands.
    {"Version", "", {"--version"}, std::string("quelt ") + QUELT_VERSION + "\n",
     0, kNoOutput, "", nullptr, kBoth, ""},
    {"VersionWithPaths", "", {"{dir}/in.txt", "--version", "{dir}/out.txt"},
     std::string("quelt ") + QUELT_VERSION + "\n", 0, kNoOutput, "", nullptr,
     kBoth, ""},
    {"EmptyInput", "", {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader, nullptr, kBoth, ""},
    {"Script", "# c\n  \n1 GET /a\n\n1 GET /b",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "# c\n  \n" + Block("1", "/a") + "\n\n" + Block("1", "/b"),
     nullptr, kBoth, ""},
    {"CrLfScript", "# c\r\n\r\n1 GET /a\r\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "# c\n\n\n" + Block("1", "/a"), nullptr, kBoth, ""},
    {"CtrlZEndsTheInput", "1 GET /a\n\x1A" "1 GET /b\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + Block("1", "/a"), nullptr, kWindowsOnly,
     "only a Windows text stream ends at a Ctrl-Z"},
    {"CtrlZIsACharacter", "1 GET /a\n\x1A" "1 GET /b\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 2 of {dir}/in.txt"), 1, kWritten,
     kHeader + Block("1", "/a"), nullptr, kPosixOnly,
     "a Windows text stream ends at a Ctrl-Z"},
    {"MalformedThirdLine", "# c\n1 GET /a\nnot a request\n1 GET /b\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 3 of {dir}/in.txt"), 1, kWritten,
     kHeader + "# c\n" + Block("1", "/a"), nullptr, kBoth, ""},
    {"ClassOutOfRange", "2147483648 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 1 of {dir}/in.txt"), 1, kWritten, kHeader,
     nullptr, kBoth, ""},
    {"NulInAPiece", std::string("# c\n#\0 hidden\n", 14),
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 2 of {dir}/in.txt"), 1, kWritten,
     kHeader + "# c\n", nullptr, kBoth, ""},
    // A UTF-8 byte order mark at the start is not part of line 1.
    {"ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF# c\n1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "# c\n" + Block("1", "/a"), nullptr, kBoth, ""},
    {"ByteOrderMarkBeforeARequestLine", "\xEF\xBB\xBF" "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + Block("1", "/a"), nullptr, kBoth, ""},
    {"ByteOrderMarkBeforeABlankLine", "\xEF\xBB\xBF\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "\n\n", nullptr, kBoth, ""},
    {"ByteOrderMarkInsideALine", "# \xEF\xBB\xBF\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "# \xEF\xBB\xBF\n", nullptr, kBoth, ""},
    {"ExistingOutputIsReplaced", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + Block("1", "/a"), MakeOldOutput, kBoth, ""},
    {"MissingInput", "", {"{dir}/none.txt", "{dir}/out.txt"},
     Failure("Unable to open input file {dir}/none.txt"), 1, kNoOutput, "",
     nullptr, kBoth, ""},
    {"OutputCannotBeOpened", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/no/out.txt"},
     Failure("Unable to open output file {dir}/no/out.txt"), 1, kNoOutput, "",
     nullptr, kBoth, ""},
    // -q: a success says nothing; a failure as ever.
    {"QuietSuccess", "1 GET /a\n", {"-q", "{dir}/in.txt", "{dir}/out.txt"}, "", 0,
     kWritten, kHeader + Block("1", "/a"), nullptr, kBoth, ""},
    {"QuietFailure", "x\n", {"--quiet", "{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 1 of {dir}/in.txt"), 1, kWritten, kHeader,
     nullptr, kBoth, ""},
    // Found before the output is opened, on every platform: nothing is
    // made or emptied for an input that can never be read.
    {"InputIsAFolder", "", {"{dir}/folder", "{dir}/out.txt"},
     Failure("Unable to read input file {dir}/folder"), 1, kNoOutput, "",
     MakeInputDirectory, kBoth, ""},
    {"OutputIsInputByPath", "1 GET /a\n", {"{dir}/in.txt", "{dir}/in.txt"},
     Failure(std::string("Unable to open output file {dir}/in.txt") + kSame),
     1, kNoOutput, "", nullptr, kBoth, ""},
    {"OutputIsInputByAnotherSpelling", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/../work/./in.txt"},
     Failure(std::string("Unable to open output file {dir}/../work/./in.txt") +
             kSame),
     1, kNoOutput, "", nullptr, kBoth, ""},
    {"OutputIsInputInOtherLetterCase", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/IN.TXT"},
     Failure(std::string("Unable to open output file {dir}/IN.TXT") + kSame),
     1, kNoOutput, "", nullptr, kWindowsOnly,
     "names in other letter case are other files on Linux"},
    {"OutputIsInputByLongPathPrefix", "1 GET /a\n",
     {"{dir}/in.txt", "\\\\?\\{wdir}\\in.txt"},
     Failure(std::string("Unable to open output file \\\\?\\{wdir}\\in.txt") +
             kSame),
     1, kNoOutput, "", nullptr, kWindowsOnly,
     "the \\\\?\\ prefix is Windows's"},
    {"OutputIsInputBySymlink", "1 GET /a\n", {"{dir}/in.txt", "{dir}/out.txt"},
     Failure(std::string("Unable to open output file {dir}/out.txt") + kSame),
     1, kTheInput, "", MakeSymlink, kPosixOnly,
     "creating a symbolic link takes a privilege on Windows"},
    {"OutputIsInputByHardLink", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure(std::string("Unable to open output file {dir}/out.txt") + kSame),
     1, kTheInput, "", MakeHardLink, kBoth, ""},
    {"NullDeviceOutput", "1 GET /a\n", {"{dir}/in.txt", "{null}"},
     "File {dir}/in.txt successfully converted and stored in {null}\n", 0,
     kNoOutput, "", nullptr, kBoth, ""},
    {"FullDisk", "1 GET /a\n", {"{dir}/in.txt", "/dev/full"},
     Failure("Unable to write output file /dev/full"), 1, kNoOutput, "", nullptr,
     kPosixOnly, "Windows has no device that is always full"},
};
INSTANTIATE_TEST_SUITE_P(Cases, QueltCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// What quelt says on standard error, beside the messages above.

enum ErrCheck {
  kWhole,       // all of standard error
  kEnd,         // its end
  kSystemsWord  // all of it, but where the system words the reason, on
                // Windows only up to the reason
};

struct ErrCase {
  const char* name;
  std::string input;  // written to {dir}/in.txt
  std::vector<std::string> args;
  std::string err;
  ErrCheck check;
  void (*prepare)(const std::string& dir);
  Platforms platforms;
  const char* whyNotElsewhere;
};

void PrintTo(const ErrCase& c, std::ostream* os) {
  *os << c.name;
}

class QueltErrTest : public QueltTest, public testing::WithParamInterface<ErrCase> {};

TEST_P(QueltErrTest, SaysWhy) {
  const ErrCase& c = GetParam();
  if (!RunsHere(c.platforms))
    GTEST_SKIP() << c.whyNotElsewhere;
  Ran ran = RunInFolder(dir_, scratch_, c.input, c.args, c.prepare);
  EXPECT_EQ(1, ran.status);
  std::string expected = Native(Expand(c.err, dir_));
  switch (c.check) {
    case kWhole:
      EXPECT_EQ(expected, ran.err);
      break;
    case kEnd:
      ASSERT_LE(expected.size(), ran.err.size()) << ran.err;
      EXPECT_EQ(expected, ran.err.substr(ran.err.size() - expected.size()));
      break;
    case kSystemsWord:
      if (kWindows) {
        size_t reason = expected.rfind(": ");
        EXPECT_EQ(expected.substr(0, reason + 2), ran.err.substr(0, reason + 2));
      } else {
        EXPECT_EQ(expected, ran.err);
      }
      break;
  }
}

const char kUnknownKind[] =
    "(expected GET, GET_KEEP_ALIVE, SSL_GET or SSL_GET_KEEP_ALIVE)";

const ErrCase kErrCases[] = {
    // Malformed lines: each one where an editor has it, then a summary.
    {"EveryMalformedLine", "# c\n5 POST /a\n1 GET /b\nx GET\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     std::string("{dir}/in.txt:2:3: error: unknown request kind \"POST\" ") +
         kUnknownKind + "\n5 POST /a\n  ^~~~\n"
         "{dir}/in.txt:4:1: error: \"x\" is not a class number\nx GET\n^\n"
         "quelt: 2 malformed lines in {dir}/in.txt\n",
     kWhole, nullptr, kBoth, ""},
    {"CrLfLines", "1 GET /a\r\n\r\n  5\r\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     "{dir}/in.txt:3:4: error: no request kind after the class number\n"
     "  5\n   ^\nquelt: 1 malformed line in {dir}/in.txt\n",
     kWhole, nullptr, kBoth, ""},
    // Pieces 1 and 2 are one line of the editor's.
    {"AfterALongLine", std::string(1100, '#') + "\n2147483648 GET\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     "{dir}/in.txt:2:1: error: class number \"2147483648\" is outside "
     "-2147483648 to 2147483647\n2147483648 GET\n^~~~~~~~~~\n"
     "quelt: 1 malformed line in {dir}/in.txt\n",
     kWhole, nullptr, kBoth, ""},
    {"SecondPieceOfALongLine", std::string(1023, ' ') + "x GET\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     "{dir}/in.txt:1:1024: error: \"x\" is not a class number\n...x GET\n   ^\n"
     "quelt: 1 malformed line in {dir}/in.txt\n",
     kWhole, nullptr, kBoth, ""},
    {"MoreThanTwentyAreCounted", Repeat("x\n", 25),
     {"{dir}/in.txt", "{dir}/out.txt"},
     "{dir}/in.txt:20:1: error: \"x\" is not a class number\nx\n^\n"
     "quelt: 5 more malformed lines not shown\n"
     "quelt: 25 malformed lines in {dir}/in.txt\n",
     kEnd, nullptr, kBoth, ""},

    // The system's reasons.
    {"MissingInput", "", {"{dir}/none.txt", "{dir}/out.txt"},
     "quelt: {dir}/none.txt: No such file or directory\n", kSystemsWord,
     nullptr, kBoth, ""},
    {"OutputFolderMissing", "", {"{dir}/in.txt", "{dir}/no/out.txt"},
     "quelt: {dir}/no/out.txt: No such file or directory\n", kSystemsWord,
     nullptr, kBoth, ""},
    {"InputIsADirectory", "", {"{dir}/folder", "{dir}/out.txt"},
     "quelt: {dir}/folder: Is a directory\n"
     "quelt: note: {dir}/folder is a folder; to convert a folder: quelt -o DIR "
     "{dir}/folder\n", kWhole, MakeInputDirectory, kBoth, ""},
    {"OutputIsADirectory", "", {"{dir}/in.txt", "{dir}/folder"},
     "quelt: {dir}/folder: Is a directory\n", kSystemsWord, MakeInputDirectory,
     kBoth, ""},
    {"FullDisk", "1 GET /a\n", {"{dir}/in.txt", "/dev/full"},
     "quelt: /dev/full: No space left on device\n", kWhole, nullptr,
     kPosixOnly, "Windows has no device that is always full"},
    {"OutputIsInput", "", {"{dir}/in.txt", "{dir}/in.txt"},
     "quelt: {dir}/in.txt: is the input file {dir}/in.txt\n", kWhole, nullptr,
     kBoth, ""},
    {"OutputIsInputByHardLink", "", {"{dir}/in.txt", "{dir}/out.txt"},
     "quelt: {dir}/out.txt: is the input file {dir}/in.txt (by another name "
     "or link)\n",
     kWhole, MakeHardLink, kBoth, ""},

    // Usage.
    {"NoArguments", "", {},
     "quelt: expected 2 arguments (input file, output file), got 0\n", kWhole,
     nullptr, kBoth, ""},
    {"ThreeArguments", "", {"a", "b", "c"},
     "quelt: expected 2 arguments (input file, output file), got 3\n", kWhole,
     nullptr, kBoth, ""},
};
INSTANTIATE_TEST_SUITE_P(Said, QueltErrTest, testing::ValuesIn(kErrCases),
                         [](const testing::TestParamInfo<ErrCase>& info) {
                           return std::string(info.param.name);
                         });

// File names beyond ASCII, and beyond any ANSI code page: each must name
// its own file.  Where a lookalike is given, it exists too, beside the name
// and beside its output, and must be left alone: an ANSI conversion of the
// name would take it instead.
struct NameCase {
  const char* name;
  const char* file;       // UTF-8
  const char* lookalike;  // what a code page would make of it, or ""
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class FileNameTest : public QueltTest, public testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, NamesItsOwnFile) {
  const NameCase& c = GetParam();
  const std::string in = Path(c.file);
  const std::string out = Path(std::string("out-") + c.file);
  WriteFile(in, "1 GET /a\n");
  const std::string keep = "not to be touched\n";
  std::string lookalikeIn;
  std::string lookalikeOut;
  if (c.lookalike[0] != '\0') {
    lookalikeIn = Path(c.lookalike);
    lookalikeOut = Path(std::string("out-") + c.lookalike);
    fs::create_directories(FsPath(lookalikeIn).parent_path());
    fs::create_directories(FsPath(lookalikeOut).parent_path());
    WriteFile(lookalikeIn, keep);
    WriteFile(lookalikeOut, keep);
  }

  Ran converted = RunQuelt({in, out}, scratch_);
  EXPECT_EQ(Native("File " + in + " successfully converted and stored in " +
                   out + "\n"),
            converted.out);
  EXPECT_EQ(0, converted.status);
  EXPECT_EQ(Native(kHeader + Block("1", "/a")), ReadFile(out));

  Ran same = RunQuelt({in, in}, scratch_);
  EXPECT_EQ(Native(Failure("Unable to open output file " + in + kSame)),
            same.out);
  EXPECT_EQ(Native("quelt: " + in + ": is the input file " + in + "\n"),
            same.err);

  const std::string missing = Path(std::string("missing-") + c.file);
  Ran absent = RunQuelt({missing, out}, scratch_);
  EXPECT_EQ(Native(Failure("Unable to open input file " + missing)),
            absent.out);

  EXPECT_EQ("1 GET /a\n", ReadFile(in));
  if (!lookalikeIn.empty()) {
    EXPECT_EQ(keep, ReadFile(lookalikeIn)) << "the lookalike input changed";
    EXPECT_EQ(keep, ReadFile(lookalikeOut)) << "the lookalike was written";
  }
}

const NameCase kNames[] = {
    {"Latin1", "Pr\xC3\xBC" "fung.txt", ""},
    {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0.txt",
     ""},
    {"Cjk", "\xE6\xB8\xAC\xE8\xA9\xA6.txt", ""},
    // U+1F600, a surrogate pair in UTF-16.
    {"EmojiOutsideTheBmp", "\xF0\x9F\x98\x80.txt", ""},
    {"CaronLookalike", "\xC4\x8C" "apek.txt", "Capek.txt"},
    {"PolishLookalike", "\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", "Lodz.txt"},
    {"FullwidthLookalike", "\xEF\xBD\x94\xEF\xBD\x85\xEF\xBD\x93\xEF\xBD\x94.txt",
     "test.txt"},
    // U+FF0F, a fullwidth solidus, is a character of the name, not a folder.
    {"FullwidthSolidus", "sub\xEF\xBC\x8Fx.txt", "sub/x.txt"},
};
INSTANTIATE_TEST_SUITE_P(Names, FileNameTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.name);
                         });

// --help and -h print the usage text and the forms for many scripts,
// wherever they stand, and touch no file.
TEST_F(QueltTest, HelpWhereverItStands) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"},
        {Path("in.txt"), "--help", Path("out.txt")}, {"--help", Path("out.txt")},
        {"-j0", "--help"}, {"--bogus", "--help", Path("out.txt")}}) {
    Ran ran = RunQuelt(args, scratch_);
    EXPECT_EQ(0, ran.status);
    EXPECT_EQ(0u, ran.out.find(Native(kUsage))) << ran.out;
    EXPECT_NE(std::string::npos, ran.out.find("--out-dir")) << ran.out;
    EXPECT_FALSE(Exists(Path("out.txt")));
  }
}

// A file named like an option: any name that is not one of quelt's options
// is a file name in the two-argument form; one that is, after "--".
TEST_F(QueltTest, ConvertsAFileNamedLikeAnOption) {
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  WriteFile("--help", "1 GET /a\n");
  WriteFile("-x", "1 GET /a\n");
  Ran afterDashes = RunQuelt({"--", "--help", "out.txt"}, scratch_);
  Ran dashed = RunQuelt({"-x", "x.txt"}, scratch_);
  fs::current_path(previous);
  EXPECT_EQ(Native("File --help successfully converted and stored in out.txt\n"),
            afterDashes.out);
  EXPECT_EQ(0, afterDashes.status);
  EXPECT_EQ(Native(kHeader + Block("1", "/a")), ReadFile(Path("out.txt")));
  EXPECT_EQ(Native("File -x successfully converted and stored in x.txt\n"),
            dashed.out);
  EXPECT_EQ(0, dashed.status);
}

// A misspelt option is a file name in the two-argument form; when there is
// no such file, a note names the option.
TEST_F(QueltTest, NotesTheOptionAMissingInputResembles) {
  struct Row {
    const char* word;
    const char* note;
  };
  const Row rows[] = {
      {"--chekc", "quelt: note: --chekc is not an option; did you mean --check?\n"},
      {"--dry-run", "quelt: note: --dry-run is not an option; see quelt --help\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    Ran ran = RunQuelt({row.word, Path("x.txt")}, scratch_);
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ(Native(Failure(std::string("Unable to open input file ") + row.word)),
              ran.out);
    EXPECT_EQ(Native("quelt: " + std::string(row.word) +
                     ": No such file or directory\n" + row.note),
              ran.err);
  }
}

#ifndef _WIN32
// Mounts what `mount` names on `target` (a folder of the case), or answers
// false; unmounted at the end of the test, before the folders are removed.
class Mounts {
 public:
  bool Mount(const std::string& options, const std::string& target) {
    if (system(("mount " + options + " " + Quote(target) + " 2>/dev/null")
                   .c_str()) != 0)
      return false;
    targets_.push_back(target);
    return true;
  }
  ~Mounts() {
    for (auto target = targets_.rbegin(); target != targets_.rend(); ++target)
      EXPECT_EQ(0, system(("umount " + Quote(*target)).c_str()));
  }

 private:
  std::vector<std::string> targets_;
};

const char kNoMount[] =
    "this machine lets the test mount nothing (it takes root, and a kernel "
    "and container that allow it)";
#endif

// Through an overlay mount one file has two paths on two devices: the
// merged path and the lower one, with one inode number, or with xino=on
// and the upper layer on another file system, with two.
TEST_F(QueltTest, OutputIsInputThroughAnOverlay) {
#ifdef _WIN32
  GTEST_SKIP() << "overlay mounts are Linux's";
#else
  struct Layout {
    const char* name;
    bool upperOnTmpfs;
    const char* options;
  };
  const Layout layouts[] = {{"default", false, ""}, {"xino", true, ",xino=on"}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string top = Path(layout.name);
    const std::string layers = top + "/layers";
    for (const std::string& folder : {top, top + "/lower", layers, top + "/merged"})
      fs::create_directory(folder);
    Mounts mounts;
    if (layout.upperOnTmpfs && !mounts.Mount("-t tmpfs tmpfs", layers))
      GTEST_SKIP() << kNoMount;
    fs::create_directory(layers + "/upper");
    fs::create_directory(layers + "/work");
    const std::string script = "1 GET /a\n";
    const std::string lower = top + "/lower/x.txt";
    WriteFile(lower, script);
    if (!mounts.Mount("-t overlay overlay -o lowerdir=" + top + "/lower,upperdir=" +
                          layers + "/upper,workdir=" + layers + "/work" +
                          layout.options,
                      top + "/merged"))
      GTEST_SKIP() << kNoMount;
    const std::string merged = top + "/merged/x.txt";
    struct Pair {
      std::string in;
      std::string out;
    };
    for (const Pair& pair : {Pair{merged, lower}, Pair{lower, merged}}) {
      SCOPED_TRACE(pair.in + " into " + pair.out);
      Ran ran = RunQuelt({pair.in, pair.out}, scratch_);
      EXPECT_EQ(1, ran.status);
      EXPECT_EQ(Failure("Unable to open output file " + pair.out + kSame),
                ran.out);
      EXPECT_NE(std::string::npos, ran.err.find("the input file " + pair.in))
          << ran.err;
      EXPECT_EQ(script, ReadFile(lower)) << "the input was written over";
    }
    // A copy inside the overlay is another file, with all the same.
    ASSERT_EQ(0, system(("cp -p " + Quote(merged) + " " +
                         Quote(top + "/merged/copy.txt")).c_str()));
    Ran copy = RunQuelt({merged, top + "/merged/copy.txt"}, scratch_);
    EXPECT_EQ(0, copy.status) << copy.out << copy.err;
    EXPECT_EQ(script, ReadFile(lower));
  }
#endif
}

// Two files on two devices that share size, modification time, bytes and
// even the inode number, as an unchanged file and its snapshot do, are two
// files where no overlay is.
TEST_F(QueltTest, TwinOnAnotherDeviceIsConverted) {
#ifdef _WIN32
  GTEST_SKIP() << "tmpfs mounts are Linux's";
#else
  Mounts mounts;
  for (const char* folder : {"one", "two"}) {
    fs::create_directory(Path(folder));
    if (!mounts.Mount("-t tmpfs tmpfs", Path(folder)))
      GTEST_SKIP() << kNoMount;
    WriteFile(Path(folder) + "/x.txt", "1 GET /a\n");
    ASSERT_EQ(0, system(("touch -d '2026-01-02 03:04:05.123456789' " +
                         Quote(Path(folder) + "/x.txt")).c_str()));
  }
  Ran ran = RunQuelt({Path("one/x.txt"), Path("two/x.txt")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.out << ran.err;
  EXPECT_EQ(kHeader + Block("1", "/a"), ReadFile(Path("two/x.txt")));
#endif
}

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

// Suites: many scripts and folders in one run.  Each case makes its files
// in a fresh folder, runs there (so that messages name short relative
// paths), and checks standard output, the status, the last line of
// standard error and every file it names afterwards.
std::string LargeScript();

const char kGood[] = "1 GET /a\n";
const char kMalformed[] = "x\n";
const char kLarge[] = "{large}";  // a script of several MiB
const char kMissing[] = "{missing}";
const char kFifo[] = "{fifo}";  // a FIFO, POSIX only
// A name against which a pattern of many stars backtracks the longest.
const char kLongName[] =
    "in/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt";

struct Made {
  // "dir/" makes a folder; "->target" in `text` a symbolic link, "=>path"
  // a hard link to the file at `path`
  const char* path;
  const char* text;
};

struct SuiteCase {
  const char* name;
  std::vector<Made> files;
  std::vector<std::string> args;
  int status;
  std::string out;
  // The end of standard error; after "{whole}", all of it.  "{/}" is a "/"
  // on Windows too, where the others are separators.
  std::string errEnd;
  std::vector<Made> after;  // kGood: its conversion; kMissing: absent
  Platforms platforms;
  const char* whyNotElsewhere = nullptr;  // when it is not the usual reason
  const char* input = "";  // the file standard input reads, if any
};

void PrintTo(const SuiteCase& c, std::ostream* os) {
  *os << c.name;
}

class SuiteTest : public QueltTest, public testing::WithParamInterface<SuiteCase> {};

std::string Converted(const std::string& text) {
  if (text == kGood)
    return kHeader + Block("1", "/a");
  return text;
}

void MakeFiles(const std::string& dir, const std::vector<Made>& files) {
  for (const Made& made : files) {
    const std::string path = dir + "/" + made.path;
    std::string text = made.text;
    if (path.back() == '/') {
      fs::create_directories(SystemPath(path));
      continue;
    }
    fs::create_directories(SystemPath(path).parent_path());
    if (text.compare(0, 2, "->") == 0)
      fs::create_symlink(FsPath(text.substr(2)), FsPath(path));
    else if (text.compare(0, 2, "=>") == 0)
      fs::create_hard_link(SystemPath(dir + "/" + text.substr(2)), SystemPath(path));
#ifndef _WIN32
    else if (text == kFifo)
      mkfifo(path.c_str(), 0644);
#endif
    else
      WriteFile(path, text == kLarge ? LargeScript() : text);
  }
}

TEST_P(SuiteTest, ConvertsEachScriptWhole) {
  const SuiteCase& c = GetParam();
  if (!RunsHere(c.platforms))
    GTEST_SKIP() << (c.whyNotElsewhere != nullptr ? c.whyNotElsewhere
                     : kWindows ? "symbolic links take a privilege on Windows"
                                : "a POSIX shell expands wildcards itself");
  MakeFiles(dir_, c.files);
  std::map<std::string, std::string> before;
  for (const Made& made : c.files) {
    if (std::string(made.text).compare(0, 2, "->") != 0 &&
        std::string(made.text) != kFifo && std::string(made.path).back() != '/')
      before[made.path] = ReadFile(Path(made.path));
  }
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  std::vector<std::string> args;
  for (const std::string& arg : c.args)
    args.push_back(kWindows ? Replace(arg, "/", "\\") : arg);
  Ran ran = RunQuelt(args, scratch_, "", c.input);
  fs::current_path(previous);
  std::string out = c.out;
  if (kWindows)
    out = Replace(out, "/", "\\");
  EXPECT_EQ(Native(out), ran.out);
  EXPECT_EQ(c.status, ran.status) << ran.err;
  const std::string kWhole = "{whole}";
  const bool whole = c.errEnd.compare(0, kWhole.size(), kWhole) == 0;
  std::string errEnd = whole ? c.errEnd.substr(kWhole.size()) : c.errEnd;
  errEnd = Native(kWindows ? Replace(Replace(errEnd, "/", "\\"), "{\\}", "/")
                           : Replace(errEnd, "{/}", "/"));
  if (whole) {
    EXPECT_EQ(errEnd, ran.err);
  } else {
    ASSERT_LE(errEnd.size(), ran.err.size()) << ran.err;
    EXPECT_EQ(errEnd, ran.err.substr(ran.err.size() - errEnd.size())) << ran.err;
  }
  for (const Made& made : c.after) {
    SCOPED_TRACE(made.path);
    if (std::string(made.text) == kMissing) {
      EXPECT_FALSE(Exists(Path(made.path)));
    } else if (std::string(made.text) == "{as before}") {
      EXPECT_EQ(before[made.path], ReadFile(Path(made.path)));
    } else if (std::string(made.text) == kLarge) {
      EXPECT_EQ(0u, ReadFile(Path(made.path)).find(Native(kHeader)));
    } else {
      EXPECT_EQ(Native(Converted(made.text)), ReadFile(Path(made.path)));
    }
  }
  // No temporary file is left anywhere.
  for (const fs::path& path : PathsBelow(dir_))
    EXPECT_NE(0u, path.filename().u8string().find(".quelt-")) << path;
}

const char kAsBefore[] = "{as before}";

const SuiteCase kSuiteCases[] = {
    // Mapping: a folder's scripts below the output folder, a file by name.
    {"FolderIntoOutDir",
     {{"in/a.txt", kGood}, {"in/sub/b.txt", kGood}, {"in/.hidden/c.txt", kGood},
      {"in/.d.txt", kGood}, {"in/notes.md", "no script"}},
     {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/sub/b.txt successfully converted and stored in out/sub/b.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {{"out/a.txt", kGood}, {"out/sub/b.txt", kGood}, {"out/.hidden", kMissing},
      {"out/.d.txt", kMissing}, {"out/notes.md", kMissing}},
     kBoth},
    {"FileNamedIsTakenWhateverItsName", {{"in/.notes", kGood}},
     {"-oout", "in/.notes"}, 0,
     "File in/.notes successfully converted and stored in out/.notes\n",
     "quelt: 1 script: 1 converted\n", {{"out/.notes", kGood}}, kBoth},
    {"IncludeAndExclude",
     {{"in/a.txt", kGood}, {"in/b.scr", kGood}, {"in/skip/c.txt", kGood},
      {"in/d.txt", kGood}, {"in/sub/e.txt", kGood}, {"in/sub/f.scr", kGood}},
     {"--out-dir=out", "--include", "*.scr", "--include=*.txt", "--exclude",
      "skip", "--exclude=d*", "--exclude", "sub/*.txt", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/b.scr successfully converted and stored in out/b.scr\n"
     "File in/sub/f.scr successfully converted and stored in out/sub/f.scr\n",
     "quelt: 3 scripts: 3 converted\n",
     {{"out/skip", kMissing}, {"out/d.txt", kMissing}, {"out/sub/e.txt", kMissing}},
     kBoth},
    // Names without letter case on every platform, so that a suite has the
    // same scripts, and the same count, wherever it is converted.
    {"TxtInAnyLetterCase",
     {{"in/LEGACY.TXT", kGood}, {"in/a.txt", kGood}, {"in/sub/b.Txt", kGood}},
     {"--in-place", "in"}, 0,
     "File in/LEGACY.TXT successfully converted and stored in in/LEGACY.TXT\n"
     "File in/a.txt successfully converted and stored in in/a.txt\n"
     "File in/sub/b.Txt successfully converted and stored in in/sub/b.Txt\n",
     "quelt: 3 scripts: 3 converted\n",
     {{"in/LEGACY.TXT", kGood}, {"in/a.txt", kGood}, {"in/sub/b.Txt", kGood}},
     kBoth},
    {"PatternsWithoutLetterCase",
     {{"in/a.log", kGood}, {"in/B.LOG", kGood}, {"in/c.txt", kGood},
      {"in/skip/d.log", kGood}},
     {"-o", "out", "--include", "*.LOG", "--exclude", "SKIP", "in"}, 0,
     "File in/B.LOG successfully converted and stored in out/B.LOG\n"
     "File in/a.log successfully converted and stored in out/a.log\n",
     "quelt: 2 scripts: 2 converted\n",
     {{"out/a.log", kGood}, {"out/B.LOG", kGood}, {"out/c.txt", kMissing},
      {"out/skip", kMissing}},
     kBoth},
    {"LinksToFilesTakenToFoldersNot",
     {{"other/o.txt", kGood}, {"in/a.txt", kGood}, {"in/l.txt", "->../other/o.txt"},
      {"in/ld", "->../other"}},
     {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/l.txt successfully converted and stored in out/l.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {{"out/l.txt", kGood}, {"out/ld", kMissing}}, kPosixOnly},
    {"OneFileReachedTwice", {{"in/a.txt", kGood}, {"in/b.txt", "->a.txt"}},
     {"-o", "out", "in", "in/a.txt", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n", {{"out/b.txt", kMissing}},
     kPosixOnly},
    {"OutDirInsideTheInputFolder",
     {{"in/a.txt", kGood}, {"in/new/old.txt", kGood}}, {"-o", "in/new", "in"}, 0,
     "File in/a.txt successfully converted and stored in in/new/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {{"in/new/a.txt", kGood}, {"in/new/new", kMissing}}, kBoth},
    {"DestinationIsAnInput", {{"out/x.txt", kGood}, {"in/x.txt", kGood}},
     {"-o", "out", "out/x.txt"}, 1,
     "Unable to open output file out/x.txt\n",
     "quelt: out/x.txt: is one of the scripts of this run\n"
     "quelt: 1 script: 1 failed\n",
     {{"out/x.txt", kAsBefore}}, kBoth},

    // Names beyond ASCII, walked in the order of their UTF-8 bytes.
    {"UnicodeNamesInAFolder",
     {{"in/\xE6\xB8\xAC\xE8\xA9\xA6.txt", kGood},
      {"in/\xD0\x9F\xD1\x80\xD0\xBE.txt", kGood}, {"in/z.txt", kGood}},
     {"-o", "out", "in"}, 0,
     "File in/z.txt successfully converted and stored in out/z.txt\n"
     "File in/\xD0\x9F\xD1\x80\xD0\xBE.txt successfully converted and stored in "
     "out/\xD0\x9F\xD1\x80\xD0\xBE.txt\n"
     "File in/\xE6\xB8\xAC\xE8\xA9\xA6.txt successfully converted and stored in "
     "out/\xE6\xB8\xAC\xE8\xA9\xA6.txt\n",
     "quelt: 3 scripts: 3 converted\n",
     {{"out/\xE6\xB8\xAC\xE8\xA9\xA6.txt", kGood}}, kBoth},
    // cmd.exe expands no wildcard: quelt does, on long names only, without
    // letter case.
    {"WildcardsOnWindows",
     {{"scripts/b.TXT", kGood}, {"scripts/a.txt1", kGood},
      {"scripts/\xD0\x9F.txt", kGood}},
     {"-o", "new", "scripts/*.txt"}, 0,
     "File scripts/b.TXT successfully converted and stored in new/b.TXT\n"
     "File scripts/\xD0\x9F.txt successfully converted and stored in "
     "new/\xD0\x9F.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {{"new/a.txt1", kMissing}, {"new/\xD0\x9F.txt", kGood}}, kWindowsOnly},
    {"WildcardTakesReservedNames", {{"in/CON.txt", kGood}, {"in/a.txt", kGood}},
     {"-o", "out", "in/*.txt"}, 0,
     "File in/CON.txt successfully converted and stored in out/CON.txt\n"
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {{"out/CON.txt", kGood}, {"out/a.txt", kGood}}, kWindowsOnly},
    // In the last part of a path only: a folder's name holds no wildcard.
    {"WildcardInAFolderMatchesNothing", {{"suite/a/x.txt", kGood}},
     {"--check", "suite/*/*.txt"}, 2, "",
     "quelt: suite/*/*.txt: no file matches; wildcards work in the last part of "
     "a path only; see quelt --help\n", {},
     kWindowsOnly},

    // Names that Windows takes for devices, or trims, when they are typed:
    // a walk finds them as files, and writes them under the same names.
    {"ReservedAndTrimmedNamesInAFolder",
     {{"in/AUX.txt", kGood}, {"in/COM1.txt", kGood}, {"in/CON.txt", kGood},
      {"in/LPT1.txt", kGood}, {"in/NUL.txt", kGood}, {"in/end /y.txt", kGood},
      {"in/sub./x.txt", kGood}},
     {"-o", "out", "in"}, 0,
     "File in/AUX.txt successfully converted and stored in out/AUX.txt\n"
     "File in/COM1.txt successfully converted and stored in out/COM1.txt\n"
     "File in/CON.txt successfully converted and stored in out/CON.txt\n"
     "File in/LPT1.txt successfully converted and stored in out/LPT1.txt\n"
     "File in/NUL.txt successfully converted and stored in out/NUL.txt\n"
     "File in/end /y.txt successfully converted and stored in out/end /y.txt\n"
     "File in/sub./x.txt successfully converted and stored in out/sub./x.txt\n",
     "quelt: 7 scripts: 7 converted\n",
     {{"out/AUX.txt", kGood}, {"out/COM1.txt", kGood}, {"out/CON.txt", kGood},
      {"out/LPT1.txt", kGood}, {"out/NUL.txt", kGood}, {"out/end /y.txt", kGood},
      {"out/sub./x.txt", kGood}, {"out/sub", kMissing}, {"out/end", kMissing}},
     kWindowsOnly, "only Windows gives such names another meaning"},
    {"ReservedAndTrimmedNamesInPlace",
     {{"in/CON.txt", kGood}, {"in/sub./NUL.txt", kGood}}, {"--in-place", "in"}, 0,
     "File in/CON.txt successfully converted and stored in in/CON.txt\n"
     "File in/sub./NUL.txt successfully converted and stored in in/sub./NUL.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {{"in/CON.txt", kGood}, {"in/sub./NUL.txt", kGood}}, kWindowsOnly,
     "only Windows gives such names another meaning"},

    // Keeps going, or stops first; a failed script leaves its destination
    // as it was; messages in input order whatever the sizes.
    {"KeepsGoing",
     {{"in/a.txt", kLarge}, {"in/b.txt", kMalformed}, {"in/c.txt", kGood},
      {"out/b.txt", kOldOutput.c_str()}},
     {"-j", "3", "-o", "out", "in"}, 1,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "Error parsing line 1 of in/b.txt\n"
     "File in/c.txt successfully converted and stored in out/c.txt\n",
     "quelt: 3 scripts: 2 converted, 1 failed\n",
     {{"out/a.txt", kLarge}, {"out/b.txt", kAsBefore}, {"out/c.txt", kGood}},
     kBoth},
    {"FailFast",
     {{"in/a.txt", kGood}, {"in/b.txt", kMalformed}, {"in/c.txt", kGood},
      {"in/d.txt", kGood}},
     {"--fail-fast", "-j3", "-o", "out", "in"}, 1,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "Error parsing line 1 of in/b.txt\n",
     "quelt: 4 scripts: 1 converted, 1 failed, 2 not done\n",
     {{"out/a.txt", kGood}, {"out/b.txt", kMissing}, {"out/c.txt", kMissing},
      {"out/d.txt", kMissing}},
     kBoth},
    {"ExistingDestinationReplaced", {{"in/a.txt", kGood}, {"out/a.txt", kOldOutput.c_str()}},
     {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n", {{"out/a.txt", kGood}}, kBoth},
    // Whether an output folder is current, writing nothing.
    {"CheckOutDirCurrent", {{"in/a.txt", kGood}, {"out/a.txt", kGoodOutput.c_str()}},
     {"--check", "-o", "out", "in"}, 0, "", "quelt: 1 script checked: 1 fine\n",
     {{"out/a.txt", kAsBefore}}, kBoth},
    {"CheckOutDirStaleAndMissing",
     {{"in/a.txt", kGood}, {"in/b.txt", kGood}, {"out/a.txt", kOldOutput.c_str()}},
     {"--check", "-o", "out", "in"}, 1,
     "Output file out/a.txt is not up to date with in/a.txt\n"
     "Output file out/b.txt is missing for in/b.txt\n",
     "quelt: 2 scripts checked: 1 not current, 1 missing\n",
     {{"out/a.txt", kAsBefore}, {"out/b.txt", kMissing}}, kBoth},
    {"CheckOutDirLonger",
     {{"in/a.txt", kGood}, {"out/a.txt", kGoodOutputAndMore.c_str()}},
     {"--check", "-o", "out", "in"}, 1,
     "Output file out/a.txt is not up to date with in/a.txt\n",
     "quelt: 1 script checked: 1 not current\n", {{"out/a.txt", kAsBefore}}, kBoth},
    {"CheckOutDirMissingNewStyleScript", {{"in/a.txt", kGoodOutput.c_str()}},
     {"--check", "-o", "out", "in"}, 1, "Output file out/a.txt is missing for in/a.txt\n",
     "quelt: 1 script checked: 1 missing\n", {{"out", kMissing}}, kBoth},
    {"CheckOutDirMissingAndMalformed", {{"in/a.txt", "x\n"}},
     {"--check", "-o", "out", "in"}, 1, "Error parsing line 1 of in/a.txt\n",
     "quelt: 1 script checked: 1 failed\n", {{"out", kMissing}}, kBoth},
    {"CheckOutDirThatIsNotThere", {{"in/sub/a.txt", kGood}},
     {"-o", "out", "--check", "in"}, 1,
     "Output file out/sub/a.txt is missing for in/sub/a.txt\n",
     "quelt: 1 script checked: 1 missing\n", {{"out", kMissing}}, kBoth},
    // A script in the new style already is what it should be.
    {"InPlaceOfANewStyleScript", {{"in/a.txt", kGoodOutput.c_str()}},
     {"--in-place", "in"}, 0,
     "File in/a.txt successfully converted and stored in in/a.txt\n",
     "quelt: 1 script: 1 already in the new style\n", {{"in/a.txt", kAsBefore}},
     kBoth},
    {"InPlaceOfCommentsConvertedAlready", {{"in/a.txt", kCommentsConverted.c_str()}},
     {"--in-place", "in"}, 0,
     "File in/a.txt successfully converted and stored in in/a.txt\n",
     "quelt: 1 script: 1 already in the new style\n", {{"in/a.txt", kAsBefore}},
     kBoth},
    {"InPlaceAfterAHalfDoneRun",
     {{"in/a.txt", kGoodOutput.c_str()}, {"in/b.txt", kGood}},
     {"--in-place", "in"}, 0,
     "File in/a.txt successfully converted and stored in in/a.txt\n"
     "File in/b.txt successfully converted and stored in in/b.txt\n",
     "quelt: 2 scripts: 1 converted, 1 already in the new style\n",
     {{"in/a.txt", kAsBefore}, {"in/b.txt", kGood}}, kBoth},
    {"NewStyleScriptCopiedAsItIs", {{"in/a.txt", kGoodOutput.c_str()}},
     {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 already in the new style\n",
     {{"in/a.txt", kAsBefore}, {"out/a.txt", kGood}}, kBoth},
    {"NewStyleScriptIsFineToCheck", {{"in/a.txt", kGoodOutput.c_str()}},
     {"--check", "in"}, 0, "", "quelt: 1 script checked: 1 fine\n", {}, kBoth},
    {"NewStyleCopyIsCurrent",
     {{"in/a.txt", kGoodOutput.c_str()}, {"out/a.txt", kGoodOutput.c_str()}},
     {"--check", "-o", "out", "in"}, 0, "", "quelt: 1 script checked: 1 fine\n",
     {{"out/a.txt", kAsBefore}}, kBoth},
    {"NewStyleWithAnOldStyleLineAfter",
     {{"in/a.txt", kGoodOutputThenOldStyle.c_str()}}, {"--in-place", "in"}, 1,
     "Error parsing line 7 of in/a.txt\n",
     "quelt: note: in/a.txt looks like a new-style script already (converted "
     "twice?)\nquelt: 1 script: 1 failed\n", {{"in/a.txt", kAsBefore}}, kBoth},
    // -q: standard output names only what failed.
    {"QuietSuite", {{"in/a.txt", kGood}, {"in/b.txt", "x\n"}}, {"-q", "-o", "out", "in"},
     1, "Error parsing line 1 of in/b.txt\n", "quelt: 2 scripts: 1 converted, 1 failed\n",
     {{"out/a.txt", kGood}, {"out/b.txt", kMissing}}, kBoth},
    {"QuietConvertedTwiceHasNoNote", {{"in/a.txt", kGoodOutputThenOldStyle.c_str()}},
     {"-q", "--check", "in"}, 1, "Error parsing line 7 of in/a.txt\n",
     "NEW TRANSACTION\n^~~\nquelt: 1 script checked: 1 failed\n", {}, kBoth},
    {"QuietCheckOutDirNamesWhatIsNotCurrent",
     {{"in/a.txt", kGood}, {"in/b.txt", kGood}, {"out/a.txt", kGoodOutput.c_str()}},
     {"--check", "-q", "-o", "out", "in"}, 1,
     "Output file out/b.txt is missing for in/b.txt\n",
     "quelt: 2 scripts checked: 1 fine, 1 missing\n", {}, kBoth},
    {"OneFailingScriptChecked", {{"in/a.txt", "x\n"}}, {"--check", "in/a.txt"}, 1,
     "Error parsing line 1 of in/a.txt\n", "quelt: 1 script checked: 1 failed\n", {},
     kBoth},
    {"FolderMadeForFailuresOnlyIsRemoved",
     {{"in/a.txt", kGood}, {"in/sub/deeper/b.txt", "x\n"}}, {"-o", "out", "in"}, 1,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "Error parsing line 1 of in/sub/deeper/b.txt\n",
     "quelt: 2 scripts: 1 converted, 1 failed\n",
     {{"out/a.txt", kGood}, {"out/sub", kMissing}}, kBoth},
    {"FolderMadeAboveAConversionStays",
     {{"in/other/x.txt", "x\n"}, {"in/sub/b.txt", "x\n"}, {"in/sub/deeper/c.txt", kGood}},
     {"-q", "-o", "out", "in"}, 1,
     "Error parsing line 1 of in/other/x.txt\n"
     "Error parsing line 1 of in/sub/b.txt\n",
     "quelt: 3 scripts: 1 converted, 2 failed\n",
     {{"out/sub/deeper/c.txt", kGood}, {"out/sub/b.txt", kMissing}, {"out/other", kMissing}},
     kBoth},
    // Only what quelt wrote is written over.
    {"DestinationNotWrittenByQuelt", {{"in/a.txt", kGood}, {"out/a.txt", "mine\n"}},
     {"-o", "out", "in"}, 1, "Unable to open output file out/a.txt\n",
     "quelt: out/a.txt: not written by quelt; not replaced\n"
     "quelt: 1 script: 1 failed\n",
     {{"out/a.txt", kAsBefore}}, kBoth},
    {"EmptyDestinationReplaced", {{"in/a.txt", kGood}, {"out/a.txt", ""}},
     {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n", {{"out/a.txt", kGood}}, kBoth},
    {"DestinationCutInsideTheHeaderReplaced",
     {{"in/a.txt", kGood}, {"out/a.txt", kCutHeader.c_str()}}, {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n", {{"out/a.txt", kGood}}, kBoth},
    {"FoldersSwapped", {{"scripts/a.txt", kGood}, {"new/a.txt", kOldOutput.c_str()}},
     {"-o", "scripts", "new"}, 1, "Unable to open output file scripts/a.txt\n",
     "quelt: scripts/a.txt: not written by quelt; not replaced\n"
     "quelt: 1 script: 1 failed\n",
     {{"scripts/a.txt", kAsBefore}}, kBoth},
    {"LinkToQueltsOutputReplacedByAFile",
     {{"in/a.txt", kGood}, {"old.txt", kOldOutput.c_str()}, {"out/a.txt", "->../old.txt"}},
     {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {{"out/a.txt", kGood}, {"old.txt", kAsBefore}}, kPosixOnly},
    {"LinkToAFileQueltDidNotWrite",
     {{"in/a.txt", kGood}, {"victim.txt", "victim\n"}, {"out/a.txt", "->../victim.txt"}},
     {"-o", "out", "in"}, 1, "Unable to open output file out/a.txt\n",
     "quelt: out/a.txt: not written by quelt; not replaced\n"
     "quelt: 1 script: 1 failed\n",
     {{"victim.txt", kAsBefore}}, kPosixOnly},
    {"LinkToNothingReplaced",
     {{"in/a.txt", kGood}, {"out/a.txt", "->../nowhere.txt"}}, {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {{"out/a.txt", kGood}, {"nowhere.txt", kMissing}}, kPosixOnly},
    {"SubfolderIsALink",
     {{"in/sub/a.txt", kGood}, {"victim/a.txt", "victim\n"},
      {"out/sub", "->../victim"}},
     {"-o", "out", "in"}, 1, "Unable to open output file out/sub/a.txt\n",
     "quelt: 1 script: 1 failed\n", {{"victim/a.txt", kAsBefore}},
     kPosixOnly},

    // In place.
    {"InPlace", {{"in/a.txt", kGood}, {"in/b.txt", kMalformed}}, {"--in-place", "in"},
     1,
     "File in/a.txt successfully converted and stored in in/a.txt\n"
     "Error parsing line 1 of in/b.txt\n",
     "quelt: 2 scripts: 1 converted, 1 failed\n",
     {{"in/a.txt", kGood}, {"in/b.txt", kAsBefore}}, kBoth},
    {"InPlaceThroughALink", {{"t/t.txt", kGood}, {"in/l.txt", "->../t/t.txt"}},
     {"--in-place", "in/l.txt"}, 0,
     "File in/l.txt successfully converted and stored in in/l.txt\n",
     "quelt: 1 script: 1 converted\n", {{"t/t.txt", kGood}}, kPosixOnly},

    // Checked, not written.
    {"Check", {{"in/a.txt", kGood}, {"in/b.txt", kMalformed}}, {"--check", "in"}, 1,
     "Error parsing line 1 of in/b.txt\n", "quelt: 2 scripts checked: 1 fine, 1 failed\n",
     {{"in/a.txt", kAsBefore}, {"in/b.txt", kAsBefore}}, kBoth},
    {"CheckClean", {{"in/a.txt", kGood}}, {"--check", "in/a.txt"}, 0, "",
     "quelt: 1 script checked: 1 fine\n", {{"in/a.txt", kAsBefore}}, kBoth},

    // Command lines that cannot run: status 2, nothing written.
    {"Collision", {{"d1/x.txt", kGood}, {"d2/x.txt", kGood}},
     {"-o", "out", "d1", "d2"}, 2, "",
     "quelt: d1/x.txt and d2/x.txt would both be written to out/x.txt; see "
     "quelt --help\n",
     {{"out", kMissing}}, kBoth},
    // Without letter case as NTFS has it, beyond ASCII too.
    {"CollisionInLetterCase",
     {{"d1/\xC3\x84.txt", kGood}, {"d2/\xC3\xA4.txt", kGood}},
     {"-o", "out", "d1", "d2"}, 2, "",
     "quelt: d1/\xC3\x84.txt and d2/\xC3\xA4.txt would both be written to "
     "out/\xC3\xA4.txt; see quelt --help\n",
     {{"out", kMissing}}, kWindowsOnly, "names have letter case here"},
    // NTFS upcases one UTF-16 unit at a time: letters beyond the BMP keep
    // their case.
    {"NoCollisionOfLettersBeyondTheBmp",
     {{"d1/\xF0\x90\x90\x80.txt", kGood}, {"d2/\xF0\x90\x90\xA8.txt", kGood}},
     {"-o", "out", "d1", "d2"}, 0,
     "File d1/\xF0\x90\x90\x80.txt successfully converted and stored in "
     "out/\xF0\x90\x90\x80.txt\n"
     "File d2/\xF0\x90\x90\xA8.txt successfully converted and stored in "
     "out/\xF0\x90\x90\xA8.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {{"out/\xF0\x90\x90\x80.txt", kGood}, {"out/\xF0\x90\x90\xA8.txt", kGood}},
     kWindowsOnly, "names have letter case here"},
    {"OutDirIsTheInputFolder", {{"in/a.txt", kGood}}, {"-o", "in", "in"}, 2, "",
     "quelt: in: the output folder is an input folder; see quelt --help\n",
     {{"in/a.txt", kAsBefore}}, kBoth},
    {"MissingPath", {}, {"--check", "none"}, 2, "",
     "; see quelt --help\n", {}, kBoth},
    {"FolderWithoutScripts", {{"in/notes.md", "x"}}, {"--check", "in"}, 2, "",
     "quelt: in: no script in the folder; see quelt --help\n", {}, kBoth},
    {"UnknownOption", {{"in/a.txt", kGood}}, {"-o", "out", "--chekc", "in"}, 2,
     "", "quelt: unknown option --chekc; did you mean --check?; see quelt --help\n",
     {{"out", kMissing}}, kBoth},
    {"SuiteOptionWithTwoPaths", {{"in/a.txt", kGood}},
     {"--fail-fast", "in/a.txt", "out.txt"}, 2, "", "; see quelt --help\n",
     {{"out.txt", kMissing}}, kBoth},
    {"OutDirCannotBeCreated", {{"in/a.txt", kGood}, {"file", "x"}},
     {"-o", "file/out", "in"}, 2, "", "; see quelt --help\n", {}, kBoth},
    {"FileWhereAnotherNeedsAFolder",
     {{"d1/a.txt", kGood}, {"d2/a.txt/x.txt", kGood}}, {"-o", "out", "d1", "d2"},
     2, "",
     "quelt: d1/a.txt would be written to out/a.txt, where d2/a.txt/x.txt "
     "needs a folder; see quelt --help\n",
     {{"out", kMissing}}, kBoth},
    {"FileWhereAFolderIsNeededInLetterCase",
     {{"d1/\xC3\x84.txt", kGood}, {"d2/\xC3\xA4.txt/x.txt", kGood}},
     {"-o", "out", "d1", "d2"}, 2, "",
     "quelt: d1/\xC3\x84.txt would be written to out/\xC3\x84.txt, where "
     "d2/\xC3\xA4.txt/x.txt needs a folder; see quelt --help\n",
     {{"out", kMissing}}, kWindowsOnly, "names have letter case here"},
    {"FileWhereAFolderIsNeededMetDuringTheRun",
     {{"out/a.txt", "old\n"}, {"in/a.txt/x.txt", kGood}}, {"-o", "out", "in"}, 1,
     "Unable to open output file out/a.txt/x.txt\n",
     "quelt: out/a.txt/x.txt: Not a directory\n"
     "quelt: 1 script: 1 failed\n",
     {{"out/a.txt", kAsBefore}}, kBoth},

    // The log never lands on a file of the run: status 2 before anything
    // is written, in every form.
    {"OptionValueIsNotTheLog", {{"keep.txt", kGood}, {"dir/a.txt", kGood}},
     {"--check", "--exclude", "--sarif", "keep.txt", "dir"}, 0, "",
     "quelt: 2 scripts checked: 2 fine\n", {{"keep.txt", kAsBefore}}, kBoth},
    {"LogIsAScript", {{"in/a.txt", kGood}}, {"--check", "--sarif", "in/a.txt", "in"},
     2, "", "quelt: in/a.txt: the log is a script of the run; see quelt --help\n",
     {{"in/a.txt", kAsBefore}}, kBoth},
    {"LogIsADestination", {{"in/a.txt", kGood}},
     {"-o", "out", "--sarif", "out/a.txt", "in"}, 2, "",
     "quelt: out/a.txt: the log is a file the run writes; see quelt --help\n",
     {{"out", kMissing}}, kBoth},
    // Names without letter case as NTFS has them, as the plan's collisions.
    {"LogIsADestinationInLetterCase", {{"in/\xC3\xA4.txt", kGood}},
     {"-o", "out", "--sarif", "out/\xC3\x84.txt", "in"}, 2, "",
     "quelt: out/\xC3\x84.txt: the log is a file the run writes; see quelt "
     "--help\n",
     {{"out", kMissing}}, kWindowsOnly, "names have letter case here"},
    {"LogIsTheOutputOfTwoArguments", {{"a.txt", kGood}},
     {"--sarif", "b.txt", "a.txt", "b.txt"}, 2, "",
     "quelt: b.txt: the log is a file the run writes; see quelt --help\n",
     {{"b.txt", kMissing}, {"a.txt", kAsBefore}}, kBoth},
    {"LogIsAnOperandOfABadLine", {{"a.txt", kGood}},
     {"--sarif", "a.txt", "--bogus", "a.txt"}, 2, "",
     "quelt: a.txt: the log is a script of the run; see quelt --help\n",
     {{"a.txt", kAsBefore}}, kBoth},
    {"LogIsAFolder", {{"in/a.txt", kGood}}, {"--check", "--sarif", "in", "in"}, 2,
     "", "quelt: in: the log is a folder; see quelt --help\n", {}, kBoth},

    // Walks: only regular files, patterns in linear time.
    {"FifoInAWalkIsSkipped", {{"in/a.txt", kGood}, {"in/pipe.txt", kFifo}},
     {"-o", "out", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: warning: in/pipe.txt: not a regular file; skipped\n"
     "quelt: 1 script: 1 converted\n",
     {{"out/a.txt", kGood}, {"out/pipe.txt", kMissing}}, kPosixOnly,
     "FIFOs are POSIX's"},
    // A pattern that matched nothing in the whole run is said, once, after
    // the walk's other warnings; the status is what it would be without.
    {"ExcludeThatMatchedNothing",
     {{"scripts/a.txt", kGood}, {"scripts/broken/b.txt", kGood}},
     {"-o", "new", "scripts", "--exclude", "scripts/broken"}, 0,
     "File scripts/a.txt successfully converted and stored in new/a.txt\n"
     "File scripts/broken/b.txt successfully converted and stored in "
     "new/broken/b.txt\n",
     "{whole}quelt: warning: --exclude scripts/broken matched nothing; patterns "
     "with a {/} are matched below the folder named, as broken\n"
     "quelt: 2 scripts: 2 converted\n",
     {{"new/a.txt", kGood}, {"new/broken/b.txt", kGood}}, kBoth},
    {"IncludesThatMatchedInOneFolderEach",
     {{"d1/a.scr", kGood}, {"d2/b.txt", kGood}},
     {"--check", "--include", "*.scr", "--include", "*.txt", "d1", "d2"}, 0, "",
     "{whole}quelt: 2 scripts checked: 2 fine\n", {}, kBoth},
    // Each pattern once, --include first; no hint where the first component
    // names no folder named.
    {"PatternsThatMatchedNothing", {{"in/a.txt", kGood}, {"in/b.scr", kGood}},
     {"--check", "--exclude", "*.bak", "--include", "*.none", "--include", "*.txt",
      "--include", "*.none", "--exclude", "other/b.txt", "--exclude", "b.*",
      "--exclude", "*.scr", "in"},
     0, "",
     "{whole}quelt: warning: --include *.none matched nothing\n"
     "quelt: warning: --exclude *.bak matched nothing\n"
     "quelt: warning: --exclude other/b.txt matched nothing\n"
     "quelt: 1 script checked: 1 fine\n",
     {}, kBoth},
    {"UnmatchedAfterAFifoSkipped", {{"in/a.txt", kGood}, {"in/pipe.txt", kFifo}},
     {"-o", "out", "--exclude", "in/pipe.txt", "in"}, 0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "{whole}quelt: warning: in/pipe.txt: not a regular file; skipped\n"
     "quelt: warning: --exclude in/pipe.txt matched nothing; patterns with a "
     "{/} are matched below the folder named, as pipe.txt\n"
     "quelt: 1 script: 1 converted\n",
     {{"out/pipe.txt", kMissing}}, kPosixOnly, "FIFOs are POSIX's"},
    {"PathologicalPattern", {{kLongName, kGood}},
     {"--check", "--exclude", "*a*a*a*a*a*a*a*a*a*a*a*a*b", "in"}, 0, "",
     "quelt: 1 script checked: 1 fine\n", {}, kBoth},
};
INSTANTIATE_TEST_SUITE_P(Suites, SuiteTest, testing::ValuesIn(kSuiteCases),
                         [](const testing::TestParamInfo<SuiteCase>& info) {
                           return std::string(info.param.name);
                         });

std::string NameOfSuiteCase(const testing::TestParamInfo<SuiteCase>& info) {
  return info.param.name;
}

// The log is never the file standard input reads, where a PATH of "-"
// reads it: by its name, a hard link or a symbolic link to it, in the pipe
// form and with --check.
const char kLogIsAScript[] = "the log is a script of the run; see quelt --help\n";
const SuiteCase kLogOverStandardInputCases[] = {
    {"PipeFormByName", {{"a.txt", kGood}}, {"-o", "-", "-", "--sarif", "a.txt"}, 2,
     "", std::string("{whole}quelt: a.txt: ") + kLogIsAScript,
     {{"a.txt", kAsBefore}}, kBoth, nullptr, "a.txt"},
    {"PipeFormByAHardLink", {{"a.txt", kGood}, {"h.txt", "=>a.txt"}},
     {"-o", "-", "-", "--sarif", "h.txt"}, 2, "",
     std::string("{whole}quelt: h.txt: ") + kLogIsAScript, {{"a.txt", kAsBefore}},
     kBoth, nullptr, "a.txt"},
    {"PipeFormByASymbolicLink", {{"a.txt", kGood}, {"s.txt", "->a.txt"}},
     {"-o", "-", "-", "--sarif", "s.txt"}, 2, "",
     std::string("{whole}quelt: s.txt: ") + kLogIsAScript, {{"a.txt", kAsBefore}},
     kPosixOnly, nullptr, "a.txt"},
    {"CheckByName", {{"a.txt", kGood}}, {"--check", "--sarif", "a.txt", "-"}, 2, "",
     std::string("{whole}quelt: a.txt: ") + kLogIsAScript, {{"a.txt", kAsBefore}},
     kBoth, nullptr, "a.txt"},
    {"CheckByAHardLink", {{"a.txt", kGood}, {"h.txt", "=>a.txt"}},
     {"--check", "--sarif", "h.txt", "-"}, 2, "",
     std::string("{whole}quelt: h.txt: ") + kLogIsAScript, {{"a.txt", kAsBefore}},
     kBoth, nullptr, "a.txt"},
    {"CheckByASymbolicLink", {{"a.txt", kGood}, {"s.txt", "->a.txt"}},
     {"--check", "--sarif", "s.txt", "-"}, 2, "",
     std::string("{whole}quelt: s.txt: ") + kLogIsAScript, {{"a.txt", kAsBefore}},
     kPosixOnly, nullptr, "a.txt"},
};
INSTANTIATE_TEST_SUITE_P(LogOverStandardInput, SuiteTest,
                         testing::ValuesIn(kLogOverStandardInputCases),
                         NameOfSuiteCase);

// A command line that cannot run writes nothing, the log included: neither
// a log over a script named beside a missing path, nor one of a line with
// a bad option or value, or of a plan that fails.
const SuiteCase kStatusTwoWithALogCases[] = {
    {"LogOverAScriptBesideAMissingPath", {{"keep.txt", kGood}},
     {"-o", "out", "--sarif", "keep.txt", "keep.txt", "missing.txt"}, 2, "",
     std::string("{whole}quelt: keep.txt: ") + kLogIsAScript,
     {{"keep.txt", kAsBefore}, {"out", kMissing}}, kBoth},
    {"MissingPath", {{"a.txt", kGood}, {"r.sarif", "an older log\n"}},
     {"-o", "out", "--sarif", "r.sarif", "a.txt", "missing.txt"}, 2, "",
     "; see quelt --help\n", {{"r.sarif", kAsBefore}, {"out", kMissing}}, kBoth},
    {"BadOption", {{"a.txt", kGood}, {"r.sarif", "an older log\n"}},
     {"--sarif", "r.sarif", "--bogus", "a.txt"}, 2, "",
     "{whole}quelt: unknown option --bogus; see quelt --help\n",
     {{"r.sarif", kAsBefore}}, kBoth},
    {"BadValue", {{"a.txt", kGood}}, {"--check", "-j0", "--sarif", "r.sarif", "a.txt"},
     2, "",
     "{whole}quelt: --jobs takes a number from 1 to 1024, not \"0\"; see quelt "
     "--help\n",
     {{"r.sarif", kMissing}}, kBoth},
    {"OutputFolderCannotBeMade", {{"a.txt", kGood}, {"file", "x"}},
     {"-o", "file/out", "--sarif", "r.sarif", "a.txt"}, 2, "", "; see quelt --help\n",
     {{"r.sarif", kMissing}}, kBoth},
    {"FolderInThePipeForm", {{"in/a.txt", kGood}},
     {"-o", "-", "--sarif", "r.sarif", "in"}, 2, "",
     "{whole}quelt: in: -o - takes one script, not a folder; see quelt --help\n",
     {{"r.sarif", kMissing}}, kBoth},
    {"OutDirGivenTwice", {{"a.txt", kGood}},
     {"-o", "-", "-o", "out", "--sarif", "r.sarif", "a.txt"}, 2, "",
     "{whole}quelt: -o given twice (- and out); see quelt --help\n",
     {{"r.sarif", kMissing}, {"out", kMissing}}, kBoth},
    {"LogNamedDash", {{"a.txt", kGood}}, {"--check", "--sarif", "-", "a.txt"}, 2, "",
     "{whole}quelt: --sarif takes a file, not standard output; write --sarif "
     ".{/}- for a file named -; see quelt --help\n",
     {{"-", kMissing}}, kBoth},
};
INSTANTIATE_TEST_SUITE_P(StatusTwoWithALog, SuiteTest,
                         testing::ValuesIn(kStatusTwoWithALogCases), NameOfSuiteCase);

#ifndef _WIN32
// Many scripts of a few hundred KiB each, for the faults below.
void MakeSuite(const std::string& folder, int scripts) {
  fs::create_directories(FsPath(folder));
  std::string script;
  for (int i = 0; script.size() < 200 * 1024; ++i)
    script += std::to_string(i % 9) + " SSL_GET /page" + std::to_string(i) + ".htm\n";
  for (int i = 0; i < scripts; ++i)
    WriteFile(folder + "/s" + std::to_string(1000 + i) + ".txt", script);
}

// Every output left is a whole conversion, and no temporary file is left.
void ExpectOnlyWholeOutputs(const std::string& in, const std::string& out) {
  const std::string whole = ReadFile(out + "/../whole.txt");
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(out))) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(0u, name.find(".quelt-")) << "a temporary file is left: " << name;
    if (entry.is_regular_file()) {
      EXPECT_TRUE(ReadFile(entry.path().string()) == whole)
          << entry.path() << " is not whole";
    }
  }
  (void)in;
}
#endif

// A disk that fills in the middle of a suite: the scripts that do not fit
// fail, the others are whole.
// A second run writes only what changed: a destination that holds its
// conversion keeps its file and its time, and no temporary file is made.
TEST_F(QueltTest, SuiteRunAgainLeavesWhatIsUpToDate) {
  MakeFiles(dir_, {{"in/same.txt", kGood},
                   {"in/changed.txt", kGood},
                   {"in/grown.txt", kGood},
                   {"in/cut.txt", kGood},
                   {"in/sub/deep.txt", kGood}});
  const std::vector<std::string> args = {"-o", Path("out"), Path("in")};
  const Ran first = RunQuelt(args, scratch_);
  ASSERT_EQ(0, first.status) << first.err;
  struct Seen {
    fs::file_time_type time;
    uint64_t inode;
  };
  auto see = [&](const std::string& name) {
    const std::string path = Path("out/" + name);
    Seen seen = {fs::last_write_time(FsPath(path)), 0};
#ifndef _WIN32
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
      seen.inode = static_cast<uint64_t>(info.st_ino);
#endif
    return seen;
  };
  const char* const kAll[] = {"same.txt", "changed.txt", "grown.txt", "cut.txt",
                              "sub/deep.txt"};
  std::map<std::string, Seen> before;
  for (const char* name : kAll)
    before[name] = see(name);
  const std::string converted = Native(Converted(kGood));
  WriteFile(Path("in/changed.txt"), "2 GET /b\n");
  WriteFile(Path("out/grown.txt"), converted + Native("# one more line\n"));
  WriteFile(Path("out/cut.txt"), converted.substr(0, converted.size() - 3));
  for (const char* name : {"grown.txt", "cut.txt"})
    before[name] = see(name);

  const Ran second = RunQuelt(args, scratch_);
  ASSERT_EQ(0, second.status) << second.err;
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(Native("quelt: 5 scripts: 3 converted, 2 up to date\n"), second.err);
  const std::map<std::string, std::string> expected = {
      {"same.txt", converted},
      {"changed.txt", Native(kHeader + Block("2", "/b"))},
      {"grown.txt", converted},
      {"cut.txt", converted},
      {"sub/deep.txt", converted}};
  for (const char* name : kAll) {
    SCOPED_TRACE(name);
    EXPECT_EQ(expected.at(name), ReadFile(Path(std::string("out/") + name)));
    const Seen now = see(name);
    const bool leftAlone =
        std::string(name) == "same.txt" || std::string(name) == "sub/deep.txt";
    if (leftAlone) {
      EXPECT_TRUE(now.time == before[name].time);
    }
    // wine keeps the time of a file ReplaceFileW writes over.
    if (!kWindows) {
      EXPECT_EQ(leftAlone, now.time == before[name].time);
      EXPECT_EQ(leftAlone, now.inode == before[name].inode);
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(Path("out"))))
    EXPECT_NE(0u, entry.path().filename().string().find(".quelt-")) << entry.path();
}

// In place twice: the second run writes nothing at all.
TEST_F(QueltTest, SuiteInPlaceTwiceWritesNothingTheSecondTime) {
  MakeFiles(dir_, {{"in/a.txt", kGood}, {"in/sub/b.txt", kGood}});
  const std::vector<std::string> args = {"--in-place", Path("in")};
  ASSERT_EQ(0, RunQuelt(args, scratch_).status);
  std::map<std::string, fs::file_time_type> times;
  for (const char* name : {"in/a.txt", "in/sub/b.txt"})
    times[name] = fs::last_write_time(FsPath(Path(name)));
#ifndef _WIN32
  struct stat before;
  ASSERT_EQ(0, stat(Path("in/a.txt").c_str(), &before));
#endif
  const Ran again = RunQuelt(args, scratch_);
  EXPECT_EQ(0, again.status) << again.err;
  EXPECT_EQ(Native("quelt: 2 scripts: 2 already in the new style\n"), again.err);
  for (const auto& name : times) {
    EXPECT_TRUE(name.second == fs::last_write_time(FsPath(Path(name.first))))
        << name.first;
    EXPECT_EQ(Native(Converted(kGood)), ReadFile(Path(name.first)));
  }
#ifndef _WIN32
  struct stat after;
  ASSERT_EQ(0, stat(Path("in/a.txt").c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
#endif
}

// In place, replacements wait to be flushed and put in place a few at a
// time: every script is still replaced, and reported in input order.
TEST_F(QueltTest, SuiteInPlaceOfManyScriptsReplacesEach) {
  fs::create_directories(FsPath(Path("in")));
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    for (int i = 0; i < 40; ++i)
      WriteFile(Path("in/s" + std::to_string(100 + i) + ".txt"), kGood);
    Ran ran = RunQuelt({"--in-place", "-j", jobs, Path("in")}, scratch_);
    EXPECT_EQ(0, ran.status) << ran.err;
    std::istringstream lines(ran.out);
    std::string line;
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(std::getline(lines, line)) << ran.out;
      EXPECT_NE(std::string::npos,
                line.find("s" + std::to_string(100 + i) +
                          ".txt successfully converted and stored in"))
          << line;
      EXPECT_EQ(Native(Converted(kGood)),
                ReadFile(Path("in/s" + std::to_string(100 + i) + ".txt")));
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
  }
}

// Scripts of many chunks each, converted side by side: their chunks go to
// the pool's idle threads, or to workers of their own, and each output is
// still the one the two-argument form writes, each malformed line found
// where it is.
TEST_F(QueltTest, LargeScriptsInASuiteConvertWhole) {
  const int kScripts = 6;
  fs::create_directories(FsPath(Path("in")));
  for (int i = 0; i < kScripts; ++i) {
    std::string script;
    for (int line = 0; script.size() < 400 * 1024; ++line)
      script += std::to_string(line % 9) + " GET /s" + std::to_string(i) + "/" +
                std::to_string(line) + "\n";
    if (i == 3)
      script += "7 PUT /late\n";
    WriteFile(Path("in/s" + std::to_string(i) + ".txt"), script);
  }
  std::vector<std::string> wholes;
  std::string late;
  for (int i = 0; i < kScripts; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    Ran single = RunQuelt({Path("in/" + name), Path(name)}, scratch_);
    ASSERT_EQ(i == 3 ? 1 : 0, single.status) << single.err;
    wholes.push_back(ReadFile(Path(name)));
    if (i == 3)
      late = single.out.substr(0, single.out.find('\n'));
  }
  struct Case {
    std::vector<std::string> args;
    const char* dir;  // where the outputs are, or null
  };
  const Case kCases[] = {
      {{"-j3", "-o", Path("out3"), Path("in")}, "out3"},
      {{"-j1", "-o", Path("out1"), Path("in")}, "out1"},
      {{"-j4", "--check", Path("in")}, nullptr},
      {{"-j2", "--in-place", Path("inplace")}, "inplace"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    if (c.args[1] == "--in-place")
      fs::copy(FsPath(Path("in")), FsPath(Path("inplace")));
    Ran ran = RunQuelt(c.args, scratch_);
    EXPECT_EQ(1, ran.status) << ran.err;
    EXPECT_NE(std::string::npos, ran.out.find(late.substr(0, late.find(" of "))))
        << ran.out;
    for (int i = 0; i < kScripts && c.dir != nullptr; ++i) {
      if (i == 3)
        continue;
      EXPECT_TRUE(ReadFile(Path(std::string(c.dir) + "/s" + std::to_string(i) +
                                ".txt")) == wholes[static_cast<size_t>(i)])
          << "script " << i;
    }
  }
}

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
  ExpectOnlyWholeOutputs(Path("in"), Path("out"));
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
  ExpectOnlyWholeOutputs(Path("in"), Path("out"));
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
                   {"victim/", ""}});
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
  EXPECT_EQ(Converted(kGood), ReadFile(Path("out/d.txt")));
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
  MakeFiles(dir_, {{"nightly/checkout/", ""}});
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

// Runs `command` with sh, in `dir`; answers its exit status.
int Shell(const std::string& dir, const std::string& command) {
  int raw = system(("cd " + Quote(dir) + " || exit 99; " + command).c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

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
    MakeFiles(dir_, {{"work/a.txt", kGood}, {"work/alt", "->../victim/passwd"}});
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
      EXPECT_TRUE(text == kGood || text == Converted(kGood)) << entry.path();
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
    EXPECT_EQ(Converted(kGood), ReadFile(Path("out/s" + std::to_string(i) + ".txt")));
#endif
}

// Interrupted at a random moment, by each signal: every destination holds
// nothing, its old bytes or its whole conversion, and no temporary file is
// left.  After SIGKILL, where files are made nameless, nothing
// half-written has a destination's name either.
// An interrupt says what was done: one line in the summary's words, as
// the run stood, and quelt ends by the signal.
TEST_F(QueltTest, SuiteInterruptedSaysWhatItDid) {
#ifdef _WIN32
  GTEST_SKIP() << "signals and FIFOs are POSIX's";
#else
  MakeFiles(dir_, {{"a.txt", kGood}, {"held.txt", kFifo}, {"c.txt", kGood}});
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
  EXPECT_EQ(Converted(kGood), ReadFile(Path("out/a.txt")));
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
                     {"held.txt", kFifo},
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
      MakeFiles(dir_, {{"out/small/s1.txt", kOldOutput.c_str()},
                       {"out/zlarge1.txt", kOldOutput.c_str()}});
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
  const std::string converted = Converted(kGood);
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
  const std::string converted = Converted(kGood);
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

// A script and a file beside it exchanged in a loop by a renamer that is
// not quelt, during in place: whatever the put-back finds under its
// temporary name is kept and named, so no original stands hidden.
TEST_F(QueltTest, PutBackNeverHidesAnOriginal) {
#ifdef _WIN32
  GTEST_SKIP() << "renameat2 is Linux's";
#else
  const std::string converted = Converted(kGood);
  const std::string data = "not a script, kept as it is\n";
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fs::remove_all(FsPath(Path("f")));
    MakeFiles(dir_, {{"f/a.txt", kGood}, {"f/b.dat", data.c_str()}});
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
                     {"out/a.txt", kOldOutput.c_str()},
                     {"out/b.txt", kOldOutput.c_str()}});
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
  EXPECT_EQ(Converted(kGood), ReadFile(Path("D/x.txt")));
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
    EXPECT_EQ(Converted(kGood), ReadFile(Path("out/s" + std::to_string(100 + i) + ".txt")));
#endif
}

// A tree deeper than PATH_MAX is walked, read and written whole.
TEST_F(QueltTest, TreeDeeperThanPathMax) {
#ifdef _WIN32
  GTEST_SKIP() << "PATH_MAX is POSIX's";
#else
  // Made and read a folder at a time: no path to them fits in PATH_MAX.
  const std::string part(120, 'd');
  const int kDepth = 40;
  int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(0, mkdirat(folder, "in", 0755));
  int at = openat(folder, "in", O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < kDepth; ++depth) {
    ASSERT_EQ(0, mkdirat(at, part.c_str(), 0755));
    int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  int script = openat(at, "deep.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(static_cast<ssize_t>(strlen(kGood)), write(script, kGood, strlen(kGood)));
  close(script);
  close(at);
  Ran ran = RunQuelt({"-o", Path("out"), Path("in")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_EQ("quelt: 1 script: 1 converted\n", ran.err);
  at = openat(folder, "out", O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < kDepth && at >= 0; ++depth) {
    int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  ASSERT_GE(at, 0);
  char text[4096];
  int converted = openat(at, "deep.txt", O_RDONLY);
  ssize_t length = converted < 0 ? -1 : read(converted, text, sizeof text);
  close(converted);
  close(at);
  close(folder);
  ASSERT_GT(length, 0);
  EXPECT_EQ(Converted(kGood), std::string(text, static_cast<size_t>(length)));
  // rm works a folder at a time, where std::filesystem would not.
  Shell(dir_, "rm -rf in out");
#endif
}

// In place keeps set-user-ID, set-group-ID and sticky, where the owner is
// kept: quelt sets the owner first, which would clear them.
TEST_F(QueltTest, InPlaceKeepsSetIdBits) {
#ifdef _WIN32
  GTEST_SKIP() << "mode bits are POSIX's";
#else
  for (mode_t mode : {04755, 06775, 02750, 01644}) {
    SCOPED_TRACE(mode);
    WriteFile(Path("a.txt"), kGood);
    chmod(Path("a.txt").c_str(), mode);
    ASSERT_EQ(0, RunQuelt({"--in-place", Path("a.txt")}, scratch_).status);
    struct stat info;
    ASSERT_EQ(0, stat(Path("a.txt").c_str(), &info));
    EXPECT_EQ(mode, info.st_mode & 07777);
  }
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
        ExpectOnlyWholeOutputs(Path("in"), Path("out"));
    }
  }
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

// In place keeps a script's permission bits, and a hard link to it keeps
// the old text, as sed -i does.
TEST_F(QueltTest, InPlaceKeepsPermissionsAndReplacesTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  WriteFile(Path("a.txt"), kGood);
  fs::create_hard_link(FsPath(Path("a.txt")), FsPath(Path("link.txt")));
  fs::permissions(FsPath(Path("a.txt")),
                  fs::perms::owner_read | fs::perms::owner_write |
                      fs::perms::group_read);
  Ran ran = RunQuelt({"--in-place", Path("a.txt")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_EQ(Converted(kGood), ReadFile(Path("a.txt")));
  EXPECT_EQ(kGood, ReadFile(Path("link.txt")));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
            fs::status(FsPath(Path("a.txt"))).permissions());
#endif
}

// What a name given to --in-place may be besides a regular file.
enum class Node { kCharDevice, kBlockDevice, kFifo, kSocket };

struct NodeCase {
  const char* name;
  Node node;
  bool throughLink;  // named by a symbolic link to it
};

void PrintTo(const NodeCase& c, std::ostream* os) {
  *os << c.name;
}

class NotRegularFileTest : public QueltTest,
                           public testing::WithParamInterface<NodeCase> {};

#ifndef _WIN32
// A socket bound at `path`, left there when it is closed.
bool BindSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int bound = socket(AF_UNIX, SOCK_STREAM, 0);
  if (bound < 0)
    return false;
  const bool made =
      bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(bound);
  return made;
}

// Makes `node` at `path`; false, with why in `*skip` when this machine may
// not have it.  The devices are the null device and the first loop device:
// a quelt that opened one would do no harm in reading it.
bool MakeNode(Node node, const std::string& path, std::string* skip) {
  switch (node) {
    case Node::kCharDevice:
    case Node::kBlockDevice: {
      const bool character = node == Node::kCharDevice;
      if (mknod(path.c_str(), (character ? S_IFCHR : S_IFBLK) | 0644,
                character ? makedev(1, 3) : makedev(7, 0)) == 0)
        return true;
      if (errno == EPERM)
        *skip = "mknod is not permitted here (it takes root, and a container "
                "that allows it)";
      return false;
    }
    case Node::kFifo:
      return mkfifo(path.c_str(), 0644) == 0;
    case Node::kSocket:
      return BindSocket(path);
  }
  return false;
}
#endif

// In place replaces regular files only: a node named, or the one a link
// named points to, is neither read nor replaced, and stays the node it was.
TEST_P(NotRegularFileTest, IsNeitherReadNorReplacedInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "mknod, FIFOs and sockets are POSIX's; a device named on "
                  "Windows (NUL, CON) is no file on a disk, which the run "
                  "refuses when it is planned (status 2), before anything is "
                  "read or written";
#else
  const NodeCase& c = GetParam();
  const std::string node = Path("node");
  std::string skip;
  if (!MakeNode(c.node, node, &skip)) {
    if (!skip.empty())
      GTEST_SKIP() << skip;
    FAIL() << "cannot make " << node << ": " << strerror(errno);
  }
  std::string named = node;
  if (c.throughLink) {
    named = Path("link");
    fs::create_symlink("node", FsPath(named));
  }
  struct stat before;
  ASSERT_EQ(0, lstat(node.c_str(), &before));
  // A quelt that opened the FIFO to read it would wait for a writer.
  Ran ran = RunQuelt({"--in-place", named}, scratch_, "timeout -k 1 20 ");
  EXPECT_EQ(1, ran.status);
  EXPECT_EQ("Unable to open output file " + named + "\n", ran.out);
  EXPECT_EQ("quelt: " + named + ": not a regular file; not replaced\n"
            "quelt: 1 script: 1 failed\n",
            ran.err);
  struct stat after;
  ASSERT_EQ(0, lstat(node.c_str(), &after));
  EXPECT_EQ(before.st_mode & S_IFMT, after.st_mode & S_IFMT);
  EXPECT_EQ(before.st_dev, after.st_dev);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_rdev, after.st_rdev);
  if (c.throughLink) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(FsPath(named))));
    EXPECT_EQ("node", fs::read_symlink(FsPath(named)).string());
  }
  // Nothing was made beside it, not even a temporary file.
  EXPECT_EQ(c.throughLink ? 2u : 1u, PathsBelow(dir_).size());
#endif
}

const NodeCase kNodeCases[] = {
    {"CharacterDevice", Node::kCharDevice, false},
    {"BlockDevice", Node::kBlockDevice, false},
    {"Fifo", Node::kFifo, false},
    {"Socket", Node::kSocket, false},
    {"LinkToACharacterDevice", Node::kCharDevice, true},
    {"LinkToABlockDevice", Node::kBlockDevice, true},
    {"LinkToAFifo", Node::kFifo, true},
    {"LinkToASocket", Node::kSocket, true},
};
INSTANTIATE_TEST_SUITE_P(InPlace, NotRegularFileTest, testing::ValuesIn(kNodeCases),
                         [](const testing::TestParamInfo<NodeCase>& info) {
                           return std::string(info.param.name);
                         });

// Without /proc, a name in place is opened for reading by name again,
// and taken as the file it judged.
TEST_F(QueltTest, InPlaceWithoutProcConvertsTheFileJudged) {
#ifdef _WIN32
  GTEST_SKIP() << "/proc is Linux's";
#else
#ifdef QUELT_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime reads its options and the threads it "
                  "stops from /proc, and fails the run without it";
#endif
  const std::string withoutProc = "unshare -m sh -c 'umount -l /proc && exec \"$@\"' - ";
  if (Shell(dir_, withoutProc + "true 2>/dev/null") != 0)
    GTEST_SKIP() << "this machine lets the test unmount nothing (it takes root, "
                    "and a kernel and container that allow it)";
  MakeFiles(dir_, {{"a.txt", kGood}, {"b.txt", kGood}, {"link.txt", "->b.txt"}});
  Ran ran = RunQuelt({"--in-place", Path("a.txt"), Path("link.txt")}, scratch_,
                     withoutProc);
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_EQ(Converted(kGood), ReadFile(Path("a.txt")));
  EXPECT_EQ(Converted(kGood), ReadFile(Path("b.txt")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(FsPath(Path("link.txt")))));
#endif
}

std::vector<long> NumbersAfter(const std::string& log, const std::string& key);

#ifndef _WIN32
int Shell(const std::string& dir, const std::string& command);
#endif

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
  EXPECT_EQ(Native(Failure("Error parsing line 3 of faults.txt")), ran.out);
  EXPECT_TRUE(ReadFile(testdata + "faults.sarif") == ReadFile(Path("faults.sarif")))
      << ReadFile(Path("faults.sarif"));
}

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
}

TEST_F(QueltTest, ConvertsTheBundledExample) {
  Ran ran = RunQuelt({g_examples + "/old_style.txt", Path("out.txt")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.out;
  EXPECT_EQ(Native(ReadFile(g_examples + "/new_style.txt")),
            ReadFile(Path("out.txt")));
}

// Several MiB of script: the failures below come after many buffered writes
// of the fast path, not at the first one.
std::string LargeScript() {
  std::string script;
  for (int i = 0; script.size() < 6 * 1024 * 1024; ++i) {
    script += "# block " + std::to_string(i) + "\n";
    script += std::to_string(i % 50) +
              " SSL_GET /catalog/page.htm /cart.htm?id=" + std::to_string(i) +
              "\t/img/logo.jpg\n\n";
  }
  return script;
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
  EXPECT_EQ(Expand(kConverted, dir_), ran.out);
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

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--quelt=", 8) == 0)
      g_quelt = argv[i] + 8;
    else if (strncmp(argv[i], "--examples=", 11) == 0)
      g_examples = argv[i] + 11;
  }
  return RUN_ALL_TESTS();
}
