// The Windows half of the two files: handles, opened by paths in UTF-16.

#include "files/script_files.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files/errors.h"
#include "files/platform-win32.h"
#include "files/script_files_internal.h"

namespace {

bool IsStandardStream(DWORD which, const FileIdentity& file) {
  return SameRegularFile(IdentityOfHandle(GetStdHandle(which)), file);
}

FILE* OpenFile(const wchar_t* path, const wchar_t* mode) {
  return _wfopen(path, mode);
}

}  // namespace

size_t ReadInputFile(void* context, char* data, size_t size, int* error) {
  FILE* stream = static_cast<InputFile*>(context)->stream;
  errno = 0;
  size_t count = fread(data, 1, size, stream);
  if (count == 0 && ferror(stream))
    *error = LastError();
  return count;
}

int WriteBytes(FILE* stream, const char* data, size_t size) {
  errno = 0;
  if (size == 0 || fwrite(data, 1, size, stream) == size)
    return 0;
  return LastError();
}

int OpenInputFile(const PathChar* path, InputFile* file) {
  errno = 0;
  file->stream = OpenFile(path, L"rb");
  if (file->stream == nullptr) {
    // Windows refuses to open a folder as a file ("Permission denied");
    // POSIX opens it and fails to read it.  Both say what it is.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return EISDIR;
    return LastError();
  }
  // The reader has a block of its own; a stream buffer would only copy twice.
  setvbuf(file->stream, nullptr, _IONBF, 0);
  file->identity = IdentityOfHandle(
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file->stream))));
  return 0;
}

int OpenOutputFile(const wchar_t* path, const InputFile& input,
                   OutputFile* file, OutputRefusal* refusal) {
  *refusal = OutputRefusal::kNone;
  file->stream = nullptr;
  // OPEN_ALWAYS: created when missing, and otherwise opened as it is.
  HANDLE handle = CreateFileW(path, GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return ErrorOfLastCall();
  FileIdentity out = IdentityOfHandle(handle);
  if (SameRegularFile(out, input.identity))
    *refusal = OutputRefusal::kInput;
  else if (IsStandardStream(STD_OUTPUT_HANDLE, out))
    *refusal = OutputRefusal::kStandardOutput;
  else if (IsStandardStream(STD_ERROR_HANDLE, out))
    *refusal = OutputRefusal::kStandardError;
  if (*refusal != OutputRefusal::kNone) {
    CloseHandle(handle);
    return 0;
  }
  file->fastSink = IsFastSink(handle);
  if (out.isRegular && !SetEndOfFile(handle)) {
    int error = ErrorOfLastCall();
    CloseHandle(handle);
    return error;
  }
  return OutputFromHandle(handle, file);
}

// A character device is NUL, a console or a port (COM, LPT); a pipe is
// also what a socket is taken as.
bool IsFastSink(void* handle) {
  const DWORD type = GetFileType(static_cast<HANDLE>(handle));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

int OutputFromHandle(void* handle, OutputFile* file) {
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return EMFILE;
  }
  errno = 0;
  file->stream = _fdopen(descriptor, "wb");
  if (file->stream == nullptr) {
    int error = LastError();
    _close(descriptor);
    return error;
  }
  // The run writes large blocks, translated a little at a time, which the
  // stream's buffer gathers again.
  setvbuf(file->stream, nullptr, _IOFBF, 64 * 1024);
  return 0;
}

int CloseOutputFile(OutputFile* file, bool sync) {
  errno = 0;
  int error = fflush(file->stream) == 0 && !ferror(file->stream) ? 0 : LastError();
  if (sync && error == 0) {
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(
            _get_osfhandle(_fileno(file->stream)))))
      error = ErrorOfLastCall();
  }
  errno = 0;
  if (fclose(file->stream) != 0 && error == 0)
    error = LastError();
  file->stream = nullptr;
  return error;
}
