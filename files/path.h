// Paths as quelt takes them from the command line and as its messages
// show them.

#ifndef QUELT_FILES_PATH_H_
#define QUELT_FILES_PATH_H_

#include <string>

// A path as the system takes it: UTF-16 on Windows, so that no name goes
// through the ANSI code page, and bytes elsewhere.
#ifdef _WIN32
typedef wchar_t PathChar;
const PathChar kPathSeparator = L'\\';
#else
typedef char PathChar;
const PathChar kPathSeparator = '/';
#endif
typedef std::basic_string<PathChar> PathString;

// The path as messages show it: UTF-8.
std::string DisplayPath(const PathChar* path);

#endif  // QUELT_FILES_PATH_H_
