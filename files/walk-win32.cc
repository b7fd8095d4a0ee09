// The Windows half of the walk: every path verbatim (\\?\...), so that
// the names a listing gives are those very files; folders listed by
// FindFirstFileExW, and the wildcards of a path named expanded here,
// where no shell expands them.  Scripts are opened by path.

#include "files/walk.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "files/errors.h"
#include "files/platform-win32.h"
#include "files/walk_internal.h"

namespace {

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

// A folder of the walk, with what is left of its listing.
struct Level {
  PathString shown;   // as messages show it
  PathString system;  // verbatim
  PathString below;   // below the folder named
  std::vector<FolderEntry> entries;
  size_t next;
  // Its index in the walk's table of folders, once it has a script.
  uint32_t folder = kWholeScript;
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

}  // namespace

int ListFolder(const PathString& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(JoinPath(folder, L"*").c_str(), FindExInfoBasic,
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
        FolderEntry{name, DisplayPath(name.c_str()), found.dwFileAttributes, tag});
  } while (FindNextFileW(find, &found));
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    entries->clear();
    return ErrnoOfSystemError(error);
  }
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.order < b.order; });
  return 0;
}

std::vector<Named> Expand(const PathString& given) {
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
  std::vector<FolderEntry> entries;
  std::vector<Named> paths;
  if (ListFolder(system, &entries) != 0)
    return paths;
  for (const FolderEntry& entry : entries) {
    if (MatchGlob(pattern, entry.name))
      paths.push_back(Named{folder + entry.name, JoinPath(system, entry.name)});
  }
  return paths;
}

namespace {

// The index of `level` in the walk's table of folders, added with its
// first script.
uint32_t FolderOfScripts(Walk* walk, const Named& top, Level* level) {
  if (level->folder == kWholeScript) {
    ScriptFolder folder;
    folder.shown = level->shown;
    folder.top = top.system;
    folder.within = level->below;
    level->folder = AddFolder(walk->scripts, folder);
  }
  return level->folder;
}

}  // namespace

// Walks with a stack of its own, not by recursion: a verbatim path may be
// 32,767 characters long, and a folder for each two of them would overflow
// the thread's stack.
void WalkNamedFolder(Walk* walk, const Named& top) {
  std::vector<Level> levels;
  levels.push_back(Level{top.shown, top.system, PathString(), {}, 0, kWholeScript});
  int error = ListFolder(top.system, &levels.back().entries);
  if (error != 0) {
    RecordWalkFault(walk, top.shown, error, false);
    return;
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const FolderEntry entry = std::move(level.entries[level.next++]);
    if (entry.name[0] == '.')
      continue;
    const PathString shown = JoinPath(level.shown, entry.name);
    const PathString system = JoinPath(level.system, entry.name);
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
        RecordWalkFault(walk, shown, error, false);
        continue;
      }
      // A link to a file that turns out to be a folder is not followed
      // either.
      if (link && identity.isFolder)
        continue;
      // A pipe or a console: nothing on a disk.
      regular = error != 0 || identity.present;
    }
    // The patterns before the identity: one that names the output folder,
    // or the file behind standard output, matched a name.
    if (Excluded(walk, entry.name, below, identity))
      continue;
    if (identity.isFolder) {
      if (Skipped(*walk, identity))
        continue;
      Level inner{shown, system, below, {}, 0, kWholeScript};
      error = ListFolder(system, &inner.entries);
      if (error == 0)
        levels.push_back(std::move(inner));
      else if (error != ENOENT)  // ENOENT: gone since the listing
        RecordWalkFault(walk, shown, error, false);
      continue;
    }
    if (!Included(walk, entry.name, below) || Skipped(*walk, identity))
      continue;
    if (error != 0)
      RecordWalkFault(walk, shown, error, false);
    else if (!regular)
      RecordWalkFault(walk, shown, 0, true);
    else
      TakeFound(walk, FolderOfScripts(walk, top, &level), entry.name, identity);
  }
}

// A file named is opened by the verbatim path of what was typed, and goes
// to the name that path ends with: the name Windows took it for.
Script NamedScript(const Named& named, const FileIdentity& identity) {
  const PathString name = LastComponent(named.system);
  return Script{named.shown, name, identity, FolderOf(named.system),
                PathString(), name, false};
}

// A script is opened by its verbatim path (VerbatimScriptPath), not from
// a folder the plan looked at: there is nothing to note.
void NoteTops(ScriptTable* scripts, size_t from, size_t foldersFrom,
              const PathString* top, const FileIdentity* folder) {
  (void)scripts;
  (void)from;
  (void)foldersFrom;
  (void)top;
  (void)folder;
}

PathString VerbatimScriptPath(const Script& script) {
  const PathString folder =
      script.within.empty() ? script.top : JoinPath(script.top, script.within);
  return JoinPath(folder, script.name);
}
