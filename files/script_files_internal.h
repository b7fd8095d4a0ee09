// What script_files.cc shares with its two platform halves
// (script_files-linux.cc, script_files-win32.cc); no other unit needs it.

#ifndef QUELT_FILES_SCRIPT_FILES_INTERNAL_H_
#define QUELT_FILES_SCRIPT_FILES_INTERNAL_H_

#include "files/script_files.h"

bool SameRegularFile(const FileIdentity& a, const FileIdentity& b);
// The bytes to an OutputFile's stream; 0, or the system's error number.
int WriteBytes(FILE* stream, const char* data, size_t size);

#endif  // QUELT_FILES_SCRIPT_FILES_INTERNAL_H_
