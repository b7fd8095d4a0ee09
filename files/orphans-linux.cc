// The POSIX half of the orphans: each folder opened from its parent's
// descriptor without following a link, each file opened in its folder
// without following one and judged on what was opened, and each removal
// made by a name that was checked to be that very file.

#include "files/orphans.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "files/destination.h"
#include "files/errors.h"
#include "files/in_flight.h"
#include "files/orphans_internal.h"
#include "files/platform-posix.h"
#include "translate/new_style.h"

namespace {

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A FIFO put in a file's place does not block the open, nor a terminal
// become quelt's.
const int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;


bool Same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}


// Whether the open `file` is a regular file that begins with quelt's
// header, read from the descriptor; 0, or the error.
int JudgeOpened(int file, struct stat* info, bool* quelts) {
  *quelts = false;
  if (fstat(file, info) != 0)
    return errno;
  if (!S_ISREG(info->st_mode))
    return 0;
  char head[kQueltsHeadLength];
  size_t size = 0;
  while (size < sizeof head) {
    const ssize_t got = read(file, head + size, sizeof head - size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      break;
    size += static_cast<size_t>(got);
  }
  *quelts = BeginsWithQueltsHeader(head, size);
  return 0;
}

class Finder {
 public:
  Finder(OrphanSearch* search, const PathString& top) : search_(search), top_(top) {}

  void Run() {
    Descriptor folder(open(top_.c_str(), kFolderFlags));
    // A folder that is not there holds no orphan.
    if (folder.get() < 0 && errno != ENOENT)
      Fault(PathString(), errno);
    if (folder.get() < 0)
      return;
    struct stat info;
    const FileIdentity* planned = search_->planned;
    if (planned != nullptr && planned->present &&
        (fstat(folder.get(), &info) != 0 || !SameFile(IdentityOfStat(info), *planned))) {
      Fault(PathString(), kChangedDuringRun);
      return;
    }
    Walk(folder.get(), PathString());
  }

 private:
  PathString Below(const PathString& within, const PathString& name) const {
    return within.empty() ? name : within + kPathSeparator + name;
  }

  void Fault(const PathString& below, int error) {
    search_->faults->push_back(
        WalkFault{below.empty() ? top_ : JoinPath(top_, below), error, false});
  }

  // The open folder at `within`, and below it.
  void Walk(int folder, const PathString& within) {
    struct stat info;
    if (fstat(folder, &info) != 0) {
      Fault(within, errno);
      return;
    }
    // A folder among its own ancestors (a bind mount's loop) would be
    // walked forever.
    const std::pair<dev_t, ino_t> key(info.st_dev, info.st_ino);
    if (!ancestors_.insert(key).second)
      return;
    FolderNames names;
    const int error = ListFolder(folder, &names);
    if (error != 0)
      Fault(within, error);
    else
      for (const size_t start : names.starts)
        Visit(folder, within, names.text.data() + start);
    ancestors_.erase(key);
  }

  void Visit(int folder, const PathString& within, const PathString& name) {
    if (name[0] == '.')
      return;
    const PathString below = Below(within, name);
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)  // gone since the listing
        Fault(below, errno);
      return;
    }
    const FileIdentity identity = IdentityOfStat(info);
    if (S_ISDIR(info.st_mode)) {
      if (!WalksInto(search_, name, below, identity))
        return;
      Descriptor sub(openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW));
      if (sub.get() < 0) {
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
          Fault(below, errno);
        return;
      }
      Walk(sub.get(), below);
      return;
    }
    // A link, a FIFO, a device: never quelt's output, never opened.
    if (!S_ISREG(info.st_mode) || !MayBeOrphan(search_, name, below, identity))
      return;
    Descriptor file(openat(folder, name.c_str(), kFileFlags));
    if (file.get() < 0) {
      if (errno != ENOENT && errno != ELOOP)
        Fault(below, errno);
      return;
    }
    struct stat opened;
    bool quelts = false;
    const int judged = JudgeOpened(file.get(), &opened, &quelts);
    if (judged != 0)
      Fault(below, judged);
    else if (quelts && Same(opened, info))
      Keep(below, file.get());
  }

  // An orphan, and with its bytes wanted, those of `file`, which was
  // judged.
  void Keep(const PathString& below, int file) {
    if (search_->contents != nullptr) {
      std::string bytes;
      char buffer[64 * 1024];
      for (off_t at = 0;;) {
        const ssize_t got = pread(file, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
          continue;
        if (got < 0) {
          Fault(below, errno);
          return;
        }
        if (got == 0)
          break;
        bytes.append(buffer, static_cast<size_t>(got));
        at += got;
      }
      search_->contents->push_back(std::move(bytes));
    }
    search_->orphans->push_back(below);
  }

  OrphanSearch* search_;
  const PathString top_;
  std::set<std::pair<dev_t, ino_t>> ancestors_;
};

int RenameNoReplace(int folder, const char* from, const char* to) {
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, folder, from, folder, to, RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
#endif
  // Without it, only a name that is not there is taken: a link keeps
  // what holds the name.
  if (linkat(folder, from, folder, to, 0) != 0)
    return errno;
  unlinkat(folder, from, 0);
  return 0;
}

