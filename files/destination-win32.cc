// The Windows half of destinations: no file without a name, so a new
// destination is created exclusively and one that exists is replaced through
// a temporary file and ReplaceFileW, every path in its verbatim form.

#include "files/destination.h"

#include <algorithm>

#include <cerrno>
#include <string>

#include <windows.h>

#include "files/destination_internal.h"
#include "files/errors.h"
#include "files/in_flight.h"
#include "files/platform-win32.h"

namespace {

// Creates each folder of `path` that is missing, below its root.  In a
// verbatim path only "\\" separates names.
int CreateFolders(const PathString& path, MadeFolders* made) {
  const size_t root = VerbatimRootLength(path);
  for (size_t at = root; at <= path.size(); ++at) {
    if (at < path.size() &&
        !(root > 0 ? path[at] == L'\\' : IsSeparator(path[at])))
      continue;
    PathString part = path.substr(0, at);
    if (part.size() <= root || part.back() == L':' ||
        (part.size() == 2 && IsSeparator(part[0])))
      continue;
    // Made and noted at once, and never once the list was taken for the
    // end (an interrupt's): each folder made is removed if left empty.
    std::unique_lock<std::mutex> lock;
    if (made != nullptr) {
      lock = std::unique_lock<std::mutex>(made->lock);
      if (made->closed)
        return EINTR;
    }
    if (CreateDirectoryW(part.c_str(), nullptr)) {
      if (made != nullptr) {
        const FileIdentity identity = IdentityOfPath(part.c_str(), Links::kKeep);
        made->made.push_back({part, identity.volume, identity.index});
      }
    } else {
      DWORD error = GetLastError();
      DWORD attributes = GetFileAttributesW(part.c_str());
      if (error != ERROR_ALREADY_EXISTS && attributes == INVALID_FILE_ATTRIBUTES)
        return ErrnoOfSystemError(error);
      if (attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ENOTDIR;
    }
  }
  return 0;
}

// Creates `path` exclusively and notes it in flight.
int CreateNew(const PathString& path, Destination* destination) {
  NamingLock naming;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return ErrnoOfSystemError(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    destination->volume = info.dwVolumeSerialNumber;
    destination->index =
        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  destination->place = AddInFlight(-1, path.c_str(), destination->volume,
                                   destination->index);
  return OutputFromHandle(handle, &destination->file);
}

// A temporary file in `folder`, under a name that is free.
int CreateTemporary(const PathString& folder, Destination* destination) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST;
       ++attempt) {
    destination->temporary = folder + L"\\" + TemporaryName();
    error = CreateNew(destination->temporary, destination);
  }
  return error;
}

}  // namespace

// The root is kept verbatim, so that the names below it are made as they
// are: out\CON.txt a file, out\sub.\x.txt in a folder "sub.".
int OpenOutputRoot(const PathString& path, const FileIdentity&,
                   OutputRoot* root) {
  root->path = VerbatimPath(path);
  root->folder = -1;
  return CreateFolders(root->path, nullptr);
}

void CloseOutputRoot(OutputRoot*) {}

bool RemoveIfEmpty(const OutputRoot&, const MadeFolders::Made& folder) {
  // Only the folder made, never one put in its place; RemoveDirectoryW
  // takes it only when empty.
  const FileIdentity now = IdentityOfPath(folder.below.c_str(), Links::kKeep);
  return now.present && !now.isLink && now.volume == folder.volume &&
         now.index == folder.index && RemoveDirectoryW(folder.below.c_str());
}

int OpenFolderOf(const OutputRoot& root, const PathString& below, int*,
                 PathString* name, bool* made) {
  const PathString path = JoinPath(root.path, below);
  int error = CreateFolders(FolderPart(path), root.made.get());
  if (error != 0)
    return error;
  *name = path;
  *made = false;
  return 0;
}

int CreateAtName(bool, Destination* destination, FileIdentity* there) {
  int error = CreateNew(destination->name, destination);
  if (error == EEXIST)
    *there = IdentityOfPath(destination->name.c_str(), Links::kKeep);
  return error;
}

int JudgeLinkTarget(const Destination& destination) {
  FILE* stream = _wfopen(destination.name.c_str(), L"rb");
  // A link to nothing is replaced.
  if (stream == nullptr)
    return errno == ENOENT ? 0 : kNotWrittenByQuelt;
  const bool may = MayReplace(stream);
  fclose(stream);
  return may ? 0 : kNotWrittenByQuelt;
}

int OpenExisting(const Destination& destination, const FileIdentity&,
                 FILE** stream) {
  *stream = _wfopen(destination.name.c_str(), L"rb");
  return *stream != nullptr ? 0 : errno;
}

int OpenOutputRootToRead(const PathString& path, const FileIdentity& planned,
                         OutputRoot* root) {
  root->path = VerbatimPath(path);
  root->folder = -1;
  root->missing = !planned.present;
  return 0;
}

