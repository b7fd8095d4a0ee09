#include "files/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const bool kCaseless = true;
#else
const bool kCaseless = false;
#endif

PathChar Fold(PathChar c) {
  if (kCaseless && c >= 'A' && c <= 'Z')
    return static_cast<PathChar>(c - 'A' + 'a');
  return c;
}

// One element of a pattern: a run of stars, a "?", a closed set, or a
// character (an unclosed "[" among them).
struct GlobToken {
  enum Kind { kStar, kAny, kSet, kChar } kind;
  size_t begin;  // a set's members, between its "[" (and "!") and its "]"
  size_t end;
  bool negated;
  PathChar c;
};

std::vector<GlobToken> ParseGlob(const PathString& pattern) {
  std::vector<GlobToken> tokens;
  const size_t size = pattern.size();
  for (size_t at = 0; at < size; ++at) {
    const PathChar c = pattern[at];
    if (c == '*') {
      if (tokens.empty() || tokens.back().kind != GlobToken::kStar)
        tokens.push_back(GlobToken{GlobToken::kStar, 0, 0, false, c});
      continue;
    }
    if (c == '?') {
      tokens.push_back(GlobToken{GlobToken::kAny, 0, 0, false, c});
      continue;
    }
    if (c == '[') {
      size_t member = at + 1;
      const bool negated =
          member < size && (pattern[member] == '!' || pattern[member] == '^');
      if (negated)
        ++member;
      // A "]" right after the "[" is a member of the set.
      size_t close = member;
      while (close < size && (pattern[close] != ']' || close == member)) {
        if (close + 2 < size && pattern[close + 1] == '-' &&
            pattern[close + 2] != ']')
          close += 3;
        else
          ++close;
      }
      if (close < size) {
        tokens.push_back(GlobToken{GlobToken::kSet, member, close, negated, c});
        at = close;
        continue;
      }
      // No closing "]": the "[" is a character of its own.
    }
    tokens.push_back(GlobToken{GlobToken::kChar, 0, 0, false, c});
  }
  return tokens;
}

bool InSet(const PathString& pattern, const GlobToken& set, PathChar c) {
  const PathChar folded = Fold(c);
  for (size_t at = set.begin; at < set.end;) {
    // The parse kept each range whole before the closing "]".
    if (at + 2 < set.end && pattern[at + 1] == '-') {
      if (Fold(pattern[at]) <= folded && folded <= Fold(pattern[at + 2]))
        return true;
      at += 3;
    } else {
      if (Fold(pattern[at]) == folded)
        return true;
      ++at;
    }
  }
  return false;
}

bool TokenTakes(const PathString& pattern, const GlobToken& token, PathChar c) {
  switch (token.kind) {
    case GlobToken::kAny:
      return c != '/';
    case GlobToken::kSet:
      return InSet(pattern, token, c) != token.negated;
    case GlobToken::kChar:
      return Fold(token.c) == Fold(c);
    case GlobToken::kStar:
      break;
  }
  return false;
}

// A star may match nothing: to be before it is to be after it too.
void FollowStars(const std::vector<GlobToken>& tokens, std::vector<char>* states) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if ((*states)[i] && tokens[i].kind == GlobToken::kStar)
      (*states)[i + 1] = 1;
  }
}

bool HoldsSlash(const PathString& pattern) {
  return pattern.find(PathChar('/')) != PathString::npos;
}

// `below` with "/" between its parts, as the patterns have them.
PathString WithSlashes(PathString below) {
  std::replace(below.begin(), below.end(), kPathSeparator, PathChar('/'));
  return below;
}

// A pattern's "\\" is a folder separator too on Windows, where paths are
// written with it.
bool Matches(const std::vector<PathString>& patterns, const PathString& name,
             const PathString& below) {
  for (const PathString& given : patterns) {
    const PathString pattern = WithSlashes(given);
    if (MatchGlob(pattern, HoldsSlash(pattern) ? WithSlashes(below) : name))
      return true;
  }
  return false;
}

bool IsSeparator(PathChar c) {
  return c == '/' || c == kPathSeparator;
}

