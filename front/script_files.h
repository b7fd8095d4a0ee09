// The two files of a run, behind the few calls the run needs.  Both are
// opened as binary streams: line ends are translated by quelt itself, the
// same way on every platform.

#ifndef QUELT_FRONT_SCRIPT_FILES_H_
#define QUELT_FRONT_SCRIPT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
// Windows text streams: a Ctrl-Z ends the input, each LF is written as CR LF.
const bool kCtrlZEndsInput = true;
const bool kWriteCrLf = true;
#else
const bool kCtrlZEndsInput = false;
const bool kWriteCrLf = false;
#endif

// A path as the system takes it: UTF-16 on Windows, so that no name goes
// through the ANSI code page, and bytes elsewhere.
#ifdef _WIN32
typedef wchar_t PathChar;
#else
typedef char PathChar;
#endif

// The path as messages show it: UTF-8.
std::string DisplayPath(const PathChar* path);

// What tells one file from another whatever the path that names it: device
// and inode, or on Windows volume serial number and file index.  Size and
// modification time tell the same file seen through an overlay mount, which
// shows it on a device of its own.
struct FileIdentity {
  uint64_t volume;
  uint64_t index;
  int64_t size;
  int64_t modifiedNs;
  bool known;
};

struct InputFile {
  FILE* stream;
  FileIdentity identity;
};

struct OutputFile {
  FILE* stream;
};

// Each function that can fail answers 0, or the system's error number.

// `identity.known` tells a regular file, which can be read on after a fault.
int OpenInputFile(const PathChar* path, InputFile* file);
void CloseInputFile(InputFile* file);
// A ReadFunction over an InputFile.
size_t ReadInputFile(void* file, char* data, size_t size, int* error);

// True when `path` names an existing regular file that is `input` itself, so
// that opening it for writing would empty the input: the same device and
// inode, or on Linux the same inode, size and modification time on another
// device (an overlay's merged and lower paths of one file).
bool NamesFile(const PathChar* path, const InputFile& input);

// Creates the file, or empties it if it exists.
int OpenOutputFile(const PathChar* path, OutputFile* file);
// A WriteFunction over an OutputFile.
int WriteOutputToFile(void* file, const char* data, size_t size);
// Fails when the last of the output could not be written.
int CloseOutputFile(OutputFile* file);

#endif  // QUELT_FRONT_SCRIPT_FILES_H_
