#include "front/script_files.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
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
  return identity;
}

#ifdef _WIN32

// The inode number of stat is always 0 on Windows; the file index of the
// handle is what tells files apart there.
FileIdentity IdentityOfHandle(HANDLE handle) {
  FileIdentity identity = UnknownIdentity();
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info))
    return identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.known = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return identity;
}

FileIdentity IdentityOfStream(FILE* stream) {
  return IdentityOfHandle(
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

FileIdentity IdentityOfPath(const wchar_t* path) {
  // No access asked for: this opens without touching the file, even when
  // another program has it open.
  HANDLE handle = CreateFileW(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return UnknownIdentity();
  FileIdentity identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

#else

FileIdentity IdentityOfStat(const struct stat& info) {
  FileIdentity identity = UnknownIdentity();
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<int64_t>(info.st_size);
  identity.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        info.st_mtim.tv_nsec;
  // Only a regular file is emptied by opening it for writing.
  identity.known = S_ISREG(info.st_mode);
  return identity;
}

FileIdentity IdentityOfStream(FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0)
    return UnknownIdentity();
  return IdentityOfStat(info);
}

FileIdentity IdentityOfPath(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0)
    return UnknownIdentity();
  return IdentityOfStat(info);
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
  if (file->stream == nullptr)
    return LastError();
  // The reader has a block of its own; a stream buffer would only copy twice.
  setvbuf(file->stream, nullptr, _IONBF, 0);
  file->identity = IdentityOfStream(file->stream);
  return 0;
}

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

bool NamesFile(const PathChar* path, const InputFile& input) {
  const FileIdentity& in = input.identity;
  if (!in.known)
    return false;
  FileIdentity out = IdentityOfPath(path);
  if (!out.known || out.index != in.index)
    return false;
  if (out.volume == in.volume)
    return true;
#ifdef _WIN32
  return false;
#else
  // An overlay shows the files of its lower folder on a device of its own,
  // with their inode numbers.  Another file with the same inode number on
  // another device rarely also has the same size and the same modification
  // time to the nanosecond; refusing it costs a message, while writing over
  // the input would lose it.
  return out.size == in.size && out.modifiedNs == in.modifiedNs;
#endif
}

int OpenOutputFile(const PathChar* path, OutputFile* file) {
  errno = 0;
  file->stream = OpenFile(path, PATH_TEXT("wb"));
  if (file->stream == nullptr)
    return LastError();
  // The run writes large blocks; on Windows they are translated a little
  // at a time, which the stream's buffer gathers again.
  if (kWriteCrLf)
    setvbuf(file->stream, nullptr, _IOFBF, 64 * 1024);
  else
    setvbuf(file->stream, nullptr, _IONBF, 0);
  return 0;
}

int WriteOutputToFile(void* file, const char* data, size_t size) {
  FILE* stream = static_cast<OutputFile*>(file)->stream;
  if (kWriteCrLf)
    return WriteWithCrLf(stream, data, size);
  return WriteBytes(stream, data, size);
}

int CloseOutputFile(OutputFile* file) {
  errno = 0;
  int error = fflush(file->stream) == 0 && !ferror(file->stream) ? 0 : LastError();
  errno = 0;
  if (fclose(file->stream) != 0 && error == 0)
    error = LastError();
  file->stream = nullptr;
  return error;
}