PathString Join(const PathString& folder, const PathString& name) {
  if (!folder.empty() && IsSeparator(folder.back()))
    return folder + name;
  return folder + kPathSeparator + name;
}

// Where the name a path ends with starts, and ends before the separators
// after it.
void LastComponentBounds(const PathString& path, size_t* start, size_t* end) {
  *end = path.size();
  while (*end > 1 && IsSeparator(path[*end - 1]))
    --*end;
  *start = *end;
  while (*start > 0 && !IsSeparator(path[*start - 1]))
    --*start;
}

// The name a path ends with, without the separators after it.
PathString LastComponent(const PathString& path) {
  size_t start;
  size_t end;
  LastComponentBounds(path, &start, &end);
  return path.substr(start, end - start);
}

// The folder of a file's path, as typed: "." when it has none, the root
// when the file is in it.
PathString FolderOf(const PathString& path) {
  size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1]))
    --end;
  while (end > 0 && !IsSeparator(path[end - 1]))
    --end;
  if (end == 0)
    return PathString(1, PathChar('.'));
  const size_t separator = end - 1;
  while (end > 1 && IsSeparator(path[end - 1]))
    --end;
  if (end == 1 && IsSeparator(path[0]))
    return path.substr(0, 1);
#ifdef _WIN32
  // "C:" alone is the drive's current folder, not its root.
  if (path[end - 1] == ':')
    return path.substr(0, separator + 1);
#else
  (void)separator;
#endif
  return path.substr(0, end);
}

// A path named, or one of those a wildcard expands to: as messages show it,
// and as the system is asked for it.
struct Named {
  PathString shown;
  PathString system;
};

struct Walk {
  const WalkRules* rules;
  std::vector<Script>* scripts;
  std::vector<WalkFault>* faults;
  std::set<std::pair<uint64_t, uint64_t>> seen;
  std::vector<PathString> include;
  size_t matched;  // files taken or found again
};

bool Skipped(const Walk& walk, const FileIdentity& identity) {
  for (const FileIdentity& skipped : walk.rules->skipped) {
    if (SameFile(skipped, identity))
      return true;
  }
  return false;
}

// Takes a file once; answers whether it was new.
bool Take(Walk* walk, Script script) {
  ++walk->matched;
  const FileIdentity& identity = script.identity;
  if (identity.present &&
      !walk->seen.insert(std::make_pair(identity.volume, identity.index)).second)
    return false;
  walk->scripts->push_back(std::move(script));
  return true;
}

void Fault(Walk* walk, const PathString& path, int error, bool skipped) {
  walk->faults->push_back(WalkFault{path, error, skipped});
}

#ifdef _WIN32

// What a listing says of one of its names.
struct Entry {
  PathString name;
  std::string order;  // the name's UTF-8, which decides the order
  DWORD attributes;
  DWORD tag;  // the kind of reparse point, where it is one
};

// Reparse points that Windows shows for what WSL made on NTFS: a FIFO, a
// socket, a device.  None of them opens as a file.
const DWORD kNotFileTags[] = {0x80000023, 0x80000024, 0x80000025, 0x80000026};

bool IsNotFileTag(DWORD tag) {
  for (DWORD kind : kNotFileTags) {
    if (tag == kind)
      return true;
  }
  return false;
}

// The names in the verbatim `folder` but "." and "..", in the order of
// their UTF-8 bytes; 0, or the error.
int ListFolder(const PathString& folder, std::vector<Entry>* entries) {
  entries->clear();
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(Join(folder, L"*").c_str(), FindExInfoBasic,
                                 &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Nothing matched "*": a root without even "." and "..".
    return error == ERROR_FILE_NOT_FOUND ? 0 : ErrnoOfSystemError(error);
  }
  do {
    PathString name = found.cFileName;
    if (name == L"." || name == L"..")
      continue;
    const DWORD tag = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                          ? found.dwReserved0
                          : 0;
    entries->push_back(
        Entry{name, DisplayPath(name.c_str()), found.dwFileAttributes, tag});
  } while (FindNextFileW(find, &found));
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    entries->clear();
    return ErrnoOfSystemError(error);
  }
  std::sort(entries->begin(), entries->end(),
            [](const Entry& a, const Entry& b) { return a.order < b.order; });
  return 0;
}

