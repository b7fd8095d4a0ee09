// The harness of the end-to-end tests: running quelt, its scratch folders,
// and the files, links and FIFOs of a case.

#include "testing/quelt_runner.h"

#ifdef _WIN32
// GoogleTest, by way of the harness's header, may have defined them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "testing/quelt_texts.h"

namespace fs = std::filesystem;

// Builds a case's files in a scratch folder, runs the program under test on them through the
// shell, and reads back its exit status and what it wrote. SetUp makes the folders, MakeFiles
// fills one from a list of Made, RunQuelt captures both streams in files and returns them as a
// Ran, and TearDown removes the whole tree. SaysExactly compares a message with the expected text,
// letting the marked system's words vary on Windows.
std::string g_quelt = QUELT_BINARY;
std::string g_examples = QUELT_SOURCE_DIR "/examples";

namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& text) {
  return fs::u8path(text).wstring();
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
    // A folder goes in before what it holds, the order that lets RemoveTree walk the list
    // backwards.
    paths->push_back(fs::path(folder + L"\\" + name));
    // A link or junction to a folder is listed but not entered: RemoveTree would otherwise delete
    // what lies behind it, and a link to a parent would lead round in circles.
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
  // Failures above go unrecorded, since an entry that stays keeps the root from being empty and
  // makes this last call fail.
  return RemoveDirectoryW(root.c_str()) != 0;
}
#endif

}  // namespace

// `from` must not be empty: an empty match would never move the search forward.
std::string Replace(const std::string& text, const std::string& from,
                    const std::string& to) {
  // Built anew, not replaced in place: a conversion of several MiB has a
  // line end to replace every few dozen bytes.
  std::string replaced;
  size_t done = 0;
  // The search goes on behind the match in `text`, so inserted text is never matched again:
  // replacing "\n" by "\r\n" ends.
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, done)) {
    replaced.append(text, done, at - done).append(to);
    done = at + from.size();
  }
  return replaced.append(text, done, std::string::npos);
}

std::string Native(const std::string& text) {
  return kWindows ? Replace(text, "\n", "\r\n") : text;
}

fs::path FsPath(const std::string& path) {
  return fs::u8path(path);
}

#ifdef _WIN32
fs::path SystemPath(const std::string& path) {
  std::wstring wide;
  for (wchar_t c : Wide(path)) {
    if (c == L'/')
      c = L'\\';
    if (c != L'\\' || wide.empty() || wide.back() != L'\\')
      wide += c;
  }
  // The added separators let one search find "." and ".." as whole parts at the end too: C:\a\..
  // is found, C:\sub. is not.
  const std::wstring parts = L"\\" + wide + L"\\";
  if (wide.size() < 3 || wide[1] != L':' || wide[2] != L'\\' ||
      parts.find(L"\\.\\") != std::wstring::npos ||
      parts.find(L"\\..\\") != std::wstring::npos)
    return FsPath(path);
  return fs::path(L"\\\\?\\" + wide);
}
#else
fs::path SystemPath(const std::string& path) {
  return FsPath(path);
}
#endif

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

// A file that cannot be opened reads as an empty string, as an empty file does; Exists tells them
// apart.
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

Made Folder(const std::string& path) {
  return Made(path, Made::kFolder, "");
}

Made Symlink(const std::string& path, const std::string& target) {
  return Made(path, Made::kSymlink, target);
}

Made HardLink(const std::string& path, const std::string& existing) {
  return Made(path, Made::kHardLink, existing);
}

Made Fifo(const std::string& path) {
  return Made(path, Made::kFifo, "");
}

// The text stays empty: MakeFiles generates the bytes when it writes the file, so a table of cases
// does not hold several MiB.
Made LargeScriptAt(const std::string& path) {
  return Made(path, Made::kLargeScript, "");
}

// Works in list order, so a hard link must come after the file it names.
void MakeFiles(const std::string& dir, const std::vector<Made>& files) {
  for (const Made& made : files) {
    const std::string path = dir + "/" + made.path;
    if (made.kind == Made::kFolder) {
      fs::create_directories(SystemPath(path));
      continue;
    }
    fs::create_directories(SystemPath(path).parent_path());
    switch (made.kind) {
      case Made::kSymlink:
        // The target goes in as given, without `dir`: a relative one is resolved from the link's
        // own folder, and it need not exist.
        fs::create_symlink(FsPath(made.text), FsPath(path));
        break;
      case Made::kHardLink:
        fs::create_hard_link(SystemPath(dir + "/" + made.text), SystemPath(path));
        break;
      case Made::kFifo:
#ifndef _WIN32
        mkfifo(path.c_str(), 0644);
#endif
        break;
      case Made::kLargeScript:
        WriteFile(path, LargeScript());
        break;
      default:
        WriteFile(path, made.text);
        break;
    }
  }
}

