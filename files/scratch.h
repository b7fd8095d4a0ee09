// A file that a run keeps aside until its end and that no one else can
// reach by a name: in the system's folder for temporary files ($TMPDIR or
// /tmp; on Windows, the folder GetTempPath names).  On Linux it is made
// nameless (O_TMPFILE); where the file system cannot, it is created
// exclusively under a name of its own and that name removed at once,
// under the naming lock, so that no interrupt leaves it.  On Windows it
// has a name while it is open, shared with no one, and the system removes
// it when it is closed, whatever ends quelt.

#ifndef QUELT_FILES_SCRATCH_H_
#define QUELT_FILES_SCRATCH_H_

#include <cstdio>

// Opens the file to be written and read back; answers 0 or the system's
// error number.  fclose() ends it.
int OpenScratchFile(FILE** stream);

#endif  // QUELT_FILES_SCRATCH_H_
