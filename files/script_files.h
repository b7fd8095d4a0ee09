// The two files of a run, behind the few calls the run needs.  Both are
// opened as binary streams: line ends are translated by quelt itself, the
// same way on every platform.

#ifndef QUELT_FILES_SCRIPT_FILES_H_
#define QUELT_FILES_SCRIPT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/identity.h"
#include "files/path.h"

#ifdef _WIN32
// Windows text streams: a Ctrl-Z ends the input, each LF is written as CR LF.
const bool kCtrlZEndsInput = true;
const bool kWriteCrLf = true;
#else
const bool kCtrlZEndsInput = false;
const bool kWriteCrLf = false;
#endif

struct InputFile {
  FILE* stream;
  FileIdentity identity;
};

struct OutputFile {
  FILE* stream;
};

// Each function that can fail answers 0, or the system's error number.

// Not a system error number: the file a name was found to be when the run
// was planned (a regular file), or was read as, is not what it names now.
const int kChangedDuringRun = 0x10001;
// Not a system error number either: a destination that holds something
// quelt did not write, which it leaves as it is.
const int kNotWrittenByQuelt = 0x10002;
// Nor this: in place, a name that is not a regular file (a device, a FIFO,
// a socket), which is neither read nor replaced.  (0x10003 is
// files/destination.h's kNotCurrent.)
const int kNotRegularFile = 0x10004;

// `identity.isRegular` tells a regular file, which can be read on after a fault.
// A folder is EISDIR, on Windows as when POSIX reads one.
int OpenInputFile(const PathChar* path, InputFile* file);
void CloseInputFile(InputFile* file);
// A ReadFunction over an InputFile.
size_t ReadInputFile(void* file, char* data, size_t size, int* error);

// Why an output that opened is not written.
enum class OutputRefusal {
  kNone,
  kInput,           // the same file as the input
  kMaybeInput,      // through an overlay: likely the input, and not told apart
  kStandardOutput,  // the regular file that standard output writes to
  kStandardError,
  kInputOfRun,  // a suite's destination that is one of its inputs
};

// The pipe form's two streams.  Standard input as a script, read as a file
// is, in binary on Windows; EBADF when it was closed (`closed`).
int OpenStandardInput(bool closed, InputFile* file);
// Standard output as the output, refused (`*refusal`, and 0) when it is the
// regular file that is the input (quelt -o - in.txt >>in.txt); written in
// binary on Windows, where quelt writes each CR itself.
int OpenStandardOutput(const InputFile& input, OutputFile* file,
                       OutputRefusal* refusal);

// Opens the output without emptying it, tells by the open file (never by
// the path again) whether it is the input or the file behind standard
// output or standard error, and only then empties it.  A refused output is
// closed untouched, `*refusal` says why, and the answer is 0.
int OpenOutputFile(const PathChar* path, const InputFile& input,
                   OutputFile* file, OutputRefusal* refusal);
// A WriteFunction over an OutputFile.
int WriteOutputToFile(void* file, const char* data, size_t size);
// Fails when the last of the output could not be written, or, with
// `sync`, could not be flushed to the disk.
int CloseOutputFile(OutputFile* file, bool sync = false);

// Puts the null device, open for reading only, on each of the standard
// descriptors (0, 1, 2) that is closed, so that no file of the run takes
// its place and a message to it still fails.
// Answers whether standard input was closed: a script read from it then
// is no empty script, but one that cannot be read.
bool FillClosedStandardStreams();

// On one platform only: what the other units of files/ (the walk, opening
// a script, the destination halves) build on.
#ifdef _WIN32
// The identity of an open handle; `present` stays false for what is not a
// file on a disk (a pipe, a console).
FileIdentity IdentityOfHandle(void* handle);

// The errno value for a system error code, for messages that take their
// reason from strerror.
int ErrnoOfSystemError(unsigned long error);

// An OutputFile over a handle open for writing, which it then owns.
int OutputFromHandle(void* handle, OutputFile* file);
#else
struct stat;
// The identity that fstat or fstatat found (not whether it is on an
// overlay, which the file's own descriptor tells).
FileIdentity IdentityOfStat(const struct stat& info);

// An InputFile over a descriptor open for reading, which it then owns.
int InputFromDescriptor(int descriptor, InputFile* file);

// An OutputFile over a descriptor open for writing, which it then owns.
int OutputFromDescriptor(int descriptor, OutputFile* file);
#endif

#endif  // QUELT_FILES_SCRIPT_FILES_H_
