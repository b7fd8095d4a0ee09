/*
 * Splits and joins path text by scanning for separators, without asking the file system.
 * LastComponentBounds and FolderOf step over trailing separators before they look for the last
 * name, while LastSeparator and FolderPart take the text as it stands.
 */
#include "files/path.h"

PathString JoinPath(const PathString& folder, const PathString& name) {
  if (!folder.empty() && IsSeparator(folder.back()))
    return folder + name;
  return folder + kPathSeparator + name;
}

void LastComponentBounds(const PathString& path, size_t* start, size_t* end) {
  *end = path.size();
  // Stopping at one character keeps "/" whole: start and end are both 1, an empty name.
  while (*end > 1 && IsSeparator(path[*end - 1]))
    --*end;
  *start = *end;
  while (*start > 0 && !IsSeparator(path[*start - 1]))
    --*start;
}

PathString LastComponent(const PathString& path) {
  size_t start;
  size_t end;
  LastComponentBounds(path, &start, &end);
  return path.substr(start, end - start);
}

PathString FolderOf(const PathString& path) {
  size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1]))
    --end;
  while (end > 0 && !IsSeparator(path[end - 1]))
    --end;
  if (end == 0)
    return PathString(1, PathChar('.'));
  // Kept for a drive: in "C:/a.txt" end drops to 2, and cutting after separator 2 keeps "C:/".
  const size_t separator = end - 1;
  while (end > 1 && IsSeparator(path[end - 1]))
    --end;
  if (end == 1 && IsSeparator(path[0]))
    return path.substr(0, 1);
  // "C:" alone is the drive's current folder, not its root.
  if (EndsWithDrive(path, end))
    return path.substr(0, separator + 1);
  return path.substr(0, end);
}

size_t LastSeparator(const PathString& path) {
  for (size_t at = path.size(); at > 0; --at) {
    if (IsSeparator(path[at - 1]))
      return at - 1;
  }
  return PathString::npos;
}

PathString FolderPart(const PathString& path) {
  const size_t at = LastSeparator(path);
  // "/a.txt" gives an empty text, to which the caller's own separator restores the root.
  return at == PathString::npos ? PathString(1, PathChar('.')) : path.substr(0, at);
}

bool SameName(PathStringView a, PathStringView b) {
  return CompareNames(a, b) == 0;
}
