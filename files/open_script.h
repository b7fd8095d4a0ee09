// Opening a script of a suite where the plan found it, never by its path
// again: a folder or a file swapped for a link since is not followed.

#ifndef QUELT_FILES_OPEN_SCRIPT_H_
#define QUELT_FILES_OPEN_SCRIPT_H_

#include "files/script_files.h"
#include "files/walk.h"

// The folder of the last script a thread opened, kept open: most scripts
// of a walk share their folder with the one before.
struct FolderCache {
  PathString top;
  PathString within;
  int folder = -1;
};
void CloseFolderCache(FolderCache* cache);

// Opens `script` for reading.  A script found by a walk must still be a
// regular file (a FIFO put there since would hang the run), or the answer
// is kChangedDuringRun.  With `folder` (in place), also a descriptor of
// its folder for the caller to close (-1 on Windows, where paths are
// used); a script named on the command line, or the file a link named
// points to, is then judged before anything reads it, and one that is not
// a regular file (a device, a FIFO, a socket) is kNotRegularFile.
int OpenScript(const Script& script, FolderCache* cache, InputFile* input,
               int* folder);

#endif  // QUELT_FILES_OPEN_SCRIPT_H_
