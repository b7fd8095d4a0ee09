#include "files/script_files.h"

#include <cerrno>
#include <cstring>

#include <memory>
#include <new>

#ifdef _WIN32
#include <cwchar>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#define PATH_TEXT(text) L##text
#else
#define PATH_TEXT(text) text
#endif

namespace {

FileIdentity UnknownIdentity() {
  FileIdentity identity;
  identity.volume = 0;
  identity.index = 0;
  identity.size = 0;
  identity.modifiedNs = 0;
  identity.known = false;
  identity.onOverlay = false;
  identity.present = false;
  identity.isFolder = false;
  identity.isLink = false;
  identity.error = 0;
  return identity;
}

// Only a regular file can be emptied by opening it.
bool SameRegularFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

#ifdef _WIN32

// The errno value for the system's error of the last call.
int ErrorOfLastCall() {
  return ErrnoOfSystemError(GetLastError());
}

bool IsStandardStream(DWORD which, const FileIdentity& file) {
  return SameRegularFile(IdentityOfHandle(GetStdHandle(which)), file);
}

#else

// What fstatfs answers for a file on an overlay mount.
const long kOverlayMagic = 0x794C7630;

}  // namespace

FileIdentity IdentityOfStat(const struct stat& info) {
  FileIdentity identity = UnknownIdentity();
  identity.present = true;
  identity.isFolder = S_ISDIR(info.st_mode);
  identity.isLink = S_ISLNK(info.st_mode);
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<int64_t>(info.st_size);
  identity.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        info.st_mtim.tv_nsec;
  // Only a regular file is emptied by opening it for writing.
  identity.known = S_ISREG(info.st_mode);
  return identity;
}

namespace {

FileIdentity IdentityOfDescriptor(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) != 0)
    return UnknownIdentity();
  FileIdentity identity = IdentityOfStat(info);
  struct statfs system;
  identity.onOverlay = fstatfs(descriptor, &system) == 0 &&
                       static_cast<long>(system.f_type) == kOverlayMagic;
  return identity;
}

// The first `size` bytes of `descriptor` from its start; false when they
// cannot be read.
bool ReadStart(int descriptor, char* data, size_t size, size_t* length) {
  *length = 0;
  while (*length < size) {
    ssize_t count = pread(descriptor, data + *length, size - *length,
                          static_cast<off_t>(*length));
    if (count < 0)
      return false;
    if (count == 0)
      break;
    *length += static_cast<size_t>(count);
  }
  return true;
}

// Whether the files hold the same first 64 KiB.  The output is opened for
// writing only (a FIFO opened for reading too would never see its reader
// go); its bytes are read through a second descriptor on the same open
// file, not through its path.  Where they cannot be read, they count as
// the same.
bool SameFirstBytes(int input, int output) {
  const size_t kCompared = 64 * 1024;
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[2 * kCompared]);
  if (bytes == nullptr)
    return true;
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", output);
  int reopened = open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (reopened < 0)
    return true;
  size_t inLength;
  size_t outLength;
  bool read = ReadStart(input, bytes.get(), kCompared, &inLength) &&
              ReadStart(reopened, bytes.get() + kCompared, kCompared, &outLength);
  close(reopened);
  if (!read)
    return true;
  return inLength == outLength &&
         memcmp(bytes.get(), bytes.get() + kCompared, inLength) == 0;
}

// An overlay shows a file of its lower folder on a device of its own, with
// an inode number that is the lower one's or, with xino=on, another.  Where
// one of two files on two devices is on an overlay, the same size, the same
// modification time to the nanosecond and the same first bytes mean that
// writing one may well empty the other.  Anywhere else, device and inode
// decide alone: a copy made with cp -p, a snapshot or a file on another
// tmpfs is another file.
bool MaybeSameFileThroughOverlay(const FileIdentity& in, int inDescriptor,
                                 const FileIdentity& out, int outDescriptor) {
  return in.known && out.known && in.volume != out.volume &&
         (in.onOverlay || out.onOverlay) && in.size == out.size &&
         in.modifiedNs == out.modifiedNs &&
         SameFirstBytes(inDescriptor, outDescriptor);
}

bool IsStandardStream(int descriptor, const FileIdentity& file) {
  return SameRegularFile(IdentityOfDescriptor(descriptor), file);
}

#endif

// errno of the failed call, and never 0 for a failure.
int LastError() {
  return errno != 0 ? errno : EIO;
}