int OpenExistingToCompare(const OutputRoot& root, const PathString& below,
                          Destination* destination, bool* missing) {
  const PathString path = JoinPath(root.path, below);
  const FileIdentity there = IdentityOfPath(path.c_str(), Links::kKeep);
  if (!there.present) {
    *missing = there.error == ENOENT;
    return *missing ? 0 : there.error;
  }
  if (there.isLink || !there.isRegular)
    return kNotCurrent;
  destination->existing = _wfopen(path.c_str(), L"rb");
  return destination->existing != nullptr ? 0 : errno;
}

int StartReplacing(Destination* destination) {
  return CreateTemporary(FolderPart(destination->name), destination);
}

// No lock is taken on a folder: Windows has no flock, and two runs in
// place in one folder at once may undo each other's replacements.
int CreateReplacement(const Script& script, int, const InputFile& input,
                      EarlierTemporaries*, Destination* destination) {
  *destination = Destination();
  const PathString path = VerbatimScriptPath(script);
  destination->checkRead = input.identity.present;
  destination->readVolume = input.identity.volume;
  destination->readIndex = input.identity.index;
  destination->checkTimes = input.identity.isRegular;
  destination->readSize = input.identity.size;
  destination->readModifiedNs = input.identity.modifiedNs;
  // The file a link points to, by the handle of the file itself.
  HANDLE handle = CreateFileW(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return ErrnoOfSystemError(GetLastError());
  const FileIdentity opened = IdentityOfHandle(handle);
  std::wstring real(32768, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, &real[0],
                                           static_cast<DWORD>(real.size()), 0);
  CloseHandle(handle);
  real.resize(length < real.size() ? length : 0);
  // Wine's answer drops a folder's trailing dot (sub. as sub): a path that
  // does not name the file opened is not taken.
  if (real.empty() ||
      !SameFile(IdentityOfPath(real.c_str(), Links::kKeep), opened))
    real = path;
  destination->name = real;
  destination->replaces = true;
  return CreateTemporary(FolderPart(real), destination);
}

int CreateFileAt(const PathString& path, Destination* destination) {
  *destination = Destination();
  destination->name = path;
  FileIdentity existing = IdentityOfPath(path.c_str(), Links::kFollow);
  // A device (NUL, CON) opens, but has no identity on a disk.
  const bool there = existing.present || existing.error == 0;
  if (there && !existing.isRegular && !existing.isFolder) {
    destination->direct = true;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      return ErrnoOfSystemError(GetLastError());
    return OutputFromHandle(handle, &destination->file);
  }
  destination->replaces = true;
  return CreateTemporary(FolderPart(path), destination);
}

// Windows flushes a whole volume only for an administrator, and each
// replacement is flushed as it is closed (FlushFileBuffers).
FlushCalls SystemFlushCalls() {
  return FlushCalls();
}

int CompleteWritten(Destination* destination, bool sync) {
  const int error = CloseOutputFile(&destination->file, sync);
  destination->file.stream = nullptr;
  return error;
}

void CloseFolder(Destination*) {}

// No lock is taken on a folder: Windows has no flock.
FolderLock::FolderLock(int) : descriptor_(-1) {}
FolderLock::~FolderLock() {}

FileIdentity IdentityOfName(const Destination&, const PathString& name) {
  return IdentityOfPath(name.c_str(), Links::kKeep);
}

// No change time is noted on Windows.
bool NameHoldsRead(const Destination& destination, const PathString& name,
                   bool) {
  const FileIdentity now = IdentityOfPath(name.c_str(), Links::kKeep);
  return now.present && now.volume == destination.readVolume &&
         now.index == destination.readIndex &&
         (!destination.checkTimes || (now.size == destination.readSize &&
                                      now.modifiedNs == destination.readModifiedNs));
}

bool NameHoldsQuelts(const Destination&, const PathString& name) {
  FILE* stream = _wfopen(name.c_str(), L"rb");
  if (stream == nullptr)
    return false;
  const bool quelts = MayReplace(stream);
  fclose(stream);
  return quelts;
}

void RemoveName(const Destination&, const PathString& name) {
  DeleteFileW(name.c_str());
}

// Windows has no exchange of two names.
int ExchangeNames(Destination*) {
  return kCannotExchange;
}

// ReplaceFileW keeps the attributes and the security of the file it
// replaces.
int RenameOver(Destination* destination) {
  if (!ReplaceFileW(destination->name.c_str(), destination->temporary.c_str(),
                    nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) &&
      !MoveFileExW(destination->temporary.c_str(), destination->name.c_str(),
                   MOVEFILE_REPLACE_EXISTING))
    return ErrnoOfSystemError(GetLastError());
  return 0;
}

// Windows starts no write-back: the flush of PublishDestination does it.
void StartWritingBack(Destination*) {}

void AbandonDestination(Destination* destination) {
  CloseFiles(destination);
  RemoveOwn(destination);
  RemoveInFlight(destination->place);
}

int FolderLockFailure() {
  return 0;
}
