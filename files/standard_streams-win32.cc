// The Windows half of the standard streams: duplicated handles, in binary.

#include "files/standard_streams.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files/errors.h"
#include "files/platform-win32.h"

// Gives the program its standard streams through duplicates of the process's handles, so closing a
// stream leaves the original handle open. FillClosedStandardStreams comes first, since its answer
// is the `closed` passed here. The identity recorded for the input is what OpenStandardOutput
// later compares with standard output.
int OpenStandardInput(bool closed, InputFile* file) {
  if (closed)
    return EBADF;
  HANDLE handle;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE),
                       GetCurrentProcess(), &handle, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return ErrnoOfSystemError(GetLastError());
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    // The descriptor takes over the handle only on success; until then the handle is closed here,
    // afterwards through _close alone.
    CloseHandle(handle);
    return EMFILE;
  }
  errno = 0;
  file->stream = _fdopen(descriptor, "rb");
  if (file->stream == nullptr) {
    int error = LastError();
    _close(descriptor);
    return error;
  }
  setvbuf(file->stream, nullptr, _IONBF, 0);
  file->identity = IdentityOfHandle(handle);
  return 0;
}

int OpenStandardOutput(const InputFile& input, OutputFile* file,
                       OutputRefusal* refusal) {
  *refusal = OutputRefusal::kNone;
  file->stream = nullptr;
  // Only a regular file is refused: one console serving as both input and output passes. On
  // refusal the stream stays null despite the 0, so callers must check `*refusal`.
  if (input.identity.isRegular && SameFile(IdentityOfStandardOutput(), input.identity)) {
    *refusal = OutputRefusal::kInput;
    return 0;
  }
  HANDLE handle;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE),
                       GetCurrentProcess(), &handle, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return ErrnoOfSystemError(GetLastError());
  file->fastSink = IsFastSink(handle);
  return OutputFromHandle(handle, file);
}

bool FillClosedStandardStreams() {
  bool inputClosed = false;
  const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  FILE* streams[] = {stdin, stdout, stderr};
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = GetStdHandle(kinds[i]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
      continue;
    // Noted before the reopening, so a failed one still reports the input closed.
    inputClosed = inputClosed || i == 0;
    if (_wfreopen(L"NUL", L"r", streams[i]) == nullptr)
      continue;
    int descriptor = _fileno(streams[i]);
    // If stderr reopens on descriptor 3, say, 3 is copied onto 2, while the stream itself keeps
    // using 3.
    if (descriptor >= 0 && descriptor != i)
      _dup2(descriptor, i);
  }
  return inputClosed;
}