// The folder `within` below the open `top`, each name opened without
// following a link; -1 with the error in `*error`.
int OpenWithin(int top, const PathString& within, int* error) {
  Descriptor at(fcntl(top, F_DUPFD_CLOEXEC, 0));
  size_t start = 0;
  while (at.get() >= 0 && start < within.size()) {
    size_t end = within.find(kPathSeparator, start);
    if (end == PathString::npos)
      end = within.size();
    const PathString name = within.substr(start, end - start);
    at.Reset(openat(at.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    start = end + 1;
  }
  *error = at.get() < 0 ? errno : 0;
  return at.Release();
}

// Removes the file `name` of `folder` if it is still an orphan.
Pruned PruneFile(int folder, const PathString& below) {
  Pruned pruned{below, PruneEnd::kFailed, 0, PathString()};
  const PathString name = LeafOf(below);
  Descriptor file(openat(folder, name.c_str(), kFileFlags));
  if (file.get() < 0) {
    pruned.error = errno;
    if (pruned.error == ENOENT || pruned.error == ELOOP)
      pruned.end = PruneEnd::kNotOrphan;
    return pruned;
  }
  struct stat opened;
  bool quelts = false;
  pruned.error = JudgeOpened(file.get(), &opened, &quelts);
  if (pruned.error != 0)
    return pruned;
  if (!quelts) {
    pruned.end = PruneEnd::kNotOrphan;
    return pruned;
  }
  PathString temporary;
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST; ++attempt) {
    temporary = TemporaryName();
    error = RenameNoReplace(folder, name.c_str(), temporary.c_str());
  }
  if (error != 0) {
    pruned.error = error;
    return pruned;
  }
  struct stat renamed;
  if (fstatat(folder, temporary.c_str(), &renamed, AT_SYMLINK_NOFOLLOW) == 0 &&
      Same(renamed, opened)) {
    if (unlinkat(folder, temporary.c_str(), 0) == 0) {
      pruned.end = PruneEnd::kRemoved;
      return pruned;
    }
    pruned.error = errno;
  }
  // Another file took the name between the open and the rename: it is
  // not the one judged.
  if (RenameNoReplace(folder, temporary.c_str(), name.c_str()) == 0) {
    pruned.end = pruned.error != 0 ? PruneEnd::kFailed : PruneEnd::kPutBack;
    return pruned;
  }
  pruned.end = PruneEnd::kLeftAside;
  pruned.temporary = temporary;
  return pruned;
}

// The folders that held a removed file, and those above them, deepest
// first, each removed when it is empty, until one is not.
void RemoveEmptied(int top, std::set<PathString> folders, PruneNote note,
                   void* context) {
  while (!folders.empty()) {
    // The deepest first: a folder's name is longer than its parent's.
    auto deepest = std::max_element(
        folders.begin(), folders.end(),
        [](const PathString& a, const PathString& b) { return a.size() < b.size(); });
    const PathString within = *deepest;
    folders.erase(deepest);
    int error = 0;
    Descriptor parent(OpenWithin(top, WithinOf(within), &error));
    if (parent.get() < 0)
      continue;
    bool removed;
    {
      NamingLock naming;
      removed = unlinkat(parent.get(), LeafOf(within).c_str(), AT_REMOVEDIR) == 0;
    }
    if (!removed)
      continue;
    note(context, Pruned{within, PruneEnd::kFolderRemoved, 0, PathString()});
    const PathString above = WithinOf(within);
    if (!above.empty())
      folders.insert(above);
  }
}

}  // namespace

void WalkForOrphans(const PathString& outDir, OrphanSearch* search) {
  Finder(search, outDir).Run();
}

void PruneOrphans(const PathString& outDir, const FileIdentity& planned,
                  const std::vector<PathString>& orphans, PruneNote note,
                  void* context) {
  Descriptor top(open(outDir.c_str(), kFolderFlags));
  struct stat info;
  int topError = top.get() < 0 ? errno : 0;
  if (topError == 0 && (fstat(top.get(), &info) != 0 ||
                        (planned.present && !SameFile(IdentityOfStat(info), planned))))
    topError = kChangedDuringRun;
  std::set<PathString> emptied;
  for (const PathString& below : orphans) {
    Pruned pruned{below, PruneEnd::kFailed, topError, PathString()};
    Descriptor folder(-1);
    if (topError == 0)
      folder.Reset(OpenWithin(top.get(), WithinOf(below), &pruned.error));
    if (folder.get() >= 0) {
      NamingLock naming;
      pruned = PruneFile(folder.get(), below);
    } else if (pruned.error == ENOENT || pruned.error == ENOTDIR) {
      pruned.end = PruneEnd::kNotOrphan;  // its folder gone, or a link now
    }
    if (pruned.end == PruneEnd::kRemoved && !WithinOf(below).empty())
      emptied.insert(WithinOf(below));
    note(context, pruned);
  }
  if (topError == 0)
    RemoveEmptied(top.get(), emptied, note, context);
}
