// The two files of a run, behind the few calls the run needs.  Both are
// opened as binary streams: line ends are translated by quelt itself, the
// same way on every platform.

#ifndef QUELT_FILES_SCRIPT_FILES_H_
#define QUELT_FILES_SCRIPT_FILES_H_

#include <cstddef>
#include <cstdio>

#include "files/errors.h"
#include "files/identity.h"
#include "files/path.h"

#ifdef _WIN32
// Windows text streams: a Ctrl-Z ends the input, each LF is written as CR
// LF.  The line end is the run's (--eol); this one is --eol native.
const bool kCtrlZEndsInput = true;
const bool kNativeCrLf = true;
#else
const bool kCtrlZEndsInput = false;
const bool kNativeCrLf = false;
#endif

struct InputFile {
  FILE* stream;
  FileIdentity identity;
};

struct OutputFile {
  FILE* stream;
  bool crlf = kNativeCrLf;  // each LF is written as CR LF (--eol)
  // It takes what is written as fast as it comes: a character device (the
  // null device, a terminal), a pipe or a socket.  Not a regular file or
  // a disk, where one stream of writes into the page cache sets the pace.
  bool fastSink = false;
};

// Each function that can fail answers 0, or the system's error number.

// `identity.isRegular` tells a regular file, which can be read on after a fault.
// A folder is EISDIR, on Windows as when POSIX reads one.
int OpenInputFile(const PathChar* path, InputFile* file);
void CloseInputFile(InputFile* file);
// A ReadFunction over an InputFile.
size_t ReadInputFile(void* file, char* data, size_t size, int* error);

// Opens the output without emptying it, tells by the open file (never by
// the path again) whether it is the input or the file behind standard
// output or standard error, and only then empties it; whether it is a
// fast sink it tells by the open file too.  A refused output is
// closed untouched, `*refusal` says why, and the answer is 0.
int OpenOutputFile(const PathChar* path, const InputFile& input,
                   OutputFile* file, OutputRefusal* refusal);
// A WriteFunction over an OutputFile.
int WriteOutputToFile(void* file, const char* data, size_t size);
// Writes `data`, with `crlf` each LF as CR LF.
int WriteLines(FILE* stream, const char* data, size_t size, bool crlf);
// Fails when the last of the output could not be written, or, with
// `sync`, could not be flushed to the disk.
int CloseOutputFile(OutputFile* file, bool sync = false);

#endif  // QUELT_FILES_SCRIPT_FILES_H_
