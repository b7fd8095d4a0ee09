// The POSIX half of identities: device and inode, which tell files apart
// everywhere but through an overlay mount, which fstatfs tells.

#include "files/identity.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "files/errors.h"
#include "files/platform-posix.h"

namespace {

// What fstatfs answers for a file on an overlay mount.
const long kOverlayMagic = 0x794C7630;

}  // namespace

FileIdentity IdentityOfStat(const struct stat& info) {
  FileIdentity identity = UnknownIdentity();
  identity.present = true;
  identity.isFolder = S_ISDIR(info.st_mode);
  identity.isLink = S_ISLNK(info.st_mode);
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<int64_t>(info.st_size);
  identity.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        info.st_mtim.tv_nsec;
  // Only a regular file is emptied by opening it for writing.
  identity.isRegular = S_ISREG(info.st_mode);
  return identity;
}

FileIdentity IdentityOfDescriptor(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) != 0)
    return UnknownIdentity();
  FileIdentity identity = IdentityOfStat(info);
  // What file system a device is, asked once a device: the scripts of a
  // suite lie on one or a few.
  thread_local bool asked = false;
  thread_local dev_t device = 0;
  thread_local bool overlay = false;
  if (!asked || device != info.st_dev) {
    struct statfs system;
    const bool known = fstatfs(descriptor, &system) == 0;
    overlay = known && static_cast<long>(system.f_type) == kOverlayMagic;
    asked = known;
    device = info.st_dev;
  }
  identity.onOverlay = overlay;
  return identity;
}

FileIdentity IdentityOfPath(const char* path, Links links) {
  struct stat info;
  if ((links == Links::kFollow ? stat(path, &info) : lstat(path, &info)) != 0) {
    FileIdentity identity = UnknownIdentity();
    identity.error = LastError();
    return identity;
  }
  return IdentityOfStat(info);
}

FileIdentity IdentityOfStandardOutput() {
  return IdentityOfDescriptor(STDOUT_FILENO);
}

FileIdentity IdentityOfStandardError() {
  return IdentityOfDescriptor(STDERR_FILENO);
}

FileIdentity IdentityOfStandardInput() {
  return IdentityOfDescriptor(STDIN_FILENO);
}
