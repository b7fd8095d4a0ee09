// The harness of the end-to-end tests: the built quelt, run through the
// shell in a fresh scratch folder, and the files it reads and writes there.
// Paths are UTF-8 on every platform; on Windows the system gets them as
// UTF-16, never through the ANSI code page.

#ifndef QUELT_TESTING_QUELT_RUNNER_H_
#define QUELT_TESTING_QUELT_RUNNER_H_

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
const bool kWindows = true;
const char kNullDevice[] = "NUL";
#else
const bool kWindows = false;
const char kNullDevice[] = "/dev/null";
#endif

// The program under test and the example scripts; --quelt=PATH and
// --examples=PATH override them.
extern std::string g_quelt;
extern std::string g_examples;

std::string Replace(const std::string& text, const std::string& from,
                    const std::string& to);

// Text as the platform's text streams write it: CR LF on Windows.
std::string Native(const std::string& text);

std::filesystem::path FsPath(const std::string& path);
// The path as the file system names it: on Windows behind \\?\, so that a
// file CON.txt is a file, not the console, and a folder "sub." keeps its
// dot.  A path that is not absolute, or that goes through "." or "..",
// stays as it is.
std::filesystem::path SystemPath(const std::string& path);
// Every path below `folder`, "sub." folders too.
std::vector<std::filesystem::path> PathsBelow(const std::string& folder);
bool Exists(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A file or folder that a test makes below its folder before the run.
// {path, bytes} is a file that holds the bytes; the functions below make
// the others.
struct Made {
  enum Kind { kFile, kFolder, kSymlink, kHardLink, kFifo, kLargeScript };
  Made(std::string path, std::string bytes)
      : path(std::move(path)), kind(kFile), text(std::move(bytes)) {}
  Made(std::string path, Kind kind, std::string text)
      : path(std::move(path)), kind(kind), text(std::move(text)) {}
  std::string path;
  Kind kind;
  std::string text;  // a file's bytes, or what a link points to
};
Made Folder(const std::string& path);
// A symbolic link to `target`, as the link holds it.
Made Symlink(const std::string& path, const std::string& target);
// A second name for the file made at `existing`, below the test's folder.
Made HardLink(const std::string& path, const std::string& existing);
// A FIFO, POSIX only.
Made Fifo(const std::string& path);
// A file that holds LargeScript().
Made LargeScriptAt(const std::string& path);
void MakeFiles(const std::string& dir, const std::vector<Made>& files);

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// A word for the shell: single quotes on POSIX, double quotes on Windows.
std::string Quote(const std::string& text);

// Runs quelt through the shell, its standard output and standard error
// into files of `scratch`; `prefix` goes before the command (a ulimit,
// say); `input`, when given, is the file standard input reads.
Ran RunQuelt(const std::vector<std::string>& args, const std::string& scratch,
             const std::string& prefix = "", const std::string& input = "");

// A fresh folder for the files of one case, and one around it for what the
// test itself keeps.
class QueltTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string scratch_;
  std::string dir_;
};

enum Platforms { kBoth, kPosixOnly, kWindowsOnly };
bool RunsHere(Platforms platforms);

// {dir} in a case's text is the case's folder; {wdir} the same with
// backslashes, as a Windows path with the \\?\ prefix must have it; {null}
// the null device.
std::string Expand(const std::string& text, const std::string& dir);

// The system's words for an error, in what a test expects quelt to say:
// these on Linux; Windows words many otherwise, and there any words on
// their line stand for them.
std::string SystemsWords(const std::string& onLinux);
// Whether `said` is all of `expected`, the system's words apart.
testing::AssertionResult SaysExactly(const std::string& expected,
                                     const std::string& said);

#ifndef _WIN32
// Runs `command` with sh, in `dir`; answers its exit status.
int Shell(const std::string& dir, const std::string& command);

// Mounts what `mount` names on `target` (a folder of the case), or answers
// false; unmounted at the end of the test, before the folders are removed.
class Mounts {
 public:
  bool Mount(const std::string& options, const std::string& target);
  ~Mounts();

 private:
  std::vector<std::string> targets_;
};

extern const char kNoMount[];

// Many scripts of a few hundred KiB each, for faults in the middle of a
// suite.
void MakeSuite(const std::string& folder, int scripts);
// Every output below `out` is whole, the conversion that `out`/../whole.txt
// holds, and no temporary file is left.
void ExpectOnlyWholeOutputs(const std::string& out);
#endif

#endif  // QUELT_TESTING_QUELT_RUNNER_H_
