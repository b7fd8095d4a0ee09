// The outputs of the two-argument form and of the pipe form, by what they
// are: a fast sink takes more of a run's workers, a regular file or a disk
// as many as one stream of writes into the page cache keeps busy.

#include "files/script_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "files/standard_streams.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

enum class Node { kNewFile, kFileWithText, kFifo, kNullDevice };

struct SinkCase {
  const char* name;
  Node node;
  bool standardOutput;  // opened as the pipe form's standard output
  bool fast;
};

const SinkCase kSinkCases[] = {
    {"NewFile", Node::kNewFile, false, false},
    {"FileWithText", Node::kFileWithText, false, false},
    {"FileAsStandardOutput", Node::kFileWithText, true, false},
    {"Fifo", Node::kFifo, false, true},
    {"FifoAsStandardOutput", Node::kFifo, true, true},
    {"NullDevice", Node::kNullDevice, false, true},
    {"NullDeviceAsStandardOutput", Node::kNullDevice, true, true},
};

class FastSinkTest : public testing::TestWithParam<SinkCase> {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path name = fs::temp_directory_path() /
                            ("quelt-sink-" + std::to_string(random()));
      if (fs::create_directory(name))
        dir_ = name;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    CloseReader();
    std::error_code error;
    fs::remove_all(dir_, error);
    EXPECT_FALSE(error) << error.message();
  }

  // Makes the node the output is; false, with why in `*skip`, where this
  // machine cannot have it.  The null device is one of the test's own,
  // never the machine's.
  bool Make(Node node, PathString* path, std::string* skip);
  // The script the output is checked against.
  int OpenInput(InputFile* input) {
    std::ofstream(dir_ / "in.txt", std::ios::binary) << "1 GET /\n";
    return OpenInputFile((dir_ / "in.txt").native().c_str(), input);
  }
  // Opens the output at `path` as the case says.
  int Open(const PathString& path, bool standardOutput, OutputFile* file);
  void CloseReader();

  fs::path dir_;
#ifdef _WIN32
  HANDLE reader_ = INVALID_HANDLE_VALUE;  // the server end of the pipe
#else
  int reader_ = -1;  // so that opening the FIFO for writing does not wait
#endif
};

#ifdef _WIN32

bool FastSinkTest::Make(Node node, PathString* path, std::string* skip) {
  switch (node) {
    case Node::kNewFile:
      *path = (dir_ / "out.txt").native();
      return true;
    case Node::kFileWithText: {
      *path = (dir_ / "out.txt").native();
      FILE* file = _wfopen(path->c_str(), L"wb");
      const bool written = file != nullptr && fputs("text\n", file) >= 0;
      return file != nullptr && fclose(file) == 0 && written;
    }
    case Node::kFifo:
      *path = L"\\\\.\\pipe\\" + dir_.filename().native();
      reader_ = CreateNamedPipeW(path->c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE,
                                 1, 4096, 4096, 0, nullptr);
      return reader_ != INVALID_HANDLE_VALUE;
    case Node::kNullDevice:
      *skip = "NUL is the machine's own device, which the tests leave alone";
      return false;
  }
  return false;
}

int FastSinkTest::Open(const PathString& path, bool standardOutput,
                       OutputFile* file) {
  InputFile input;
  const int opened = OpenInput(&input);
  if (opened != 0)
    return opened;
  OutputRefusal refusal;
  if (!standardOutput) {
    const int error = OpenOutputFile(path.c_str(), input, file, &refusal);
    CloseInputFile(&input);
    return error;
  }
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return EACCES;
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, handle);
  const int error = OpenStandardOutput(input, file, &refusal);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(handle);
  CloseInputFile(&input);
  return error;
}

void FastSinkTest::CloseReader() {
  if (reader_ != INVALID_HANDLE_VALUE)
    CloseHandle(reader_);
  reader_ = INVALID_HANDLE_VALUE;
}

#else

bool FastSinkTest::Make(Node node, PathString* path, std::string* skip) {
  *path = (dir_ / "out.txt").native();
  switch (node) {
    case Node::kNewFile:
      return true;
    case Node::kFileWithText: {
      FILE* file = fopen(path->c_str(), "wb");
      const bool written = file != nullptr && fputs("text\n", file) >= 0;
      return file != nullptr && fclose(file) == 0 && written;
    }
    case Node::kFifo:
      if (mkfifo(path->c_str(), 0600) != 0)
        return false;
      reader_ = open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      return reader_ >= 0;
    case Node::kNullDevice:
      if (mknod(path->c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        return true;
      if (errno == EPERM)
        *skip = "mknod is not permitted here (it takes root, and a container "
                "that allows it)";
      return false;
  }
  return false;
}

int FastSinkTest::Open(const PathString& path, bool standardOutput,
                       OutputFile* file) {
  InputFile input;
  const int opened = OpenInput(&input);
  if (opened != 0)
    return opened;
  OutputRefusal refusal;
  if (!standardOutput) {
    const int error = OpenOutputFile(path.c_str(), input, file, &refusal);
    CloseInputFile(&input);
    return error;
  }
  const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0)
    return errno;
  // Nothing is printed while standard output is the node.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(descriptor, STDOUT_FILENO);
  close(descriptor);
  const int error = OpenStandardOutput(input, file, &refusal);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  CloseInputFile(&input);
  return error;
}

void FastSinkTest::CloseReader() {
  if (reader_ >= 0)
    close(reader_);
  reader_ = -1;
}

#endif

// Told by the open output, once, whichever way it was opened.
TEST_P(FastSinkTest, TellsAFastSinkByTheOpenOutput) {
  const SinkCase& c = GetParam();
  PathString path;
  std::string skip;
  if (!Make(c.node, &path, &skip)) {
    if (!skip.empty())
      GTEST_SKIP() << skip;
    FAIL() << "the output could not be made";
  }
  OutputFile file = {nullptr};
  file.fastSink = !c.fast;
  ASSERT_EQ(0, Open(path, c.standardOutput, &file));
  ASSERT_NE(nullptr, file.stream);
  EXPECT_EQ(c.fast, file.fastSink);
  EXPECT_EQ(0, CloseOutputFile(&file));
}

INSTANTIATE_TEST_SUITE_P(Outputs, FastSinkTest, testing::ValuesIn(kSinkCases),
                         [](const testing::TestParamInfo<SinkCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
