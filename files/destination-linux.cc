// The Linux half of destinations: files made without a name (O_TMPFILE)
// and named once whole, folders opened one component at a time from the
// output folder's descriptor, never through a link.

#include "files/destination.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "files/destination_internal.h"
#include "files/errors.h"
#include "files/in_flight.h"
#include "files/platform-posix.h"
#include "translate/new_style.h"

namespace {

// How a nameless file is given a name: linkat with AT_EMPTY_PATH, which
// needs CAP_DAC_READ_SEARCH, or through /proc/self/fd.  Found once.
enum Linking { kUnknown, kEmptyPath, kProc, kNoLinking };
std::atomic<int> g_linking{kUnknown};

// The file systems where a nameless file was made and named, or not: a
// few per run, looked up for each file.
std::mutex g_devicesLock;
std::vector<std::pair<dev_t, bool>> g_devices;

int LinkWith(int how, int descriptor, int folder, const char* name) {
  if (how == kEmptyPath)
    return linkat(descriptor, "", folder, name, AT_EMPTY_PATH);
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", descriptor);
  return linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW);
}

// Names the nameless `descriptor` in `folder`; fails as linkat does.
int LinkNameless(int descriptor, int folder, const char* name) {
  int how = g_linking.load();
  if (how == kEmptyPath || how == kProc)
    return LinkWith(how, descriptor, folder, name) == 0 ? 0 : errno;
  // The first time: the way that works, tried on this very file.
  for (int way : {kEmptyPath, kProc}) {
    if (LinkWith(way, descriptor, folder, name) == 0) {
      g_linking.store(way);
      return 0;
    }
    if (errno == EEXIST)
      return EEXIST;
  }
  return errno;
}

// A named temporary is locked for as long as quelt has it open, so that
// another run never takes it for an earlier run's leftover.
void HoldTemporary(int descriptor) {
  flock(descriptor, LOCK_EX | LOCK_NB);
}

bool CanNameOnce(int folder, const struct stat& info);

// Whether a nameless file made in `folder`, on the file system `info`
// tells, can be named there: tried once per file system, on an empty file
// named and removed at once.
bool CanName(int folder, const struct stat& info) {
  // Most runs write to one file system: its answer is kept by each thread,
  // so that the lock below is taken once a thread, not once a file.
  thread_local dev_t lastDevice = 0;
  thread_local int lastAnswer = -1;
  if (lastAnswer >= 0 && lastDevice == info.st_dev)
    return lastAnswer == 1;
  const bool works = CanNameOnce(folder, info);
  lastDevice = info.st_dev;
  lastAnswer = works ? 1 : 0;
  return works;
}

bool CanNameOnce(int folder, const struct stat& info) {
  {
    std::lock_guard<std::mutex> lock(g_devicesLock);
    for (const auto& device : g_devices) {
      if (device.first == info.st_dev)
        return device.second;
    }
  }
  bool works = false;
  int probe = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    HoldTemporary(probe);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      const PathString name = TemporaryName();
      // Named and removed at once for an interrupt, which would otherwise
      // leave it.
      NamingLock naming;
      int error = LinkNameless(probe, folder, name.c_str());
      if (error == EEXIST)
        continue;
      if (error == 0) {
        works = true;
        unlinkat(folder, name.c_str(), 0);
      }
      break;
    }
    close(probe);
  }
  std::lock_guard<std::mutex> lock(g_devicesLock);
  g_devices.emplace_back(info.st_dev, works);
  return works;
}

void NoteIdentity(int descriptor, Destination* destination) {
  struct stat info;
  if (fstat(descriptor, &info) == 0) {
    destination->volume = static_cast<uint64_t>(info.st_dev);
    destination->index = static_cast<uint64_t>(info.st_ino);
  }
}

// The first reason a folder could not be locked, said once at the end.
std::atomic<int> g_lockFailure{0};

}  // namespace

