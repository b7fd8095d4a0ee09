// Paths on Linux: bytes, shown as they are, and a name is its bytes.

#include "files/path.h"

std::string DisplayPath(const PathChar* path) {
  return path;
}

// A colon is a character of a name like any other.
bool EndsWithDrive(const PathString&, size_t) {
  return false;
}

int CompareNames(const PathString& a, const PathString& b) {
  return a.compare(b);
}
