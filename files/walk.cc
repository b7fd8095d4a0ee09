#include "files/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <set>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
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

bool MatchFrom(const PathChar* pattern, const PathChar* text) {
  for (; *pattern != 0; ++pattern, ++text) {
    if (*pattern == '*') {
      while (pattern[1] == '*')
        ++pattern;
      for (const PathChar* rest = text;; ++rest) {
        if (MatchFrom(pattern + 1, rest))
          return true;
        if (*rest == 0 || *rest == '/')
          return false;
      }
    }
    if (*text == 0)
      return false;
    if (*pattern == '?') {
      if (*text == '/')
        return false;
      continue;
    }
    if (*pattern == '[') {
      const PathChar* at = pattern + 1;
      bool negated = *at == '!' || *at == '^';
      if (negated)
        ++at;
      bool matched = false;
      // A "]" right after the "[" is a member of the set.
      const PathChar* first = at;
      while (*at != 0 && (*at != ']' || at == first)) {
        if (at[1] == '-' && at[2] != 0 && at[2] != ']') {
          if (Fold(at[0]) <= Fold(*text) && Fold(*text) <= Fold(at[2]))
            matched = true;
          at += 3;
        } else {
          if (Fold(*at) == Fold(*text))
            matched = true;
          ++at;
        }
      }
      if (*at == ']') {
        if (matched == negated)
          return false;
        pattern = at;
        continue;
      }
      // No closing "]": the "[" is a character of its own.
    }
    if (Fold(*pattern) != Fold(*text))
      return false;
  }
  return *text == 0;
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

PathString Join(const PathString& folder, const PathString& name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == kPathSeparator))
    return folder + name;
  return folder + kPathSeparator + name;
}

struct Entry {
  PathString name;
  std::string order;  // the name's UTF-8, which decides the order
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
bool Take(Walk* walk, const PathString& path, const PathString& below,
          const FileIdentity& identity) {
  ++walk->matched;
  if (identity.present &&
      !walk->seen.insert(std::make_pair(identity.volume, identity.index)).second)
    return false;
  walk->scripts->push_back(Script{path, below, identity});
  return true;
}

// The names in `folder`, in the order of their UTF-8 bytes; false when it
// cannot be read.
bool ListFolder(const PathString& folder, std::vector<Entry>* entries,
                int* error) {
  entries->clear();
#ifdef _WIN32
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(Join(folder, L"*").c_str(), FindExInfoBasic,
                                 &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    *error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return false;
  }
  do {
    PathString name = found.cFileName;
    if (name != L"." && name != L"..")
      entries->push_back(Entry{name, DisplayPath(name.c_str())});
  } while (FindNextFileW(find, &found));
  FindClose(find);
#else
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    *error = errno;
    return false;
  }
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    PathString name = entry->d_name;
    if (name != "." && name != "..")
      entries->push_back(Entry{name, name});
  }
  closedir(dir);
#endif
  std::sort(entries->begin(), entries->end(),
            [](const Entry& a, const Entry& b) { return a.order < b.order; });
  return true;
}

void WalkFolder(Walk* walk, const PathString& folder, const PathString& below) {
  std::vector<Entry> entries;
  int error = 0;
  if (!ListFolder(folder, &entries, &error)) {
    walk->faults->push_back(WalkFault{folder, error});
    return;
  }
  for (const Entry& entry : entries) {
    if (entry.name[0] == '.')
      continue;
    const PathString path = Join(folder, entry.name);
    const PathString entryBelow =
        below.empty() ? entry.name : below + kPathSeparator + entry.name;
    bool isFolder;
    bool isLink;
    FileIdentity identity = IdentityOfPath(path.c_str(), false, &isFolder,
                                           &isLink, &error);
    if (!identity.present)
      continue;  // gone since the listing
    if (isLink) {
      // A link to a folder, or a junction, is not followed; a link to a
      // file is taken as the file.
      identity = IdentityOfPath(path.c_str(), true, &isFolder, &isLink, &error);
      if (!identity.present || isFolder)
        continue;
    }
    if (Skipped(*walk, identity) ||
        Matches(walk->rules->exclude, entry.name, entryBelow))
      continue;
    if (isFolder)
      WalkFolder(walk, path, entryBelow);
    else if (Matches(walk->include, entry.name, entryBelow))
      Take(walk, path, entryBelow, identity);
  }
}

bool IsSeparator(PathChar c) {
  return c == '/' || c == kPathSeparator;
}

// The name a path ends with, without the separators after it.
PathString LastComponent(const PathString& path) {
  size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1]))
    --end;
  size_t start = end;
  while (start > 0 && !IsSeparator(path[start - 1]))
    --start;
  return path.substr(start, end - start);
}

// The paths that `given` names: itself, or on Windows, where no shell
// expands wildcards, the files whose long names match its last component
// (FindFirstFileW also matches 8.3 short names: *.txt finds a.txt1).
std::vector<PathString> Expand(const PathString& given) {
#ifdef _WIN32
  PathString pattern = LastComponent(given);
  if (pattern.find_first_of(L"*?") == PathString::npos)
    return {given};
  PathString folder = given.substr(0, given.size() - pattern.size());
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(given.c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      PathString name = found.cFileName;
      if (name != L"." && name != L".." && MatchGlob(pattern, name))
        entries.push_back(Entry{name, DisplayPath(name.c_str())});
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.order < b.order; });
  std::vector<PathString> paths;
  for (const Entry& entry : entries)
    paths.push_back(folder + entry.name);
  return paths;
#else
  return {given};
#endif
}

}  // namespace

bool MatchGlob(const PathString& pattern, const PathString& text) {
  return MatchFrom(pattern.c_str(), text.c_str());
}

bool CollectScripts(const std::vector<PathString>& paths, const WalkRules& rules,
                    std::vector<Script>* scripts, std::vector<WalkFault>* faults,
                    std::string* error) {
  Walk walk;
  walk.rules = &rules;
  walk.scripts = scripts;
  walk.faults = faults;
  walk.include = rules.include;
  if (walk.include.empty()) {
    const PathChar kScripts[] = {'*', '.', 't', 'x', 't', 0};
    walk.include.push_back(kScripts);
  }
  for (const PathString& given : paths) {
    std::vector<PathString> named = Expand(given);
    if (named.empty()) {
      *error = DisplayPath(given.c_str()) + ": no file matches";
      return false;
    }
    for (const PathString& path : named) {
      bool isFolder;
      bool isLink;
      int failure;
      FileIdentity identity =
          IdentityOfPath(path.c_str(), true, &isFolder, &isLink, &failure);
      if (!identity.present) {
        *error = DisplayPath(path.c_str()) + ": " +
                 strerror(failure != 0 ? failure : ENOENT);
        return false;
      }
      if (!isFolder) {
        Take(&walk, path, LastComponent(path), identity);
        continue;
      }
      size_t matched = walk.matched;
      size_t folderFaults = faults->size();
      WalkFolder(&walk, path, PathString());
      if (walk.matched == matched && faults->size() == folderFaults) {
        *error = DisplayPath(path.c_str()) + ": no script in the folder";
        return false;
      }
    }
  }
  return true;
}
