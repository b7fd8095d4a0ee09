// The POSIX half of the walk: each folder opened from its parent's
// descriptor, never through a link, each entry identified in the folder
// that listed it (fstatat), a link to a file resolved once, and a
// script's folder opened again the same way.

#include "files/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/errors.h"
#include "files/platform-posix.h"
#include "files/walk_internal.h"

namespace {

// Folders the walk keeps open: the one named, and the deepest of those on
// the way from it to the folder walked, so that `ulimit -n 16` still walks
// a tree of any depth.  Going down, each folder is listed through a
// descriptor kept, in time linear in the depth; a folder no longer kept is
// opened again, only when it has a folder left to walk, from the deepest
// one kept.
const size_t kKeptLevels = 8;

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;


int OpenFolderBelow(int folder, const char* name) {
  return openat(folder, name, kFolderFlags | O_NOFOLLOW);
}


// Splits an absolute path into its folder and its last name.
bool SplitAbsolute(const std::string& path, PathString* folder, PathString* name) {
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos ||
      slash + 1 == path.size())
    return false;
  *folder = slash == 0 ? PathString("/") : path.substr(0, slash);
  *name = path.substr(slash + 1);
  return true;
}

// The file that the link `name` in `folder` points to, however long its
// chain: the kernel resolves it once, in opening it without reading it (a
// FIFO does not block, a device is not woken), and tells the path it
// reached.  Without /proc, that path is asked of realpath(), from `shown`.
// 0, or the error; ENOENT for a dangling link.
int ResolveLink(int folder, const PathString& name, const PathString& shown,
                FileIdentity* identity, PathString* top, PathString* leaf) {
  Descriptor target(openat(folder, name.c_str(), O_PATH | O_CLOEXEC));
  if (target.get() < 0)
    return errno;
  struct stat info;
  if (fstat(target.get(), &info) != 0)
    return errno;
  *identity = IdentityOfStat(info);
  if (S_ISDIR(info.st_mode))
    return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", target.get());
  std::string reached(256, '\0');
  for (;;) {
    const ssize_t size = readlink(link, &reached[0], reached.size());
    if (size < 0) {
      reached.clear();
      break;
    }
    if (static_cast<size_t>(size) < reached.size()) {
      reached.resize(static_cast<size_t>(size));
      break;
    }
    reached.resize(reached.size() * 2);
  }
  // An unlinked file reads as "path (deleted)", which names nothing.
  const std::string kDeleted = " (deleted)";
  if (reached.size() >= kDeleted.size() &&
      reached.compare(reached.size() - kDeleted.size(), kDeleted.size(),
                      kDeleted) == 0)
    return ENOENT;
  if (SplitAbsolute(reached, top, leaf))
    return 0;
  char* real = realpath(shown.c_str(), nullptr);
  if (real == nullptr)
    return errno;
  const std::string resolved = real;
  free(real);
  return SplitAbsolute(resolved, top, leaf) ? 0 : ENOENT;
}

// An entry of a folder, as found while the folder was open: 40 bytes, a
// million of them in a folder of a million files.
struct Found {
  uint64_t volume;
  uint64_t index;
  int64_t size;
  size_t name;  // of Level::names
  // A fault: its error; a script through a link: where it is in
  // Level::links.
  uint32_t detail;
  enum Kind : uint8_t { kScript, kFolder, kFault } kind;
  uint8_t flags;
};

// Above IdentityFlags' bits.
const uint8_t kSkipped = 4;      // a fault: left out with a warning
const uint8_t kThroughLink = 8;

// A script found through a link: the file it points to, resolved.
struct Linked {
  FileIdentity identity;
  PathString top;
  PathString leaf;
};

Found FoundOf(Found::Kind kind, size_t name, const FileIdentity& identity) {
  Found found;
  found.volume = identity.volume;
  found.index = identity.index;
  found.size = identity.size;
  found.name = name;
  found.detail = 0;
  found.kind = kind;
  found.flags = IdentityFlags(identity);
  return found;
}

FileIdentity IdentityOf(const Found& found) {
  return UnpackedIdentity(found.volume, found.index, found.size, found.flags);
}

// A folder on the way from the one named to the one walked.
struct Level {
  size_t withinSize;  // of Walker::within, this folder's included
  size_t nameStart;   // where its own name starts in Walker::within
  int descriptor;     // -1 when it is not kept
  std::pair<uint64_t, uint64_t> identity;
  FolderNames names;
  std::vector<Found> found;
  std::vector<Linked> links;
  size_t next;
  // Its index in the walk's table of folders, once it has a script.
  uint32_t folder;
};

