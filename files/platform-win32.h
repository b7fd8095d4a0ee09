// What the Windows halves of files/ build on, and no unit outside files/
// sees: each is defined in the unit it is named after.

#ifndef QUELT_FILES_PLATFORM_WIN32_H_
#define QUELT_FILES_PLATFORM_WIN32_H_

#include <cstddef>
#include <string>
#include <vector>

#include "files/identity.h"
#include "files/path.h"
#include "files/script_files.h"
#include "files/walk.h"

// path-win32.cc

// `typed` read as Windows reads a path typed (from the current folder,
// with "/" for "\", trailing dots and spaces of its last name trimmed,
// CON.txt the console on older systems), then made absolute and verbatim:
// \\?\C:\... or \\?\UNC\server\share\..., with no separator at its end but
// the root's.  Names joined to it afterwards as a folder's listing gives
// them are then those very files: the system neither trims them nor takes
// them for devices, and MAX_PATH does not hold.  A device path (\\.\...)
// stays as it is.
PathString VerbatimPath(const PathString& typed);

// Whether `path` is verbatim, and where its root ends: after \\?\C:\ or
// after \\?\UNC\server\share\ (0 for a path that is not verbatim).
size_t VerbatimRootLength(const PathString& path);

// errors-win32.cc

// The errno value for a system error code, for messages that take their
// reason from strerror.
int ErrnoOfSystemError(unsigned long error);
// The errno value for the system's error of the last call.
int ErrorOfLastCall();

// identity-win32.cc

// The identity of an open handle; `present` stays false for what is not a
// file on a disk (a pipe, a console).
FileIdentity IdentityOfHandle(void* handle);

// script_files-win32.cc

// An OutputFile over a handle open for writing, which it then owns.
int OutputFromHandle(void* handle, OutputFile* file);
// Whether what `handle` writes to is a fast sink (OutputFile).
bool IsFastSink(void* handle);

// walk-win32.cc

// The verbatim path that `script` is opened by.
PathString VerbatimScriptPath(const Script& script);

// walk-win32.cc

// An entry of a folder's listing.
struct FolderEntry {
  PathString name;
  std::string order;  // the name's UTF-8, which decides the order
  unsigned long attributes;
  unsigned long tag;  // the kind of reparse point, where it is one
};

// The names in the verbatim `folder` but "." and "..", in the order of
// their UTF-8 bytes; 0, or the error, with none.
int ListFolder(const PathString& folder, std::vector<FolderEntry>* entries);

#endif  // QUELT_FILES_PLATFORM_WIN32_H_
