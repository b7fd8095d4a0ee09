// What the POSIX halves of files/ build on, and no unit outside files/
// sees: each function is defined in the unit it is named after.

#ifndef QUELT_FILES_PLATFORM_POSIX_H_
#define QUELT_FILES_PLATFORM_POSIX_H_

#include <unistd.h>

#include <vector>

#include "files/identity.h"
#include "files/path.h"
#include "files/script_files.h"
#include "files/walk.h"

struct stat;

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

// identity-linux.cc

// The identity that fstat or fstatat found (not whether it is on an
// overlay, which the file's own descriptor tells).
FileIdentity IdentityOfStat(const struct stat& info);
// The identity of an open descriptor, whether it is on an overlay too.
FileIdentity IdentityOfDescriptor(int descriptor);

// script_files-linux.cc

// An InputFile over a descriptor open for reading, which it then owns.
int InputFromDescriptor(int descriptor, InputFile* file);
// An OutputFile over a descriptor open for writing, which it then owns.
int OutputFromDescriptor(int descriptor, OutputFile* file);
// Whether what `descriptor` writes to is a fast sink (OutputFile).
bool IsFastSink(int descriptor);

// walk-linux.cc

// Opens the folder of `script` as the walk found it, for reading its name
// in: `top` following links, each folder of `within` without.  0, or the
// error; the caller closes `*folder`.  A folder of `within` swapped for a
// symbolic link since is ENOTDIR on Linux ("not a directory": a link is
// not opened as one), ELOOP on systems that check the link first.
int OpenScriptFolder(const Script& script, int* folder);

// The names of a folder in one text, each followed by a 0, and where each
// starts: a folder of a million files lists in 26 bytes a name, where a
// string each took 64.
struct FolderNames {
  std::vector<char> text;
  std::vector<size_t> starts;
};

// The names in the open `folder` but "." and "..", in byte order; 0, or
// the error, with none.  The listing reads a duplicate, so that `folder`
// itself, and where it was read to, stay the caller's.
int ListFolder(int folder, FolderNames* names);

#endif  // QUELT_FILES_PLATFORM_POSIX_H_