class Walker {
 public:
  Walker(Walk* walk, const PathString& top) : walk_(walk), top_(top) {}
  ~Walker() {
    for (Level& level : levels_) {
      if (level.descriptor >= 0)
        close(level.descriptor);
    }
  }

  void Run() {
    Descriptor folder(open(top_.c_str(), kFolderFlags));
    if (folder.get() < 0) {
      RecordWalkFault(walk_, top_, errno, false);
      return;
    }
    if (!Enter(&folder, 0))
      return;
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.found.size()) {
        Leave();
        continue;
      }
      const Found found = level.found[level.next++];
      const PathString name = level.names.text.data() + found.name;
      switch (found.kind) {
        case Found::kScript:
          TakeScript(found, name);
          break;
        case Found::kFault:
          RecordWalkFault(walk_, Shown(name), static_cast<int>(found.detail),
                          (found.flags & kSkipped) != 0);
          break;
        case Found::kFolder:
          Descend(name);
          break;
      }
    }
  }

 private:
  // The path messages show for `name` in the current folder.
  PathString Shown(const PathString& name) const {
    const PathString folder = within_.empty() ? top_ : JoinPath(top_, within_);
    return JoinPath(folder, name);
  }

  PathString Below(const PathString& name) const {
    return within_.empty() ? name : within_ + kPathSeparator + name;
  }

  void TakeScript(const Found& found, const PathString& name) {
    Level& level = levels_.back();
    if ((found.flags & kThroughLink) != 0) {
      const Linked& linked = level.links[found.detail];
      Take(walk_, Script{Shown(name), Below(name), linked.identity, linked.top,
                         PathString(), linked.leaf, true});
      return;
    }
    if (level.folder == kWholeScript) {
      ScriptFolder folder;
      folder.shown = within_.empty() ? top_ : JoinPath(top_, within_);
      folder.top = top_;
      folder.within = within_;
      level.folder = AddFolder(walk_->scripts, folder);
    }
    TakeFound(walk_, level.folder, name, IdentityOf(found));
  }

  // The current folder, open: kept, or opened again from the deepest kept
  // one, each name without following a link, and each folder the one the
  // walk listed; those opened are kept.  -1, with the error in `*error`.
  int Current(int* error) {
    const size_t depth = levels_.size() - 1;
    if (levels_[depth].descriptor >= 0)
      return levels_[depth].descriptor;
    // Those kept are the deepest on the way: the ones between the deepest
    // of them and the current folder are all closed.
    const size_t from = kept_.empty() ? 0 : kept_.back();
    for (size_t i = from + 1; i <= depth; ++i) {
      const Level& level = levels_[i];
      const PathString name = within_.substr(
          level.nameStart, level.withinSize - level.nameStart);
      Descriptor next(OpenFolderBelow(levels_[i - 1].descriptor, name.c_str()));
      struct stat info;
      if (next.get() < 0 || fstat(next.get(), &info) != 0) {
        *error = errno;
        return -1;
      }
      const FileIdentity identity = IdentityOfStat(info);
      if (std::make_pair(identity.volume, identity.index) != level.identity) {
        *error = kChangedDuringRun;
        return -1;
      }
      Keep(i, next.Release());
    }
    return levels_[depth].descriptor;
  }

  // Keeps `descriptor` open as the folder at `index`, deeper than any
  // kept, and closes the shallowest kept one when they are too many.
  void Keep(size_t index, int descriptor) {
    levels_[index].descriptor = descriptor;
    if (index == 0)
      return;  // the folder named, kept while it is walked
    kept_.push_back(index);
    if (kept_.size() < kKeptLevels)
      return;
    Level& shallowest = levels_[kept_.front()];
    close(shallowest.descriptor);
    shallowest.descriptor = -1;
    kept_.pop_front();
  }

  void Descend(const PathString& name) {
    int error = 0;
    const int at = Current(&error);
    if (at < 0) {
      RecordWalkFault(walk_, Shown(name), error, false);
      return;
    }
    Descriptor folder(OpenFolderBelow(at, name.c_str()));
    error = errno;
    const size_t nameStart = within_.empty() ? 0 : within_.size() + 1;
    const size_t before = within_.size();
    const PathString shown = Shown(name);
    if (!within_.empty())
      within_ += kPathSeparator;
    within_ += name;
    if (folder.get() < 0) {
      // Gone since the listing: nothing to walk, as with a file gone.
      if (error != ENOENT)
        RecordWalkFault(walk_, shown, error, false);
      within_.resize(before);
      return;
    }
    if (!Enter(&folder, nameStart))
      within_.resize(before);
  }

  // Lists the open folder at the end of `within_` and pushes it; false
  // when it is not walked.
  bool Enter(Descriptor* folder, size_t nameStart) {
    const PathString shownFolder = within_.empty() ? top_ : JoinPath(top_, within_);
    struct stat info;
    if (fstat(folder->get(), &info) != 0) {
      RecordWalkFault(walk_, shownFolder, errno, false);
      return false;
    }
    const FileIdentity identity = IdentityOfStat(info);
    const std::pair<uint64_t, uint64_t> key(identity.volume, identity.index);
    // A folder swapped in since its entry was seen is checked again; one
    // of its own ancestors (a bind mount's loop) would be walked forever.
    if ((!levels_.empty() && Skipped(*walk_, identity)) ||
        ancestors_.count(key) != 0)
      return false;
    Level level;
    const int error = ListFolder(folder->get(), &level.names);
    if (error != 0) {
      RecordWalkFault(walk_, shownFolder, error, false);
      return false;
    }
    level.withinSize = within_.size();
    level.nameStart = nameStart;
    level.identity = key;
    level.next = 0;
    level.folder = kWholeScript;
    level.found.reserve(level.names.starts.size());
    for (const size_t start : level.names.starts)
      Identify(folder->get(), start, &level);
    ReserveFound(walk_->scripts, level.found.size(), level.names.text.size());
    level.descriptor = -1;
    levels_.push_back(std::move(level));
    Keep(levels_.size() - 1, folder->Release());
    ancestors_.insert(key);
    return true;
  }

  void Leave() {
    Level& level = levels_.back();
    if (level.descriptor >= 0) {
      close(level.descriptor);
      if (!kept_.empty() && kept_.back() == levels_.size() - 1)
        kept_.pop_back();
    }
    ancestors_.erase(level.identity);
    within_.resize(level.nameStart == 0 ? 0 : level.nameStart - 1);
    levels_.pop_back();
  }

  // What the entry `start` of the listing of the open `folder` is,
  // without following a link, and whether the rules take it.
  void Identify(int folder, size_t start, Level* level) {
    const PathString name = level->names.text.data() + start;
    if (name[0] == '.')
      return;
    std::vector<Found>* found = &level->found;
    const PathString below = Below(name);
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error != ENOENT) {  // ENOENT: gone since the listing
        Found fault = FoundOf(Found::kFault, start, FileIdentity());
        fault.detail = static_cast<uint32_t>(error);
        found->push_back(fault);
      }
      return;
    }
    FileIdentity identity = IdentityOfStat(info);
    Linked linked;
    int linkError = 0;
    const bool throughLink = S_ISLNK(info.st_mode);
    if (throughLink) {
      linkError = ResolveLink(folder, name, Shown(name), &identity, &linked.top,
                              &linked.leaf);
      if (linkError == ENOENT)
        return;  // dangling
      // A link to a folder is not followed.
      if (linkError == 0 && identity.isFolder)
        return;
      if (linkError != 0)
        identity = FileIdentity();
    }
    // The patterns before the identity: one that names the output folder,
    // or the file behind standard output, matched a name.
    if (Excluded(walk_, name, below, identity))
      return;
    if (!throughLink && S_ISDIR(info.st_mode)) {
      if (!Skipped(*walk_, identity))
        found->push_back(FoundOf(Found::kFolder, start, identity));
      return;
    }
    if (!Included(walk_, name, below) || Skipped(*walk_, identity))
      return;
    Found entry = FoundOf(Found::kScript, start, identity);
    if (linkError != 0) {
      entry.kind = Found::kFault;
      entry.detail = static_cast<uint32_t>(linkError);
    } else if (!identity.isRegular) {
      // Opening a FIFO would wait for a writer, a device do what its
      // driver does: only a regular file is a script of a walk.
      entry.kind = Found::kFault;
      entry.flags |= kSkipped;
    } else if (throughLink) {
      entry.flags |= kThroughLink;
      entry.detail = static_cast<uint32_t>(level->links.size());
      linked.identity = identity;
      level->links.push_back(std::move(linked));
    }
    found->push_back(entry);
  }

  Walk* walk_;
  const PathString top_;
  PathString within_;  // from top_ to the current folder
  std::vector<Level> levels_;
  // The levels below the one named whose descriptor is kept, shallowest
  // first.
  std::deque<size_t> kept_;
  std::set<std::pair<uint64_t, uint64_t>> ancestors_;
};

}  // namespace