// On Windows as a program's arguments are parsed from its command line:
// backslashes are doubled before a quote, the closing one too, so that a
// pattern such as checkout\ ends where it ends.
std::string Quote(const std::string& text) {
  if (!kWindows)
    return "'" + text + "'";
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote comes out as 2 * 1 + 1 = 3, a literal backslash and an escape
    // for the quote; before another character it stays one.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// `prefix` goes in unquoted, so it can hold shell syntax and must bring its own separator before
// the program. Runs that share a `scratch` overwrite each other's captured streams.
Ran RunQuelt(const std::vector<std::string>& args, const std::string& scratch,
             const std::string& prefix, const std::string& input) {
  std::string command = prefix + Quote(g_quelt);
  for (const std::string& arg : args)
    command += " " + Quote(arg);
  const std::string stdoutPath = scratch + "/stdout";
  const std::string stderrPath = scratch + "/stderr";
  if (!input.empty())
    command += " <" + Quote(input);
  command += " >" + Quote(stdoutPath) + " 2>" + Quote(stderrPath);
  Ran ran;
#ifdef _WIN32
  // cmd.exe drops the first and the last quote of the whole line.
  ran.status = _wsystem(Wide("\"" + command + "\"").c_str());
#else
  int raw = system(command.c_str());
  // A shell that waits for the program reports signal 9 as status 137 itself; one that has
  // replaced itself with the program dies of the signal, and 128 + 9 gives the same.
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
  ran.out = ReadFile(stdoutPath);
  ran.err = ReadFile(stderrPath);
  return ran;
}

// A fresh folder for the files of one case, and one around it for what the

void QueltTest::SetUp() {
  std::random_device random;
  for (int attempt = 0; attempt < 100 && scratch_.empty(); ++attempt) {
    fs::path name = fs::temp_directory_path() /
                    ("quelt-test-" + std::to_string(random()));
    if (fs::create_directory(name))
      scratch_ = name.string();
  }
  // Leaves SetUp here on failure; with an empty scratch_ the next line would name /work at the
  // root.
  ASSERT_FALSE(scratch_.empty());
  dir_ = scratch_ + "/work";
  fs::create_directory(dir_);
}

void QueltTest::TearDown() {
#ifdef _WIN32
  EXPECT_TRUE(RemoveTree(scratch_)) << scratch_;
#else
  std::error_code error;
  fs::remove_all(scratch_, error);
  EXPECT_FALSE(error) << error.message();
#endif
}

namespace {

// Around the system's words, bytes that quelt never writes raw.
const char kWordsStart = '\x1E';
const char kWordsEnd = '\x1F';

// Whether `said` from `at` on is `expected` from `from` on, where each
// SystemsWords there stands for any words on one line.
bool Matches(const std::string& expected, size_t from, const std::string& said,
             size_t at) {
  const size_t start = expected.find(kWordsStart, from);
  const std::string literal = expected.substr(from, start - from);
  if (said.compare(at, literal.size(), literal) != 0)
    return false;
  at += literal.size();
  if (start == std::string::npos)
    return at == said.size();
  const size_t after = expected.find(kWordsEnd, start) + 1;
  if (at == said.size() || said[at] == '\n')
    return false;
  // Tries the shortest words first and lengthens them until the rest fits. For "a: ", words and a
  // line end against "a: No\n", `at` is 3: end 4 leaves "o\n", which fails, and end 5 leaves "\n",
  // which matches.
  for (size_t end = at + 1; end <= said.size(); ++end) {
    if (Matches(expected, after, said, end))
      return true;
    if (end == said.size() || said[end] == '\n')
      break;
  }
  return false;
}

}  // namespace

std::string SystemsWords(const std::string& onLinux) {
  return kWordsStart + onLinux + kWordsEnd;
}

testing::AssertionResult SaysExactly(const std::string& expected,
                                     const std::string& said) {
  // The Linux words stay and only the marks go: Linux must match this byte for byte, and a failure
  // prints it on either platform.
  std::string plain = expected;
  plain.erase(std::remove(plain.begin(), plain.end(), kWordsStart), plain.end());
  plain.erase(std::remove(plain.begin(), plain.end(), kWordsEnd), plain.end());
  if (kWindows ? Matches(expected, 0, said, 0) : plain == said)
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "said:\n" << said << "\nexpected"
         << (kWindows ? ", the system's words apart" : "") << ":\n" << plain;
}

bool RunsHere(Platforms platforms) {
  return platforms == kBoth || (platforms == kWindowsOnly) == kWindows;
}

#ifndef _WIN32
int Shell(const std::string& dir, const std::string& command) {
  // A folder that cannot be entered ends the shell with 99, so that `command` never runs
  // elsewhere.
  int raw = system(("cd " + Quote(dir) + " || exit 99; " + command).c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

bool Mounts::Mount(const std::string& options, const std::string& target) {
  if (system(("mount " + options + " " + Quote(target) + " 2>/dev/null").c_str()) !=
      0)
    return false;
  targets_.push_back(target);
  return true;
}

Mounts::~Mounts() {
  // The latest first, since a later mount may sit on or below an earlier one and keep it busy.
  for (auto target = targets_.rbegin(); target != targets_.rend(); ++target)
    EXPECT_EQ(0, system(("umount " + Quote(*target)).c_str()));
}

const char kNoMount[] =
    "this machine lets the test mount nothing (it takes root, and a kernel "
    "and container that allow it)";

void MakeSuite(const std::string& folder, int scripts) {
  fs::create_directories(FsPath(folder));
  std::string script;
  for (int i = 0; script.size() < 200 * 1024; ++i)
    script += std::to_string(i % 9) + " SSL_GET /page" + std::to_string(i) + ".htm\n";
  // Counting from 1000 keeps the names equally long, so for up to 9000 scripts they sort in the
  // order they are made.
  for (int i = 0; i < scripts; ++i)
    WriteFile(folder + "/s" + std::to_string(1000 + i) + ".txt", script);
}

void ExpectOnlyWholeOutputs(const std::string& out) {
  const std::string whole = ReadFile(out + "/../whole.txt");
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(out))) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(0u, name.find(".quelt-")) << "a temporary file is left: " << name;
    if (entry.is_regular_file()) {
      // Compared inside EXPECT_TRUE, so a mismatch does not print both files in full.
      EXPECT_TRUE(ReadFile(entry.path().string()) == whole)
          << entry.path() << " is not whole";
    }
  }
}
#endif