// A folder of the walk, with what is left of its listing.
struct Level {
  PathString shown;   // as messages show it
  PathString system;  // verbatim
  PathString below;   // below the folder named
  std::vector<Entry> entries;
  size_t next;
};

// What an entry is, by a handle opened on it without asking for access,
// which opens it whatever another program holds it with; links followed.
// 0, or the error.
int IdentifyEntry(const PathString& system, FileIdentity* identity) {
  HANDLE handle = CreateFileW(
      system.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return ErrnoOfSystemError(GetLastError());
  *identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return 0;
}

// Walks with a stack of its own, not by recursion: a verbatim path may be
// 32,767 characters long, and a folder for each two of them would overflow
// the thread's stack.
void WalkNamedFolder(Walk* walk, const Named& top) {
  std::vector<Level> levels;
  levels.push_back(Level{top.shown, top.system, PathString(), {}, 0});
  int error = ListFolder(top.system, &levels.back().entries);
  if (error != 0) {
    Fault(walk, top.shown, error, false);
    return;
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const Entry entry = std::move(level.entries[level.next++]);
    if (entry.name[0] == '.')
      continue;
    const PathString shown = Join(level.shown, entry.name);
    const PathString system = Join(level.system, entry.name);
    const PathString below = level.below.empty()
                                 ? entry.name
                                 : level.below + kPathSeparator + entry.name;
    const bool reparse = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool link = reparse && (entry.tag == IO_REPARSE_TAG_SYMLINK ||
                                  entry.tag == IO_REPARSE_TAG_MOUNT_POINT);
    // A link to a folder, or a junction, is not followed.
    if (link && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      continue;
    FileIdentity identity = FileIdentity();
    bool regular = !(reparse && IsNotFileTag(entry.tag));
    if (regular) {
      error = IdentifyEntry(system, &identity);
      // Gone since the listing, or a link to nothing.
      if (error == ENOENT)
        continue;
      if (error != 0 && !link) {
        Fault(walk, shown, error, false);
        continue;
      }
      // A link to a file that turns out to be a folder is not followed
      // either.
      if (link && identity.isFolder)
        continue;
      // A pipe or a console: nothing on a disk.
      regular = error != 0 || identity.present;
    }
    if (Skipped(*walk, identity) ||
        Matches(walk->rules->exclude, entry.name, below))
      continue;
    if (identity.isFolder) {
      Level inner{shown, system, below, {}, 0};
      error = ListFolder(system, &inner.entries);
      if (error == 0)
        levels.push_back(std::move(inner));
      else if (error != ENOENT)  // ENOENT: gone since the listing
        Fault(walk, shown, error, false);
      continue;
    }
    if (!Matches(walk->include, entry.name, below))
      continue;
    if (error != 0)
      Fault(walk, shown, error, false);
    else if (!regular)
      Fault(walk, shown, 0, true);
    else
      Take(walk, Script{shown, below, identity, top.system, level.below,
                        entry.name, true});
  }
}

// A file named is opened by the verbatim path of what was typed, and goes
// to the name that path ends with: the name Windows took it for.
Script NamedScript(const Named& named, const FileIdentity& identity) {
  const PathString name = LastComponent(named.system);
  return Script{named.shown, name, identity, FolderOf(named.system),
                PathString(), name, false};
}

#else  // POSIX

// Folders the walk keeps open, from the one named down; a deeper one is
// opened again from the deepest of them each time it is needed, so that
// `ulimit -n 16` still walks a tree of any depth.
const size_t kKeptLevels = 8;

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(-1); }
  int get() const { return descriptor_; }
  int Release() {
    int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }
  void Reset(int descriptor) {
    if (descriptor_ >= 0)
      close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

int OpenFolderBelow(int folder, const char* name) {
  return openat(folder, name, kFolderFlags | O_NOFOLLOW);
}

// The names in the open `folder`, in byte order.  The listing reads a
// duplicate, so that `folder` itself stays the caller's.
int ListFolder(int folder, std::vector<PathString>* names) {
  names->clear();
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
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names->push_back(entry->d_name);
  }
  closedir(dir);
  if (error != 0) {
    names->clear();
    return error;
  }
  std::sort(names->begin(), names->end());
  return 0;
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

// An entry of a folder, as found while the folder was open.
struct Found {
  enum Kind { kScript, kFolder, kFault } kind;
  PathString name;
  FileIdentity identity;
  bool throughLink;
  PathString top;  // the resolved folder and name of a linked script
  PathString leaf;
  int error;
  bool skipped;
};

// A folder on the way from the one named to the one walked.
struct Level {
  size_t withinSize;  // of Walker::within, this folder's included
  size_t nameStart;   // where its own name starts in Walker::within
  int descriptor;     // -1 below the kept levels
  std::pair<uint64_t, uint64_t> identity;
  std::vector<Found> found;
  size_t next;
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
      Fault(walk_, top_, errno, false);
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
      const Found found = std::move(level.found[level.next++]);
      switch (found.kind) {
        case Found::kScript:
          TakeScript(found);
          break;
        case Found::kFault:
          Fault(walk_, Shown(found.name), found.error, found.skipped);
          break;
        case Found::kFolder:
          Descend(found.name);
          break;
      }
    }
  }

 private:
  // The path messages show for `name` in the current folder.
  PathString Shown(const PathString& name) const {
    const PathString folder = within_.empty() ? top_ : Join(top_, within_);
    return Join(folder, name);
  }

  PathString Below(const PathString& name) const {
    return within_.empty() ? name : within_ + kPathSeparator + name;
  }

  void TakeScript(const Found& found) {
    Script script{Shown(found.name), Below(found.name), found.identity,
                  top_, within_, found.name, true};
    if (found.throughLink) {
      script.top = found.top;
      script.within.clear();
      script.name = found.leaf;
    }
    Take(walk_, std::move(script));
  }

  // The current folder, open: kept, or opened again from the deepest kept
  // one, each name without following a link.
  int Reopen(Descriptor* transient) {
    const size_t depth = levels_.size() - 1;
    if (levels_[depth].descriptor >= 0)
      return levels_[depth].descriptor;
    int at = levels_[kKeptLevels - 1].descriptor;
    for (size_t i = kKeptLevels; i <= depth; ++i) {
      const Level& level = levels_[i];
      const size_t end = level.withinSize;
      const PathString name =
          within_.substr(level.nameStart, end - level.nameStart);
      const int next = OpenFolderBelow(at, name.c_str());
      if (next < 0)
        return -1;  // errno tells why
      transient->Reset(next);
      at = next;
    }
    return at;
  }

  void Descend(const PathString& name) {
    Descriptor parent(-1);
    const int at = Reopen(&parent);
    if (at < 0) {
      const int error = errno;
      Fault(walk_, Shown(name), error, false);
      return;
    }
    Descriptor folder(OpenFolderBelow(at, name.c_str()));
    const int error = errno;
    parent.Reset(-1);
    const size_t nameStart = within_.empty() ? 0 : within_.size() + 1;
    const size_t before = within_.size();
    const PathString shown = Shown(name);
    if (!within_.empty())
      within_ += kPathSeparator;
    within_ += name;
    if (folder.get() < 0) {
      // Gone since the listing: nothing to walk, as with a file gone.
      if (error != ENOENT)
        Fault(walk_, shown, error, false);
      within_.resize(before);
      return;
    }
    if (!Enter(&folder, nameStart))
      within_.resize(before);
  }

  // Lists the open folder at the end of `within_` and pushes it; false
  // when it is not walked.
  bool Enter(Descriptor* folder, size_t nameStart) {
    const PathString shownFolder = within_.empty() ? top_ : Join(top_, within_);
    struct stat info;
    if (fstat(folder->get(), &info) != 0) {
      Fault(walk_, shownFolder, errno, false);
      return false;
    }
    const FileIdentity identity = IdentityOfStat(info);
    const std::pair<uint64_t, uint64_t> key(identity.volume, identity.index);
    // A folder swapped in since its entry was seen is checked again; one
    // of its own ancestors (a bind mount's loop) would be walked forever.
    if ((!levels_.empty() && Skipped(*walk_, identity)) ||
        ancestors_.count(key) != 0)
      return false;
    std::vector<PathString> names;
    const int error = ListFolder(folder->get(), &names);
    if (error != 0) {
      Fault(walk_, shownFolder, error, false);
      return false;
    }
    Level level;
    level.withinSize = within_.size();
    level.nameStart = nameStart;
    level.identity = key;
    level.next = 0;
    for (const PathString& name : names)
      Identify(folder->get(), name, &level.found);
    level.descriptor =
        levels_.size() < kKeptLevels ? folder->Release() : -1;
    levels_.push_back(std::move(level));
    ancestors_.insert(key);
    return true;
  }

  void Leave() {
    Level& level = levels_.back();
    if (level.descriptor >= 0)
      close(level.descriptor);
    ancestors_.erase(level.identity);
    within_.resize(level.nameStart == 0 ? 0 : level.nameStart - 1);
    levels_.pop_back();
  }

  // What the entry `name` of the open `folder` is, without following a
  // link, and whether the rules take it.
  void Identify(int folder, const PathString& name, std::vector<Found>* found) {
    if (name[0] == '.')
      return;
    const PathString below = Below(name);
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error != ENOENT)  // ENOENT: gone since the listing
        found->push_back(Found{Found::kFault, name, FileIdentity(), false,
                               PathString(), PathString(), error, false});
      return;
    }
    Found entry{Found::kScript, name, IdentityOfStat(info), false,
                PathString(), PathString(), 0, false};
    int linkError = 0;
    if (S_ISLNK(info.st_mode)) {
      entry.throughLink = true;
      linkError = ResolveLink(folder, name, Shown(name), &entry.identity,
                              &entry.top, &entry.leaf);
      if (linkError == ENOENT)
        return;  // dangling
      // A link to a folder is not followed.
      if (linkError == 0 && entry.identity.isFolder)
        return;
      if (linkError != 0)
        entry.identity = FileIdentity();
    }
    if (Skipped(*walk_, entry.identity) ||
        Matches(walk_->rules->exclude, name, below))
      return;
    if (!entry.throughLink && S_ISDIR(info.st_mode)) {
      entry.kind = Found::kFolder;
      found->push_back(std::move(entry));
      return;
    }
    if (!Matches(walk_->include, name, below))
      return;
    if (linkError != 0) {
      entry.kind = Found::kFault;
      entry.error = linkError;
    } else if (!entry.identity.known) {
      // Opening a FIFO would wait for a writer, a device do what its
      // driver does: only a regular file is a script of a walk.
      entry.kind = Found::kFault;
      entry.skipped = true;
    }
    found->push_back(std::move(entry));
  }

  Walk* walk_;
  const PathString top_;
  PathString within_;  // from top_ to the current folder
  std::vector<Level> levels_;
  std::set<std::pair<uint64_t, uint64_t>> ancestors_;
};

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