int ListFolder(int folder, FolderNames* names) {
  names->text.clear();
  names->starts.clear();
  const int listed = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listed < 0)
    return errno;
  DIR* dir = fdopendir(listed);
  if (dir == nullptr) {
    const int error = errno;
    close(listed);
    return error;
  }
  // The duplicate shares the folder's offset, which an earlier listing may
  // have left at the end.
  rewinddir(dir);
  int error = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    names->starts.push_back(names->text.size());
    names->text.insert(names->text.end(), entry->d_name,
                       entry->d_name + strlen(entry->d_name) + 1);
  }
  closedir(dir);
  if (error != 0) {
    names->text.clear();
    names->starts.clear();
    return error;
  }
  const char* text = names->text.data();
  std::sort(names->starts.begin(), names->starts.end(), [&](size_t a, size_t b) {
    return strcmp(text + a, text + b) < 0;
  });
  return 0;
}

std::vector<Named> Expand(const PathString& given) {
  return {Named{given, given}};
}

void WalkNamedFolder(Walk* walk, const Named& top) {
  Walker(walk, top.shown).Run();
}

// A file named is opened in its folder as typed; through a symbolic link,
// in the folder of the file it points to, resolved now, once.  A link
// that resolves to no path (/dev/stdin on a pipe) keeps the path typed.
Script NamedScript(const Named& named, const FileIdentity& identity) {
  const PathString& path = named.shown;
  Script script{path, LastComponent(path), identity, FolderOf(path),
                PathString(), LastComponent(path), false};
  if (!IdentityOfPath(path.c_str(), Links::kKeep).isLink)
    return script;
  FileIdentity target;
  PathString top;
  PathString leaf;
  if (ResolveLink(AT_FDCWD, path, path, &target, &top, &leaf) == 0 &&
      !target.isFolder) {
    script.identity = target;
    script.top = top;
    script.name = leaf;
  }
  return script;
}

