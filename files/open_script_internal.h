// What open_script.cc shares with its two platform halves
// (open_script-linux.cc, open_script-win32.cc); no other unit needs it.

#ifndef QUELT_FILES_OPEN_SCRIPT_INTERNAL_H_
#define QUELT_FILES_OPEN_SCRIPT_INTERNAL_H_

#include "files/open_script.h"

// The script's folder in `cache`, opened unless it is there already
// (Windows: none, scripts are opened by their paths).
int OpenFolderOfScript(const Script& script, FolderCache* cache);

// Opens a name in place, which the run replaces: it is judged without
// being opened for reading, and only a regular file is then opened, as
// the very file judged (kNotRegularFile, kChangedDuringRun).
int OpenJudged(const Script& script, const FolderCache& cache, InputFile* input);

// Opens a script as the walk found it or as it was named (a walked one
// without waiting, were it a FIFO now).
int OpenAsFound(const Script& script, const FolderCache& cache, InputFile* input);

// A descriptor of the script's folder for the caller to close (Windows:
// -1).
int ShareFolder(const FolderCache& cache, int* folder);

#endif  // QUELT_FILES_OPEN_SCRIPT_INTERNAL_H_
