// The standard streams as quelt uses them: closed ones filled, and the
// pipe form's script and output.

#ifndef QUELT_FILES_STANDARD_STREAMS_H_
#define QUELT_FILES_STANDARD_STREAMS_H_

#include "files/errors.h"
#include "files/script_files.h"

// Puts the null device, open for reading only, on each of the standard
// descriptors (0, 1, 2) that is closed, so that no file of the run takes
// its place and a message to it still fails.
// Answers whether standard input was closed: a script read from it then
// is no empty script, but one that cannot be read.
bool FillClosedStandardStreams();

// Standard input as a script, read as a file is, in binary on Windows;
// EBADF when it was closed (`closed`).
int OpenStandardInput(bool closed, InputFile* file);
// Standard output as the output, refused (`*refusal`, and 0) when it is the
// regular file that is the input (quelt -o - in.txt >>in.txt); written in
// binary on Windows, where quelt writes each CR itself.
int OpenStandardOutput(const InputFile& input, OutputFile* file,
                       OutputRefusal* refusal);

#endif  // QUELT_FILES_STANDARD_STREAMS_H_