#endif

// The paths that `given` names: itself, or on Windows, where no shell
// expands wildcards, the files whose long names match its last component
// (FindFirstFileW also matches 8.3 short names: *.txt finds a.txt1).
std::vector<Named> Expand(const PathString& given) {
#ifdef _WIN32
  size_t start;
  size_t end;
  LastComponentBounds(given, &start, &end);
  const PathString pattern = given.substr(start, end - start);
  if (pattern.find_first_of(L"*?") == PathString::npos)
    return {Named{given, VerbatimPath(given)}};
  // The folder as typed; the names as listed, whatever Windows would make
  // of them typed (CON.txt, "sub.").
  const PathString folder = given.substr(0, start);
  const PathString system = VerbatimPath(folder.empty() ? L"." : folder);
  std::vector<Entry> entries;
  std::vector<Named> paths;
  if (ListFolder(system, &entries) != 0)
    return paths;
  for (const Entry& entry : entries) {
    if (MatchGlob(pattern, entry.name))
      paths.push_back(Named{folder + entry.name, Join(system, entry.name)});
  }
  return paths;
#else
  return {Named{given, given}};
#endif
}

}  // namespace

// The states of the pattern that the text read so far can be in, one
// character at a time: O(text × pattern), where trying each split at each
// star took exponential time (`*a*a*a*a*b` against 244 characters, 12 s).
// Remembering only the last star would not do: a set may match the "/"
// that stops a star (`*[!x]*` matches "a/").
bool MatchGlob(const PathString& pattern, const PathString& text) {
  const std::vector<GlobToken> tokens = ParseGlob(pattern);
  const size_t count = tokens.size();
  std::vector<char> states(count + 1, 0);
  std::vector<char> next(count + 1, 0);
  states[0] = 1;
  FollowStars(tokens, &states);
  for (const PathChar c : text) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
      if (!states[i])
        continue;
      const GlobToken& token = tokens[i];
      if (token.kind == GlobToken::kStar) {
        if (c != '/') {
          next[i] = 1;
          any = true;
        }
      } else if (TokenTakes(pattern, token, c)) {
        next[i + 1] = 1;
        any = true;
      }
    }
    if (!any)
      return false;
    FollowStars(tokens, &next);
    states.swap(next);
  }
  return states[count] != 0;
}

