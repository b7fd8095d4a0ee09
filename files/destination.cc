#include "files/destination.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/in_flight.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A name of its own for each temporary file of the process.
std::atomic<unsigned> g_temporaries{0};

PathString TemporaryName() {
  char name[64];
#ifdef _WIN32
  snprintf(name, sizeof name, ".quelt-%lu-%u",
           static_cast<unsigned long>(GetCurrentProcessId()),
           g_temporaries.fetch_add(1));
#else
  snprintf(name, sizeof name, ".quelt-%ld-%u", static_cast<long>(getpid()),
           g_temporaries.fetch_add(1));
#endif
  return PathString(name, name + strlen(name));
}

bool IsInput(const FileIdentity& identity,
             const std::vector<FileIdentity>& inputs) {
  for (const FileIdentity& input : inputs) {
    if (SameFile(identity, input))
      return true;
  }
  return false;
}

// The file the conversion writes: the temporary one, or the destination
// itself when it was created for the run.
const PathString& Written(const Destination& destination) {
  return destination.temporary.empty() ? destination.name
                                       : destination.temporary;
}

Destination EmptyDestination() {
  Destination destination;
  destination.file.stream = nullptr;
  destination.folder = -1;
  destination.place = -1;
  destination.created = false;
  return destination;
}

#ifdef _WIN32

int ErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Creates each folder of `path` that is missing.
int CreateFolders(const PathString& path) {
  for (size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && !IsSeparator(path[at]))
      continue;
    PathString part = path.substr(0, at);
    if (part.empty() || part.back() == L':' || (part.size() == 2 && IsSeparator(part[0])))
      continue;
    if (!CreateDirectoryW(part.c_str(), nullptr)) {
      DWORD error = GetLastError();
      DWORD attributes = GetFileAttributesW(part.c_str());
      if (error != ERROR_ALREADY_EXISTS && attributes == INVALID_FILE_ATTRIBUTES)
        return ErrorOf(error);
      if (attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ENOTDIR;
    }
  }
  return 0;
}

int CreateNew(const PathString& path, Destination* destination) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return ErrorOf(GetLastError());
  destination->created = true;
  destination->place = AddInFlight(-1, path.c_str());
  return OutputFromHandle(handle, &destination->file);
}

PathString FolderOf(const PathString& path) {
  size_t at = path.find_last_of(L"\\/");
  return at == PathString::npos ? PathString(L".") : path.substr(0, at);
}

#else

// The folder `below` lies in, opened from `root` one component at a time,
// created where missing, never through a link; `*name` is the last
// component.
int OpenFolderOf(int root, const PathString& below, int* folder,
                 PathString* name) {
  int at = dup(root);
  if (at < 0)
    return errno;
  size_t start = 0;
  for (size_t slash = below.find('/'); slash != PathString::npos;
       start = slash + 1, slash = below.find('/', start)) {
    const PathString part = below.substr(start, slash - start);
    int next = openat(at, part.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
        int error = errno;
        close(at);
        return error;
      }
      next = openat(at, part.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int error = errno;
    close(at);
    if (next < 0)
      return error == ENOTDIR ? ELOOP : error;
    at = next;
  }
  *folder = at;
  *name = below.substr(start);
  return 0;
}

int OpenIn(int folder, const PathString& name, mode_t mode,
           Destination* destination) {
  int descriptor = openat(folder, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode);
  if (descriptor < 0)
    return errno;
  destination->created = true;
  destination->place = AddInFlight(folder, name.c_str());
  return OutputFromDescriptor(descriptor, &destination->file);
}

#endif

}  // namespace

#ifdef _WIN32

int OpenOutputRoot(const PathString& path, OutputRoot* root) {
  root->path = path;
  root->folder = -1;
  return CreateFolders(path);
}

void CloseOutputRoot(OutputRoot*) {}

int CreateDestination(const OutputRoot& root, const PathString& below,
                      const std::vector<FileIdentity>& inputs,
                      Destination* destination, bool* isInput) {
  *destination = EmptyDestination();
  *isInput = false;
  const PathString path = root.path + L"\\" + below;
  int error = CreateFolders(FolderOf(path));
  if (error != 0)
    return error;
  destination->name = path;
  error = CreateNew(path, destination);
  if (error != EEXIST)
    return error;
  bool isFolder;
  bool isLink;
  FileIdentity existing =
      IdentityOfPath(path.c_str(), false, &isFolder, &isLink, &error);
  if (isFolder)
    return EISDIR;
  if (IsInput(existing, inputs)) {
    *isInput = true;
    return 0;
  }
  destination->temporary = FolderOf(path) + L"\\" + TemporaryName();
  return CreateNew(destination->temporary, destination);
}

