// What a file is, whatever the path that names it.

#ifndef QUELT_FILES_IDENTITY_H_
#define QUELT_FILES_IDENTITY_H_

#include <cstdint>
#include <vector>

#include "files/path.h"

// What tells one file from another whatever the path that names it: device
// and inode, or on Windows volume serial number and file index.  Size and
// modification time, with the bytes, tell the same file seen through an
// overlay mount, which shows it on a device of its own.
struct FileIdentity {
  uint64_t volume;
  uint64_t index;
  int64_t size;
  int64_t modifiedNs;
  bool isRegular;  // a regular file
  bool onOverlay;  // on an overlay mount (Linux)
  bool present;    // volume and index are known: something is there
  bool isFolder;
  bool isLink;  // a symbolic link (or a Windows junction), not followed
  int error;    // why nothing is known of it, or 0
};

// Nothing known: what a look that failed answers.
FileIdentity UnknownIdentity();

enum class Links { kFollow, kKeep };

// The identity of what `path` names, following a last symbolic link or
// not; `present` stays false when nothing is there, and `error` says why.
FileIdentity IdentityOfPath(const PathChar* path, Links links);

// The identities of the regular files behind standard output and standard
// error, or unknown ones.
FileIdentity IdentityOfStandardOutput();
FileIdentity IdentityOfStandardError();
// What standard input reads (`present` when it is something on a disk).
FileIdentity IdentityOfStandardInput();

// The same file, folder or device by device and inode (volume and file
// index).
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// Whether `identity` is the same file as one of `files`.
bool IsOneOf(const FileIdentity& identity, const std::vector<FileIdentity>& files);
// The same for many files, in the order SortFiles leaves them: a suite of
// a million scripts asks of each destination that exists whether it is
// one of them, which one by one would take the square of their number.
void SortFiles(std::vector<FileIdentity>* files);
bool IsOneOfSorted(const FileIdentity& identity,
                   const std::vector<FileIdentity>& sorted);

#endif  // QUELT_FILES_IDENTITY_H_