FolderLock::FolderLock(int folder)
    : descriptor_(folder < 0 ? -1
                             : openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (folder < 0)
    return;
  int result = descriptor_ < 0 ? -1 : flock(descriptor_, LOCK_EX);
  while (result != 0 && descriptor_ >= 0 && errno == EINTR)
    result = flock(descriptor_, LOCK_EX);
  if (result != 0) {
    int expected = 0;
    g_lockFailure.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
  }
}

FolderLock::~FolderLock() {
  if (descriptor_ >= 0)
    close(descriptor_);
}

namespace {

int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A live run's temporary is locked just after it is made, and file times
// follow the kernel's coarse clock, a tick behind the run's own: one made
// in the last second before a run began may be a live run's, not yet
// locked.  (Three runs at once on a loaded machine took one another's for
// an earlier run's in 7 of 60 rounds without this.)  What an earlier run
// may have left of a script, an original under a temporary name, keeps
// the script's own older time.
const int64_t kLiveTemporaryNs = 1000000000;

// Whether the regular file `name` in `folder` is a temporary that no live
// run holds and that is older than the run.
bool IsEarlierTemporary(int folder, const char* name, int64_t startNs) {
  struct stat info;
  if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) ||
      Nanoseconds(info.st_mtim) >= startNs - kLiveTemporaryNs)
    return false;
  int descriptor =
      openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0)
    return false;
  struct stat opened;
  const bool earlier = fstat(descriptor, &opened) == 0 &&
                       opened.st_ino == info.st_ino && opened.st_dev == info.st_dev &&
                       flock(descriptor, LOCK_SH | LOCK_NB) == 0;
  close(descriptor);
  return earlier;
}

// The first time the run replaces a file in `folder`: the temporaries of
// earlier runs there, which may hold a script, looked at under the
// folder's lock, where no run is between an exchange and its end.
void LookForEarlierTemporaries(int folder, Destination* destination) {
  EarlierTemporaries* earlier = destination->earlierScan;
  struct stat info;
  if (earlier == nullptr || fstat(folder, &info) != 0)
    return;
  {
    const std::pair<uint64_t, uint64_t> identity(static_cast<uint64_t>(info.st_dev),
                                                 static_cast<uint64_t>(info.st_ino));
    std::lock_guard<std::mutex> lock(earlier->lock);
    if (!earlier->looked.insert(identity).second)
      return;
  }
  FolderLock lock(folder);
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
  if (entries == nullptr) {
    if (listing >= 0)
      close(listing);
    return;
  }
  while (const struct dirent* entry = readdir(entries)) {
    if (strncmp(entry->d_name, ".quelt-", 7) == 0 &&
        IsEarlierTemporary(folder, entry->d_name, earlier->startNs))
      destination->earlier.push_back(entry->d_name);
  }
  closedir(entries);
  std::sort(destination->earlier.begin(), destination->earlier.end());
}

// Where the file system cannot make a nameless file or name it later.
const int kNoNameless = -1;

// A file in `folder` that has no name yet; kNoNameless, with nothing made,
// where there can be none.
int MakeNameless(int folder, mode_t mode, Destination* destination) {
  int descriptor = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  // What a file system without O_TMPFILE answers.
  if (descriptor < 0)
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL
               ? kNoNameless
               : errno;
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !CanName(folder, info)) {
    close(descriptor);
    return kNoNameless;
  }
  destination->volume = static_cast<uint64_t>(info.st_dev);
  destination->index = static_cast<uint64_t>(info.st_ino);
  destination->nameless = true;
  return OutputFromDescriptor(descriptor, &destination->file);
}

// Creates `name` in `folder` exclusively, never through a link, and notes
// it in flight.
int CreateNamed(int folder, const PathString& name, mode_t mode,
                Destination* destination) {
  int descriptor;
  {
    NamingLock naming;
    descriptor =
        openat(folder, name.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0)
      return errno;
    NoteIdentity(descriptor, destination);
    destination->place = AddInFlight(folder, name.c_str(), destination->volume,
                                     destination->index);
  }
  if (destination->replaces)
    HoldTemporary(descriptor);
  return OutputFromDescriptor(descriptor, &destination->file);
}