namespace {

// The blocks of LargeScript() and, when `converted` is given, their
// conversion: one transaction per URL, each blank line doubled.
std::string LargeScriptAndConversion(std::string* converted) {
  std::string script;
  for (int i = 0; script.size() < 6 * 1024 * 1024; ++i) {
    const std::string comment = "# block " + std::to_string(i) + "\n";
    const std::string classId = std::to_string(i % 50);
    const std::string cart = "/cart.htm?id=" + std::to_string(i);
    script += comment + classId + " SSL_GET /catalog/page.htm " + cart +
              "\t/img/logo.jpg\n\n";
    if (converted != nullptr) {
      *converted += comment;
      // The order of the URLs is that of the script line. Block 52 has class 2 and becomes three
      // transactions with SSL, for /catalog/page.htm, /cart.htm?id=52 and /img/logo.jpg.
      for (const std::string& url : {std::string("/catalog/page.htm"), cart,
                                     std::string("/img/logo.jpg")})
        *converted += ExpectedBlock(classId, url, true);
      *converted += "\n\n";
    }
  }
  return script;
}

}  // namespace

std::string LargeScript() {
  return LargeScriptAndConversion(nullptr);
}

std::string LargeScriptConverted() {
  std::string converted = kHeader;
  LargeScriptAndConversion(&converted);
  return converted;
}

// With `dir` C:/t/work, {wdir} becomes C:\t\work and {dir} becomes C:/t/work.
std::string Expand(const std::string& text, const std::string& dir) {
  return Replace(Replace(Replace(text, "{wdir}", Replace(dir, "/", "\\")),
                         "{dir}", dir),
                 "{null}", kNullDevice);
}
