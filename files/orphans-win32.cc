// The Windows half of the orphans: every path verbatim, a reparse point
// (a link, a junction) never followed nor taken for an orphan, and each
// file judged, renamed and removed through the one handle it was opened
// with, so that what is removed is what was judged.

#include "files/orphans.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "files/destination.h"
#include "files/errors.h"
#include "files/in_flight.h"
#include "files/orphans_internal.h"
#include "files/platform-win32.h"
#include "translate/new_style.h"

namespace {

// Opens `system` itself, never what a reparse point in its place names;
// `access` beside reading.
HANDLE OpenFile(const PathString& system, DWORD access) {
  return CreateFileW(system.c_str(), GENERIC_READ | access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether the open `file` is a regular file that begins with quelt's
// header, read from the handle; 0, or the error.
// The whole of `file`, from its start: an orphan's bytes for a diff.
int ReadWhole(HANDLE file, std::string* bytes) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
    return ErrorOfLastCall();
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr))
      return ErrorOfLastCall();
    if (got == 0)
      return 0;
    bytes->append(buffer, got);
  }
}

int JudgeOpened(HANDLE file, bool* quelts) {
  *quelts = false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info))
    return ErrorOfLastCall();
  if (GetFileType(file) != FILE_TYPE_DISK ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return 0;
  char head[kQueltsHeadLength];
  DWORD size = 0;
  while (size < sizeof head) {
    DWORD got = 0;
    if (!ReadFile(file, head + size, static_cast<DWORD>(sizeof head) - size, &got,
                  nullptr))
      return ErrorOfLastCall();
    if (got == 0)
      break;
    size += got;
  }
  *quelts = BeginsWithQueltsHeader(head, size);
  return 0;
}

struct Level {
  PathString system;
  PathString below;
  std::vector<FolderEntry> entries;
  size_t next;
};

void Fault(OrphanSearch* search, const PathString& shown, int error) {
  search->faults->push_back(WalkFault{shown, error, false});
}

// Renames the open `file` to `name` beside it, never over another.
bool RenameOpened(HANDLE file, const PathString& folder, const PathString& name) {
  const PathString target = JoinPath(folder, name);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(WCHAR));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(WCHAR));
  memcpy(rename->FileName, target.c_str(), target.size() * sizeof(WCHAR));
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

Pruned PruneFile(const PathString& top, const PathString& below) {
  Pruned pruned{below, PruneEnd::kFailed, 0, PathString()};
  const PathString folder =
      WithinOf(below).empty() ? top : JoinPath(top, WithinOf(below));
  HANDLE file = OpenFile(JoinPath(folder, LeafOf(below)), DELETE);
  if (file == INVALID_HANDLE_VALUE) {
    pruned.error = ErrorOfLastCall();
    if (pruned.error == ENOENT)
      pruned.end = PruneEnd::kNotOrphan;
    return pruned;
  }
  bool quelts = false;
  pruned.error = JudgeOpened(file, &quelts);
  if (pruned.error == 0 && !quelts)
    pruned.end = PruneEnd::kNotOrphan;
  if (pruned.error != 0 || !quelts) {
    CloseHandle(file);
    return pruned;
  }
  // Renamed first, as on POSIX, so that the name is free the moment the
  // file is marked for deletion, whoever else holds it open.
  bool renamed = false;
  for (int attempt = 0; attempt < kTemporaryAttempts && !renamed; ++attempt) {
    renamed = RenameOpened(file, folder, TemporaryName());
    if (!renamed && GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  if (renamed && SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                            sizeof disposition)) {
    pruned.end = PruneEnd::kRemoved;
  } else {
    pruned.error = ErrorOfLastCall();
    if (renamed)
      RenameOpened(file, folder, LeafOf(below));
  }
  CloseHandle(file);
  return pruned;
}

void RemoveEmptied(const PathString& top, std::set<PathString> folders,
                   PruneNote note, void* context) {
  while (!folders.empty()) {
    auto deepest = std::max_element(
        folders.begin(), folders.end(),
        [](const PathString& a, const PathString& b) { return a.size() < b.size(); });
    const PathString within = *deepest;
    folders.erase(deepest);
    const PathString system = JoinPath(top, within);
    bool removed;
    {
      NamingLock naming;
      // A reparse point put in its place is not a folder the pruning
      // emptied.
      const DWORD attributes = GetFileAttributesW(system.c_str());
      removed = attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                RemoveDirectoryW(system.c_str());
    }
    if (!removed)
      continue;
    note(context, Pruned{within, PruneEnd::kFolderRemoved, 0, PathString()});
    if (!WithinOf(within).empty())
      folders.insert(WithinOf(within));
  }
}

}  // namespace

// With a stack of its own, as the walk of scripts: a verbatim path may be
// deeper than the thread's stack would go by recursion.
void WalkForOrphans(const PathString& outDir, OrphanSearch* search) {
  std::vector<Level> levels;
  levels.push_back(Level{VerbatimPath(outDir), PathString(), {}, 0});
  int error = ListFolder(levels.back().system, &levels.back().entries);
  // A folder that is not there holds no orphan.
  if (error != 0) {
    if (error != ENOENT)
      Fault(search, outDir, error);
    return;
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const FolderEntry entry = std::move(level.entries[level.next++]);
    if (entry.name[0] == '.' || (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      continue;
    const PathString system = JoinPath(level.system, entry.name);
    const PathString below =
        level.below.empty() ? entry.name : level.below + kPathSeparator + entry.name;
    const PathString shown = JoinPath(outDir, below);
    FileIdentity identity = FileIdentity();
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      identity.isFolder = true;
      if (!WalksInto(search, entry.name, below, identity))
        continue;
      Level inner{system, below, {}, 0};
      error = ListFolder(system, &inner.entries);
      if (error == 0)
        levels.push_back(std::move(inner));
      else if (error != ENOENT)
        Fault(search, shown, error);
      continue;
    }
    HANDLE file = OpenFile(system, 0);
    if (file == INVALID_HANDLE_VALUE) {
      error = ErrorOfLastCall();
      if (error != ENOENT)
        Fault(search, shown, error);
      continue;
    }
    identity = IdentityOfHandle(file);
    bool quelts = false;
    error = identity.isRegular && MayBeOrphan(search, entry.name, below, identity)
                ? JudgeOpened(file, &quelts)
                : 0;
    std::string bytes;
    if (error == 0 && quelts && search->contents != nullptr)
      error = ReadWhole(file, &bytes);
    CloseHandle(file);
    if (error != 0) {
      Fault(search, shown, error);
    } else if (quelts) {
      if (search->contents != nullptr)
        search->contents->push_back(std::move(bytes));
      search->orphans->push_back(below);
    }
  }
}

void PruneOrphans(const PathString& outDir, const FileIdentity& planned,
                  const std::vector<PathString>& orphans, PruneNote note,
                  void* context) {
  (void)planned;
  const PathString top = VerbatimPath(outDir);
  std::set<PathString> emptied;
  for (const PathString& below : orphans) {
    Pruned pruned;
    {
      NamingLock naming;
      pruned = PruneFile(top, below);
    }
    if (pruned.end == PruneEnd::kRemoved && !WithinOf(below).empty())
      emptied.insert(WithinOf(below));
    note(context, pruned);
  }
  RemoveEmptied(top, emptied, note, context);
}