// The file that will replace the destination: nameless, or a temporary
// file of its own name.
int CreateReplacing(mode_t mode, Destination* destination) {
  destination->replaces = true;
  LookForEarlierTemporaries(destination->folder, destination);
  int error = MakeNameless(destination->folder, mode, destination);
  if (error != kNoNameless)
    return error;
  error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST;
       ++attempt) {
    destination->temporary = TemporaryName();
    error = CreateNamed(destination->folder, destination->temporary, mode,
                        destination);
  }
  return error;
}

// Whether `name` in `folder` still names the file with this identity.
bool Names(int folder, const PathString& name, uint64_t volume, uint64_t index) {
  struct stat info;
  return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         static_cast<uint64_t>(info.st_dev) == volume &&
         static_cast<uint64_t>(info.st_ino) == index;
}

// Opens a folder component without following a link; a file where a folder
// is needed is ENOTDIR, a link there ELOOP.
int OpenComponent(int at, const char* part, int* next) {
  *next = openat(at, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (*next >= 0)
    return 0;
  int error = errno;
  struct stat info;
  if (error == ENOTDIR && fstatat(at, part, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode))
    return ELOOP;
  return error;
}

}  // namespace

// The folder `below` lies in, opened from `root` one component at a time,
// created where missing, never through a link; `*name` is the last
// component.  `*made`: the folder was made by this run, the root or by
// this call.
int OpenFolderOf(const OutputRoot& root, const PathString& below, int* folder,
                 PathString* name, bool* made) {
  *made = root.madeByRun;
  int at = dup(root.folder);
  if (at < 0)
    return errno;
  size_t start = 0;
  for (size_t slash = below.find('/'); slash != PathString::npos;
       start = slash + 1, slash = below.find('/', start)) {
    const PathString part = below.substr(start, slash - start);
    int next;
    int error = OpenComponent(at, part.c_str(), &next);
    *made = false;
    if (error == ENOENT) {
      // Made and noted at once, and never once the list was taken for the
      // end (an interrupt's): each folder made is removed if left empty.
      std::lock_guard<std::mutex> lock(root.made->lock);
      const bool closed = root.made->closed;
      *made = !closed && mkdirat(at, part.c_str(), 0777) == 0;
      if (!*made && (closed || errno != EEXIST)) {
        error = closed ? EINTR : errno;
        close(at);
        return error;
      }
      error = OpenComponent(at, part.c_str(), &next);
      struct stat info;
      if (*made && error == 0 && fstat(next, &info) == 0)
        root.made->made.push_back({below.substr(0, slash),
                                   static_cast<uint64_t>(info.st_dev),
                                   static_cast<uint64_t>(info.st_ino)});
    }
    close(at);
    if (error != 0)
      return error;
    at = next;
  }
  *folder = at;
  *name = below.substr(start);
  return 0;
}