int CreateReplacement(const PathString& script, Destination* destination) {
  *destination = EmptyDestination();
  // The file a link points to, by the handle of the file itself.
  HANDLE handle = CreateFileW(script.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return ErrorOf(GetLastError());
  std::wstring real(32768, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, &real[0],
                                           static_cast<DWORD>(real.size()), 0);
  CloseHandle(handle);
  if (length == 0 || length >= real.size())
    real = script;
  else
    real.resize(length);
  destination->name = real;
  destination->temporary = FolderOf(real) + L"\\" + TemporaryName();
  return CreateNew(destination->temporary, destination);
}

int PublishDestination(Destination* destination, bool sync) {
  int error = CloseOutputFile(&destination->file, sync);
  destination->file.stream = nullptr;
  if (error == 0 && !destination->temporary.empty()) {
    // ReplaceFileW keeps the attributes and the security of the file it
    // replaces.
    if (!ReplaceFileW(destination->name.c_str(), destination->temporary.c_str(),
                      nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr) &&
        !MoveFileExW(destination->temporary.c_str(), destination->name.c_str(),
                     MOVEFILE_REPLACE_EXISTING))
      error = ErrorOf(GetLastError());
  }
  if (error != 0)
    DeleteFileW(Written(*destination).c_str());
  RemoveInFlight(destination->place);
  return error;
}

void AbandonDestination(Destination* destination) {
  if (destination->file.stream != nullptr)
    CloseOutputFile(&destination->file);
  destination->file.stream = nullptr;
  if (destination->created)
    DeleteFileW(Written(*destination).c_str());
  RemoveInFlight(destination->place);
}

#else

int OpenOutputRoot(const PathString& path, OutputRoot* root) {
  root->path = path;
  root->folder = -1;
  // Each folder on the way, as mkdir -p makes them.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/')
      continue;
    const PathString part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return errno;
  }
  root->folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return root->folder < 0 ? errno : 0;
}

void CloseOutputRoot(OutputRoot* root) {
  if (root->folder >= 0)
    close(root->folder);
  root->folder = -1;
}

int CreateDestination(const OutputRoot& root, const PathString& below,
                      const std::vector<FileIdentity>& inputs,
                      Destination* destination, bool* isInput) {
  *destination = EmptyDestination();
  *isInput = false;
  int error = OpenFolderOf(root.folder, below, &destination->folder,
                           &destination->name);
  if (error != 0)
    return error;
  error = OpenIn(destination->folder, destination->name, 0666, destination);
  if (error != EEXIST)
    return error;
  struct stat info;
  if (fstatat(destination->folder, destination->name.c_str(), &info,
              AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (S_ISDIR(info.st_mode))
    return EISDIR;
  FileIdentity existing = {};
  existing.present = true;
  existing.volume = static_cast<uint64_t>(info.st_dev);
  existing.index = static_cast<uint64_t>(info.st_ino);
  if (IsInput(existing, inputs)) {
    *isInput = true;
    return 0;
  }
  destination->temporary = TemporaryName();
  return OpenIn(destination->folder, destination->temporary, 0666, destination);
}

int CreateReplacement(const PathString& script, Destination* destination) {
  *destination = EmptyDestination();
  char* real = realpath(script.c_str(), nullptr);
  if (real == nullptr)
    return errno;
  const std::string path = real;
  free(real);
  size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  destination->name = path.substr(slash + 1);
  destination->folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (destination->folder < 0)
    return errno;
  struct stat info;
  if (fstatat(destination->folder, destination->name.c_str(), &info, 0) != 0)
    return errno;
  destination->temporary = TemporaryName();
  int error =
      OpenIn(destination->folder, destination->temporary, 0600, destination);
  if (error != 0)
    return error;
  int descriptor = fileno(destination->file.stream);
  if (fchmod(descriptor, info.st_mode & 07777) != 0)
    return errno;
  // Only a privileged user may give a file away; otherwise the owner is
  // quelt's user, as with any editor that saves by renaming.
  if (fchown(descriptor, info.st_uid, info.st_gid) != 0) {
    int groupOnly = fchown(descriptor, static_cast<uid_t>(-1), info.st_gid);
    (void)groupOnly;
  }
  return 0;
}

int PublishDestination(Destination* destination, bool sync) {
  int error = CloseOutputFile(&destination->file, sync);
  destination->file.stream = nullptr;
  if (error == 0 && !destination->temporary.empty() &&
      renameat(destination->folder, destination->temporary.c_str(),
               destination->folder, destination->name.c_str()) != 0)
    error = errno;
  if (error != 0)
    unlinkat(destination->folder, Written(*destination).c_str(), 0);
  RemoveInFlight(destination->place);
  close(destination->folder);
  destination->folder = -1;
  return error;
}

void AbandonDestination(Destination* destination) {
  if (destination->file.stream != nullptr)
    CloseOutputFile(&destination->file);
  destination->file.stream = nullptr;
  if (destination->created)
    unlinkat(destination->folder, Written(*destination).c_str(), 0);
  RemoveInFlight(destination->place);
  if (destination->folder >= 0)
    close(destination->folder);
  destination->folder = -1;
}

#endif