int WriteBytes(FILE* stream, const char* data, size_t size) {
  errno = 0;
  if (size == 0 || fwrite(data, 1, size, stream) == size)
    return 0;
  return LastError();
}

// Each LF goes out as CR LF, as a Windows text stream writes it.
int WriteWithCrLf(FILE* stream, const char* data, size_t size) {
  char translated[4096];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof translated) {
      int error = WriteBytes(stream, translated, used);
      if (error != 0)
        return error;
      used = 0;
    }
    if (data[i] == '\n')
      translated[used++] = '\r';
    translated[used++] = data[i];
  }
  return WriteBytes(stream, translated, used);
}


#ifdef _WIN32

FILE* OpenFile(const wchar_t* path, const wchar_t* mode) {
  return _wfopen(path, mode);
}

#else

FILE* OpenFile(const char* path, const char* mode) {
  return fopen(path, mode);
}

#endif

}  // namespace

#ifdef _WIN32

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
  identity.known = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return identity;
}

namespace {

const wchar_t kVerbatimPrefix[] = L"\\\\?\\";
const wchar_t kDevicePrefix[] = L"\\\\.\\";

bool StartsWith(const PathString& text, const wchar_t* start) {
  return text.compare(0, wcslen(start), start) == 0;
}

}  // namespace

size_t VerbatimRootLength(const PathString& path) {
  if (!StartsWith(path, kVerbatimPrefix))
    return 0;
  size_t at = wcslen(kVerbatimPrefix);
  const int parts = path.compare(at, 4, L"UNC\\") == 0 ? 3 : 1;
  for (int i = 0; i < parts; ++i) {
    at = path.find(L'\\', at);
    if (at == PathString::npos)
      return path.size();
    ++at;
  }
  return at;
}

PathString VerbatimPath(const PathString& typed) {
  if (typed.empty() || StartsWith(typed, kVerbatimPrefix))
    return typed;
  const DWORD size = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
  if (size == 0)
    return typed;
  PathString full(size, L'\0');
  const DWORD length = GetFullPathNameW(typed.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size)
    return typed;
  full.resize(length);
  if (StartsWith(full, kDevicePrefix))
    return full;
  PathString verbatim;
  if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\')
    verbatim = PathString(kVerbatimPrefix) + L"UNC" + full.substr(1);
  else
    verbatim = kVerbatimPrefix + full;
  // A separator after the last name would make the names joined to it
  // start with an empty one, which no verbatim path may hold.
  const size_t root = VerbatimRootLength(verbatim);
  while (verbatim.size() > root && verbatim.back() == L'\\')
    verbatim.pop_back();
  return verbatim;
}

#endif

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.present && b.present && a.volume == b.volume && a.index == b.index;
}

bool IsOneOf(const FileIdentity& identity, const std::vector<FileIdentity>& files) {
  for (const FileIdentity& file : files) {
    if (SameFile(identity, file))
      return true;
  }
  return false;
}

#ifdef _WIN32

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

#else

FileIdentity IdentityOfPath(const char* path, Links links) {
  struct stat info;
  if ((links == Links::kFollow ? stat(path, &info) : lstat(path, &info)) != 0) {
    FileIdentity identity = UnknownIdentity();
    identity.error = LastError();
    return identity;
  }
  return IdentityOfStat(info);
}

FileIdentity IdentityOfStandardOutput() {
  return IdentityOfDescriptor(STDOUT_FILENO);
}

FileIdentity IdentityOfStandardError() {
  return IdentityOfDescriptor(STDERR_FILENO);
}

#endif

std::string DisplayPath(const PathChar* path) {
#ifdef _WIN32
  // A lone surrogate, which a Windows name may hold, shows as U+FFFD.
  int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1)
    return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, -1, &text[0], size, nullptr, nullptr);
  text.resize(static_cast<size_t>(size - 1));
  return text;
#else
  return path;
#endif
}

int OpenInputFile(const PathChar* path, InputFile* file) {
  errno = 0;
  file->stream = OpenFile(path, PATH_TEXT("rb"));
  if (file->stream == nullptr) {
#ifdef _WIN32
    // Windows refuses to open a folder as a file ("Permission denied");
    // POSIX opens it and fails to read it.  Both say what it is.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return EISDIR;
#endif
    return LastError();
  }
  // The reader has a block of its own; a stream buffer would only copy twice.
  setvbuf(file->stream, nullptr, _IONBF, 0);
#ifdef _WIN32
  file->identity = IdentityOfHandle(
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file->stream))));
#else
  file->identity = IdentityOfDescriptor(fileno(file->stream));
