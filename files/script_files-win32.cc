// The Windows half of the two files: handles, whose volume serial number
// and file index tell files apart, and paths in UTF-16 made verbatim.

#include "files/script_files.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files/platform-win32.h"
#include "files/script_files_internal.h"

namespace {

// The errno value for the system's error of the last call.
int ErrorOfLastCall() {
  return ErrnoOfSystemError(GetLastError());
}

bool IsStandardStream(DWORD which, const FileIdentity& file) {
  return SameRegularFile(IdentityOfHandle(GetStdHandle(which)), file);
}

FILE* OpenFile(const wchar_t* path, const wchar_t* mode) {
  return _wfopen(path, mode);
}

}  // namespace

int ErrnoOfSystemError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

// The inode number of stat is always 0 on Windows; the file index of the
// handle is what tells files apart there.
FileIdentity IdentityOfHandle(void* handle) {
  FileIdentity identity = UnknownIdentity();
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info))
    return identity;
  identity.isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.present = true;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = static_cast<int64_t>(
      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // In units of 100 ns, from 1601: only ever compared with another.
  identity.modifiedNs = static_cast<int64_t>(
      ((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
       info.ftLastWriteTime.dwLowDateTime) * 100);
  identity.isRegular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return identity;
}

FileIdentity IdentityOfPath(const wchar_t* path, Links links) {
  FileIdentity identity = UnknownIdentity();
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    identity.error = ErrorOfLastCall();
    return identity;
  }
  // No access asked for: this opens without touching the file, even when
  // another program has it open.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (links == Links::kKeep)
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, flags, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    identity = IdentityOfHandle(handle);
    CloseHandle(handle);
  } else {
    identity.error = ErrorOfLastCall();
  }
  // What the attributes tell, even of what could not be opened.
  identity.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.isLink = links == Links::kKeep &&
                    (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return identity;
}

FileIdentity IdentityOfStandardOutput() {
  return IdentityOfHandle(GetStdHandle(STD_OUTPUT_HANDLE));
}

FileIdentity IdentityOfStandardError() {
  return IdentityOfHandle(GetStdHandle(STD_ERROR_HANDLE));
}

FileIdentity IdentityOfStandardInput() {
  return IdentityOfHandle(GetStdHandle(STD_INPUT_HANDLE));
}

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
  if (out.isRegular && !SetEndOfFile(handle)) {
    int error = ErrorOfLastCall();
    CloseHandle(handle);
    return error;
  }
  return OutputFromHandle(handle, file);
}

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
  if (input.identity.isRegular && SameFile(IdentityOfStandardOutput(), input.identity)) {
    *refusal = OutputRefusal::kInput;
    return 0;
  }
  HANDLE handle;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE),
                       GetCurrentProcess(), &handle, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return ErrnoOfSystemError(GetLastError());
  return OutputFromHandle(handle, file);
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

bool FillClosedStandardStreams() {
  bool inputClosed = false;
  const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  FILE* streams[] = {stdin, stdout, stderr};
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = GetStdHandle(kinds[i]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
      continue;
    inputClosed = inputClosed || i == 0;
    if (_wfreopen(L"NUL", L"r", streams[i]) == nullptr)
      continue;
    int descriptor = _fileno(streams[i]);
    if (descriptor >= 0 && descriptor != i)
      _dup2(descriptor, i);
  }
  return inputClosed;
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