#ifdef _WIN32
PathString VerbatimScriptPath(const Script& script) {
  const PathString folder =
      script.within.empty() ? script.top : Join(script.top, script.within);
  return Join(folder, script.name);
}
#else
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
#endif

namespace {

// The folders that the scripts from `from` on are opened from, as the
// plan finds them: `top`, whose identity `folder` was taken before it was
// walked (a folder swapped during the walk is then not its scripts'
// folder), and the others (the folders of links, of a script named) as
// they are now, each looked at once however many scripts it holds.
void NoteTops(std::vector<Script>* scripts, size_t from, const PathString* top,
              const FileIdentity* folder) {
#ifdef _WIN32
  (void)scripts;
  (void)from;
  (void)top;
  (void)folder;
#else
  const PathString* last = nullptr;
  FileIdentity known = FileIdentity();
  for (size_t i = from; i < scripts->size(); ++i) {
    Script& script = (*scripts)[i];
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
#endif
}

}  // namespace

bool CollectScripts(const std::vector<PathString>& paths, const WalkRules& rules,
                    std::vector<Script>* scripts, std::vector<WalkFault>* faults,
                    std::string* error) {
  Walk walk;
  walk.rules = &rules;
  walk.scripts = scripts;
  walk.faults = faults;
  walk.matched = 0;
  walk.include = rules.include;
  if (walk.include.empty()) {
    const PathChar kScripts[] = {'*', '.', 't', 'x', 't', 0};
    walk.include.push_back(kScripts);
  }
  for (const PathString& given : paths) {
    std::vector<Named> named = Expand(given);
    if (named.empty()) {
      *error = DisplayPath(given.c_str()) + ": no file matches";
      return false;
    }
    for (const Named& path : named) {
      FileIdentity identity = IdentityOfPath(path.system.c_str(), Links::kFollow);
      if (!identity.present) {
        *error = DisplayPath(path.shown.c_str()) + ": " +
                 strerror(identity.error != 0 ? identity.error : ENOENT);
        return false;
      }
      const size_t from = scripts->size();
      if (!identity.isFolder) {
        Take(&walk, NamedScript(path, identity));
        NoteTops(scripts, from, nullptr, nullptr);
        continue;
      }
      size_t matched = walk.matched;
      size_t folderFaults = faults->size();
      WalkNamedFolder(&walk, path);
      NoteTops(scripts, from, &path.system, &identity);
      // A fault, even an entry skipped with a warning, was said about the
      // folder: "no script in the folder" would contradict it.
      if (walk.matched == matched && faults->size() == folderFaults) {
        *error = DisplayPath(path.shown.c_str()) + ": no script in the folder";
        return false;
      }
    }
  }
  return true;
}