#endif
  return 0;
}

#ifndef _WIN32
int InputFromDescriptor(int descriptor, InputFile* file) {
  errno = 0;
  file->stream = fdopen(descriptor, "rb");
  if (file->stream == nullptr) {
    int error = LastError();
    close(descriptor);
    return error;
  }
  setvbuf(file->stream, nullptr, _IONBF, 0);
  file->identity = IdentityOfDescriptor(descriptor);
  return 0;
}
#endif

void CloseInputFile(InputFile* file) {
  fclose(file->stream);
  file->stream = nullptr;
}

size_t ReadInputFile(void* context, char* data, size_t size, int* error) {
  FILE* stream = static_cast<InputFile*>(context)->stream;
  errno = 0;
  size_t count = fread(data, 1, size, stream);
  if (count == 0 && ferror(stream))
    *error = LastError();
  return count;
}

#ifdef _WIN32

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
  if (out.known && !SetEndOfFile(handle)) {
    int error = ErrorOfLastCall();
    CloseHandle(handle);
    return error;
  }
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

void FillClosedStandardStreams() {
  const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  FILE* streams[] = {stdin, stdout, stderr};
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = GetStdHandle(kinds[i]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
      continue;
    if (_wfreopen(L"NUL", L"r", streams[i]) == nullptr)
      continue;
    int descriptor = _fileno(streams[i]);
    if (descriptor >= 0 && descriptor != i)
      _dup2(descriptor, i);
  }
}

#else

int OpenOutputFile(const char* path, const InputFile& input, OutputFile* file,
                   OutputRefusal* refusal) {
  *refusal = OutputRefusal::kNone;
  file->stream = nullptr;
  errno = 0;
  int descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0)
    return LastError();
  FileIdentity out = IdentityOfDescriptor(descriptor);
  const FileIdentity& in = input.identity;
  if (SameRegularFile(out, in))
    *refusal = OutputRefusal::kInput;
  else if (MaybeSameFileThroughOverlay(in, fileno(input.stream), out, descriptor))
    *refusal = OutputRefusal::kMaybeInput;
  else if (IsStandardStream(STDOUT_FILENO, out))
    *refusal = OutputRefusal::kStandardOutput;
  else if (IsStandardStream(STDERR_FILENO, out))
    *refusal = OutputRefusal::kStandardError;
  if (*refusal != OutputRefusal::kNone) {
    close(descriptor);
    return 0;
  }
  // An empty file is left as it is: ext4 writes a file back when it is
  // closed after being emptied, even one that was empty already (a new
  // output of 1292 MiB: 1.13 s with the ftruncate, 0.69 s without).
  errno = 0;
  if (out.known && out.size > 0 && ftruncate(descriptor, 0) != 0) {
    int error = LastError();
    close(descriptor);
    return error;
  }
  return OutputFromDescriptor(descriptor, file);
}

int OutputFromDescriptor(int descriptor, OutputFile* file) {
  errno = 0;
  file->stream = fdopen(descriptor, "wb");
  if (file->stream == nullptr) {
    int error = LastError();
    close(descriptor);
    return error;
  }
  setvbuf(file->stream, nullptr, _IONBF, 0);
  return 0;
}

void FillClosedStandardStreams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free descriptor: this one, as those below it are open.
    int opened = open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

#endif

int WriteOutputToFile(void* file, const char* data, size_t size) {
  FILE* stream = static_cast<OutputFile*>(file)->stream;
  if (kWriteCrLf)
    return WriteWithCrLf(stream, data, size);
  return WriteBytes(stream, data, size);
}

int CloseOutputFile(OutputFile* file, bool sync) {
  errno = 0;
  int error = fflush(file->stream) == 0 && !ferror(file->stream) ? 0 : LastError();
  if (sync && error == 0) {
#ifdef _WIN32
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(
            _get_osfhandle(_fileno(file->stream)))))
      error = ErrorOfLastCall();
#else
    if (fsync(fileno(file->stream)) != 0)
      error = LastError();
#endif
  }
  errno = 0;
  if (fclose(file->stream) != 0 && error == 0)
    error = LastError();
  file->stream = nullptr;
  return error;
}
