/*
 * Creates an exclusively opened temporary file and wraps it twice: handle to descriptor,
 * descriptor to stream. Each wrapping that succeeds takes over ownership, so a failure closes only
 * the outermost layer reached.
 */
#include "files/scratch.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files/destination.h"
#include "files/errors.h"
#include "files/platform-win32.h"

int OpenScratchFile(FILE** stream) {
  *stream = nullptr;
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // Above MAX_PATH, length is the buffer size needed and folder holds no usable path.
  if (length == 0 || length > MAX_PATH)
    return length == 0 ? ErrorOfLastCall() : ENAMETOOLONG;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Starting at EEXIST lets the first attempt run; afterwards only a taken name brings another.
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST;
       ++attempt) {
    const PathString path = PathString(folder) + TemporaryName();
    handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                         nullptr);
    error = handle == INVALID_HANDLE_VALUE ? ErrorOfLastCall() : 0;
  }
  if (error != 0)
    return error;
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return EMFILE;
  }
  errno = 0;
  *stream = _fdopen(descriptor, "w+b");
  if (*stream == nullptr) {
    error = LastError();
    // Closes the handle too, so CloseHandle must not follow.
    _close(descriptor);
    return error;
  }
  return 0;
}
