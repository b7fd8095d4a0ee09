// Paths on Linux: bytes, shown as they are, and a name is its bytes.

#include "files/path.h"

#include <cstdlib>

#include <unistd.h>

std::string DisplayPath(const PathChar* path) {
  return path;
}

std::string CurrentFolderShown() {
  char* folder = getcwd(nullptr, 0);
  if (folder == nullptr)
    return std::string();
  const std::string shown = folder;
  free(folder);
  return shown;
}

std::string RealPathShown(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return std::string();
  const std::string shown = real;
  free(real);
  return shown;
}

// A colon is a character of a name like any other.
bool EndsWithDrive(const PathString&, size_t) {
  return false;
}

int CompareNames(PathStringView a, PathStringView b) {
  return a.compare(b);
}