// The folders that the scripts from `from` on are opened from, as the
// plan finds them: `top`, whose identity `folder` was taken before it was
// walked (a folder swapped during the walk is then not its scripts'
// folder), and the others (the folders of links, of a script named) as
// they are now, each looked at once however many scripts it holds.  The
// walk's own folders, from `foldersFrom` on, are all below `top`.
void NoteTops(ScriptTable* scripts, size_t from, size_t foldersFrom,
              const PathString* top, const FileIdentity* folder) {
  for (size_t i = foldersFrom; i < scripts->folders.size(); ++i) {
    ScriptFolder& found = scripts->folders[i];
    found.topKnown = folder->present;
    found.topVolume = folder->volume;
    found.topIndex = folder->index;
  }
  const PathString* last = nullptr;
  FileIdentity known = FileIdentity();
  for (size_t i = from; i < ScriptCount(*scripts); ++i) {
    const ScriptEntry& entry = scripts->entries[i];
    if (entry.folder != kWholeScript)
      continue;
    Script& script = scripts->whole[entry.name];
    if (top != nullptr && script.top == *top) {
      known = *folder;
      last = nullptr;
    } else if (last == nullptr || *last != script.top) {
      const PathString path = script.top.empty() ? PathString(".") : script.top;
      known = IdentityOfPath(path.c_str(), Links::kFollow);
      last = &script.top;
    }
    script.topKnown = known.present;
    script.topVolume = known.volume;
    script.topIndex = known.index;
  }
}

int OpenScriptFolder(const Script& script, int* folder) {
  *folder = -1;
  const PathString top = script.top.empty() ? PathString(".") : script.top;
  Descriptor at(open(top.c_str(), kFolderFlags));
  if (at.get() < 0)
    return errno;
  struct stat info;
  if (script.topKnown &&
      (fstat(at.get(), &info) != 0 ||
       static_cast<uint64_t>(info.st_dev) != script.topVolume ||
       static_cast<uint64_t>(info.st_ino) != script.topIndex))
    return kChangedDuringRun;
  size_t start = 0;
  while (start <= script.within.size()) {
    size_t end = script.within.find(kPathSeparator, start);
    if (end == PathString::npos)
      end = script.within.size();
    if (end > start) {
      const PathString name = script.within.substr(start, end - start);
      const int next = OpenFolderBelow(at.get(), name.c_str());
      if (next < 0)
        return errno;
      at.Reset(next);
    }
    start = end + 1;
  }
  *folder = at.Release();
  return 0;
}
