/*
 * Builds blank identities and tells whether two stand for the same file, by volume and index. A
 * list can be searched as it stands, or sorted once with SortFiles and then searched by halving in
 * IsOneOfSorted, which needs that order.
 */
#include "files/identity.h"

#include <algorithm>

FileIdentity UnknownIdentity() {
  FileIdentity identity;
  identity.volume = 0;
  identity.index = 0;
  identity.size = 0;
  identity.modifiedNs = 0;
  identity.isRegular = false;
  identity.onOverlay = false;
  identity.present = false;
  identity.isFolder = false;
  identity.isLink = false;
  identity.error = 0;
  return identity;
}

// Without the present checks two blank identities would match, both having volume 0 and index 0.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.present && b.present && a.volume == b.volume && a.index == b.index;
}

bool IsOneOf(const FileIdentity& identity, const std::vector<FileIdentity>& files) {
  for (const FileIdentity& file : files) {
    if (SameFile(identity, file))
      return true;
  }
  return false;
}

namespace {

bool FileBefore(const FileIdentity& a, const FileIdentity& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
}

}  // namespace

void SortFiles(std::vector<FileIdentity>* files) {
  std::sort(files->begin(), files->end(), FileBefore);
}

bool IsOneOfSorted(const FileIdentity& identity,
                   const std::vector<FileIdentity>& sorted) {
  // Lands on the first entry not ordered before the identity; the loop then walks only the entries
  // with equal numbers.
  auto file = std::lower_bound(sorted.begin(), sorted.end(), identity, FileBefore);
  // Files not there are among them under the same numbers.
  for (; file != sorted.end() && !FileBefore(identity, *file); ++file) {
    if (SameFile(identity, *file))
      return true;
  }
  return false;
}