namespace {

// The folder `below` the descriptor `root` (empty: `root` itself), opened
// one component at a time, never through a link, and never made.
int OpenFolderThere(int root, const PathString& below, int* folder) {
  int at = dup(root);
  if (at < 0)
    return errno;
  size_t start = 0;
  while (start < below.size()) {
    size_t slash = below.find('/', start);
    if (slash == PathString::npos)
      slash = below.size();
    int next;
    int error = OpenComponent(at, below.substr(start, slash - start).c_str(), &next);
    close(at);
    if (error != 0)
      return error;
    at = next;
    start = slash + 1;
  }
  *folder = at;
  return 0;
}

// Whether the file open as `descriptor` begins as quelt writes its
// output.  Without memory of its own: it runs under the naming lock.
bool HeadIsQuelts(int descriptor) {
  char head[kQueltsHeadLength];
  ssize_t size = pread(descriptor, head, sizeof head, 0);
  return size >= 0 &&
         LooksWrittenByQuelt(head, static_cast<size_t>(size),
                             static_cast<size_t>(size) < sizeof head);
}

// A link at a destination: judged by the file it points to, and replaced
// by a regular file; a link to nothing is replaced.
int JudgeLinkTargetAt(int folder, const PathString& name) {
  int target = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (target < 0)
    return errno == ENOENT ? 0 : errno == ENXIO ? kNotWrittenByQuelt : errno;
  struct stat info;
  FILE* stream = nullptr;
  if (fstat(target, &info) != 0 || !S_ISREG(info.st_mode) ||
      (stream = fdopen(target, "rb")) == nullptr) {
    close(target);
    return kNotWrittenByQuelt;
  }
  const bool may = MayReplace(stream);
  fclose(stream);
  return may ? 0 : kNotWrittenByQuelt;
}

// A destination found where a new one was to be named, as `info` shows
// it: judged as one that was there when the run began.
int JudgeFound(Destination* destination, const struct stat& info) {
  Replaces(destination, IdentityOfStat(info));
  if (S_ISLNK(info.st_mode))
    return JudgeLinkTargetAt(destination->folder, destination->name);
  if (!S_ISREG(info.st_mode))
    return kNotWrittenByQuelt;
  int descriptor = openat(destination->folder, destination->name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0)
    return errno == ELOOP ? kChangedDuringRun : errno;
  const bool quelts = HeadIsQuelts(descriptor);
  close(descriptor);
  destination->judged = quelts;
  return quelts ? 0 : kNotWrittenByQuelt;
}

// Publishes a nameless file: linked under its name when new, or under a
// temporary name and renamed over the file it replaces.
int NameNameless(Destination* destination) {
  const int descriptor = fileno(destination->file.stream);
  const int folder = destination->folder;
  if (!destination->replaces) {
    // Named whole: nothing an interrupt would have to remove, so no lock
    // (10,000 new files under the naming lock took 1.76 times as long at
    // the default -j), but what it says names the script.
    BeginSettling();
    int error = LinkNameless(descriptor, folder, destination->name.c_str());
    if (error == 0)
      destination->settling = true;
    else
      EndSettling();
    if (error != EEXIST) {
      destination->nameless = error != 0;
      return error;
    }
    // Made meanwhile, by another run or a hand: judged as any that was
    // there, and replaced only if quelt may write over it.
    struct stat info;
    if (fstatat(folder, destination->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
    if (S_ISDIR(info.st_mode))
      return EISDIR;
    error = JudgeFound(destination, info);
    if (error != 0)
      return error;
  }
  HoldTemporary(descriptor);
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST;
       ++attempt) {
    // The name is made before the lock is taken: nothing that can fail for
    // want of memory runs under it.
    destination->temporary = TemporaryName();
    NamingLock naming;
    error = LinkNameless(descriptor, folder, destination->temporary.c_str());
    if (error == 0) {
      destination->nameless = false;
      destination->place =
          AddInFlight(folder, destination->temporary.c_str(),
                      destination->volume, destination->index);
    }
  }
  return error;
}

// Whether `info`, what a name holds, is still the file that was read: the
// same file, and in place as it was opened (its size and modification
// time, and with `changed` its change time, which a rename moves).
bool StillAsRead(const struct stat& info, const Destination& destination,
                 bool changed) {
  if (static_cast<uint64_t>(info.st_dev) != destination.readVolume ||
      static_cast<uint64_t>(info.st_ino) != destination.readIndex)
    return false;
  return !destination.checkTimes ||
         (info.st_size == destination.readSize &&
          Nanoseconds(info.st_mtim) == destination.readModifiedNs &&
          (!changed || Nanoseconds(info.st_ctim) == destination.readChangedNs));
}

}  // namespace

int JudgeLinkTarget(const Destination& destination) {
  return JudgeLinkTargetAt(destination.folder, destination.name);
}

FileIdentity IdentityOfName(const Destination& destination,
                            const PathString& name) {
  struct stat info;
  if (fstatat(destination.folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return FileIdentity();
  return IdentityOfStat(info);
}

bool NameHoldsRead(const Destination& destination, const PathString& name,
                   bool changed) {
  struct stat info;
  return fstatat(destination.folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         StillAsRead(info, destination, changed);
}

bool NameHoldsQuelts(const Destination& destination, const PathString& name) {
  int descriptor = openat(destination.folder, name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0)
    return false;
  const bool quelts = HeadIsQuelts(descriptor);
  close(descriptor);
  return quelts;
}

void RemoveName(const Destination& destination, const PathString& name) {
  unlinkat(destination.folder, name.c_str(), 0);
}

int ExchangeNames(Destination* destination) {
  if (syscall(SYS_renameat2, destination->folder, destination->temporary.c_str(),
              destination->folder, destination->name.c_str(), RENAME_EXCHANGE) == 0)
    return 0;
  return errno == EINVAL || errno == ENOSYS ? kCannotExchange : errno;
}

int RenameOver(Destination* destination) {
  return renameat(destination->folder, destination->temporary.c_str(),
                  destination->folder, destination->name.c_str()) == 0
             ? 0
             : errno;
}

int OpenOutputRoot(const PathString& path, const FileIdentity& planned,
                   OutputRoot* root) {
  root->path = path;
  root->folder = -1;
  // Each folder on the way, as mkdir -p makes them.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/')
      continue;
    const PathString part = path.substr(0, at);
    root->madeByRun = mkdir(part.c_str(), 0777) == 0;
    if (!root->madeByRun && errno != EEXIST)
      return errno;
  }
  root->folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                         (planned.present ? 0 : O_NOFOLLOW));
  if (root->folder < 0)
    return errno;
  struct stat info;
  if (planned.present &&
      (fstat(root->folder, &info) != 0 ||
       static_cast<uint64_t>(info.st_dev) != planned.volume ||
       static_cast<uint64_t>(info.st_ino) != planned.index)) {
    CloseOutputRoot(root);
    return kChangedDuringRun;
  }
  return 0;
}

bool RemoveIfEmpty(const OutputRoot& root, const MadeFolders::Made& folder) {
  const size_t slash = folder.below.rfind('/');
  int parent = -1;
  if (OpenFolderThere(root.folder,
                      slash == PathString::npos ? PathString()
                                                : folder.below.substr(0, slash),
                      &parent) != 0)
    return false;
  const PathString name = folder.below.substr(slash + 1);
  // Only the folder made, never one put in its place; rmdir takes it only
  // when empty.
  const bool removed = Names(parent, name, folder.volume, folder.index) &&
                       unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
  close(parent);
  return removed;
}

void CloseOutputRoot(OutputRoot* root) {
  if (root->folder >= 0)
    close(root->folder);
  root->folder = -1;
}

int OpenExisting(const Destination& destination, const FileIdentity& there,
                 FILE** stream) {
  int descriptor = openat(destination.folder, destination.name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0)
    return errno == ELOOP ? kChangedDuringRun : errno;
  struct stat opened;
  if (fstat(descriptor, &opened) != 0 ||
      static_cast<uint64_t>(opened.st_dev) != there.volume ||
      static_cast<uint64_t>(opened.st_ino) != there.index ||
      (*stream = fdopen(descriptor, "rb")) == nullptr) {
    close(descriptor);
    return kChangedDuringRun;
  }
  return 0;
}

int OpenOutputRootToRead(const PathString& path, const FileIdentity& planned,
                         OutputRoot* root) {
  root->path = path;
  root->folder = -1;
  root->missing = !planned.present;
  if (root->missing)
    return 0;
  root->folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (root->folder < 0)
    return errno == ENOENT ? kChangedDuringRun : errno;
  if (fstat(root->folder, &info) != 0 ||
      static_cast<uint64_t>(info.st_dev) != planned.volume ||
      static_cast<uint64_t>(info.st_ino) != planned.index) {
    CloseOutputRoot(root);
    return kChangedDuringRun;
  }
  return 0;
}

int OpenExistingToCompare(const OutputRoot& root, const PathString& below,
                          Destination* destination, bool* missing) {
  const size_t slash = below.rfind('/');
  int at = -1;
  int error = OpenFolderThere(
      root.folder, slash == PathString::npos ? PathString() : below.substr(0, slash),
      &at);
  if (error != 0) {
    *missing = error == ENOENT;
    return *missing ? 0 : error == ENOTDIR || error == ELOOP ? kNotCurrent : error;
  }
  destination->folder = at;
  destination->name = below.substr(slash + 1);
  int descriptor = openat(at, destination->name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    *missing = errno == ENOENT;
    return *missing ? 0 : errno == ELOOP || errno == ENXIO ? kNotCurrent : errno;
  }
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      (destination->existing = fdopen(descriptor, "rb")) == nullptr) {
    close(descriptor);
    return kNotCurrent;
  }
  return 0;
}

int StartReplacing(Destination* destination) {
  return CreateReplacing(0666, destination);
}

int CreateAtName(bool made, Destination* destination, FileIdentity* there) {
  // In a folder the run made, a name is not looked up first: what another
  // run or a hand put there meanwhile is found when the file is named, and
  // judged then.  Looking up each of 10,000 names in a fresh folder took
  // 0.287 s against 0.160 s without, at the default -j.
  struct stat info;
  if (made || fstatat(destination->folder, destination->name.c_str(), &info,
                      AT_SYMLINK_NOFOLLOW) != 0) {
    if (!made && errno != ENOENT)
      return errno;
    int error = MakeNameless(destination->folder, 0666, destination);
    if (error != kNoNameless)
      return error;
    error = CreateNamed(destination->folder, destination->name, 0666,
                        destination);
    if (error != EEXIST)
      return error;
    // Made meanwhile, by another run: judged as any that exists.
    if (fstatat(destination->folder, destination->name.c_str(), &info,
                AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
  }
  *there = IdentityOfStat(info);
  return EEXIST;
}

int CreateReplacement(const Script& script, int folder, const InputFile& input,
                      EarlierTemporaries* earlier, Destination* destination) {
  *destination = Destination();
  destination->folder = folder;
  destination->name = script.name;
  destination->earlierScan = earlier;
  // Before anything is read: an edit from here on moves the size or the
  // times that the exchange compares.
  struct stat info;
  if (fstat(fileno(input.stream), &info) != 0)
    return errno;
  destination->checkRead = true;
  destination->readVolume = static_cast<uint64_t>(info.st_dev);
  destination->readIndex = static_cast<uint64_t>(info.st_ino);
  destination->checkTimes = true;
  destination->readSize = static_cast<int64_t>(info.st_size);
  destination->readModifiedNs = Nanoseconds(info.st_mtim);
  destination->readChangedNs = Nanoseconds(info.st_ctim);
  destination->heldRead = fcntl(fileno(input.stream), F_DUPFD_CLOEXEC, 0);
  int error = CreateReplacing(0600, destination);
  if (error != 0)
    return error;
  int descriptor = fileno(destination->file.stream);
  // The owner first: giving a file away clears its set-user-ID and
  // set-group-ID bits.  Only a privileged user may give a file away, and a
  // user the group of a file only when it is one of theirs; otherwise the
  // file is quelt's user's, as with any editor that saves by renaming, and
  // the bits that grant an owner's or a group's rights are not carried to
  // an owner or group they were not meant for.
  mode_t mode = info.st_mode & 0777;
  if (fchown(descriptor, info.st_uid, info.st_gid) == 0) {
    mode = info.st_mode & 07777;
  } else if (fchown(descriptor, static_cast<uid_t>(-1), info.st_gid) == 0 &&
             info.st_uid == geteuid()) {
    mode = info.st_mode & 07777;
  }
  if (fchmod(descriptor, mode) != 0)
    return errno;
  return 0;
}

int CreateFileAt(const PathString& path, Destination* destination) {
  *destination = Destination();
  PathString target = path;
  struct stat info;
  bool exists = stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    destination->direct = true;
    int descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
      return errno;
    // A regular file put there since would be written over in place.
    if (fstat(descriptor, &info) != 0 || S_ISREG(info.st_mode)) {
      close(descriptor);
      return kChangedDuringRun;
    }
    return OutputFromDescriptor(descriptor, &destination->file);
  }
  if (exists && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // The file the link points to is replaced; the link stays.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
      return errno;
    target = real;
    free(real);
  }
  size_t slash = target.rfind('/');
  const PathString folder = slash == PathString::npos ? PathString(".")
                            : slash == 0             ? PathString("/")
                                                     : target.substr(0, slash);
  destination->name =
      slash == PathString::npos ? target : target.substr(slash + 1);
  destination->folder =
      open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (destination->folder < 0)
    return errno;
  return CreateReplacing(0666, destination);
}

int CompleteWritten(Destination* destination, bool sync) {
  const int error = FlushWritten(destination);
  if (error != 0)
    return error;
  // The data and what reading it back needs (its size, its blocks): the
  // rename that follows is ordered after the owner and the mode set before.
  if (sync && fdatasync(fileno(destination->file.stream)) != 0)
    return errno;
  return destination->nameless ? NameNameless(destination) : 0;
}

namespace {

// Whether the running kernel's syncfs reports the write-back errors it met
// (from Linux 5.8; before, it answered 0 whatever failed).
bool SyncfsReportsErrors() {
  struct utsname system;
  unsigned major = 0;
  unsigned minor = 0;
  return uname(&system) == 0 &&
         sscanf(system.release, "%u.%u", &major, &minor) == 2 &&
         (major > 5 || (major == 5 && minor >= 8));
}

// The file systems whose syncfs writes back every dirty file and commits
// the journal once, waiting for the disk.  FUSE may answer before its
// server wrote anything, a network file system flushes only what the
// client holds, overlay and tmpfs do as their layers or nothing: there each
// file is flushed on its own.
bool FlushesAsAWholeOn(const Destination& destination) {
  const long kExt = 0xEF53;  // ext2, ext3 and ext4
  const long kXfs = 0x58465342;
  const long kBtrfs = 0x9123683E;
  struct statfs info;
  if (fstatfs(destination.folder, &info) != 0)
    return false;
  const long type = static_cast<long>(info.f_type);
  return type == kExt || type == kXfs || type == kBtrfs;
}

// By the descriptor of the batch's first file, opened before any file of
// the batch was written: syncfs reports what failed since it was opened.
int FlushWholeOf(const Destination& destination) {
  return syncfs(fileno(destination.file.stream)) == 0 ? 0 : errno;
}

int FlushOneOf(const Destination& destination) {
  return fdatasync(fileno(destination.file.stream)) == 0 ? 0 : errno;
}

}  // namespace

FlushCalls SystemFlushCalls() {
  FlushCalls calls;
  calls.together = SyncfsReportsErrors();
  calls.flushesAsAWhole = FlushesAsAWholeOn;
  calls.flushWhole = FlushWholeOf;
  calls.flushOne = FlushOneOf;
  return calls;
}

void CloseFolder(Destination* destination) {
  if (destination->folder >= 0)
    close(destination->folder);
  destination->folder = -1;
  if (destination->heldRead >= 0)
    close(destination->heldRead);
  destination->heldRead = -1;
}

void StartWritingBack(Destination* destination) {
  // Only a start: what it cannot do, the flush before the rename does.
  sync_file_range(fileno(destination->file.stream), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AbandonDestination(Destination* destination) {
  // The name goes while the file is open and held: another run never sees
  // a temporary of this one that no run holds.
  if (destination->folder >= 0)
    RemoveOwn(destination);
  CloseFiles(destination);
  RemoveInFlight(destination->place);
  CloseFolder(destination);
}

int FolderLockFailure() {
  return g_lockFailure.load();
}
