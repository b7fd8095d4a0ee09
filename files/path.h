// Paths as quelt takes them from the command line and as its messages
// show them, and the rules of their names: one of each, on every platform.

#ifndef QUELT_FILES_PATH_H_
#define QUELT_FILES_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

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
typedef std::basic_string_view<PathChar> PathStringView;

// The path as messages show it: UTF-8.
std::string DisplayPath(const PathChar* path);

// The current folder's absolute path as messages show it; empty when it
// cannot be had.
std::string CurrentFolderShown();

// The absolute path, as messages show it, of the file `path` (as shown,
// relative to the current folder or absolute) names now, its links followed and its "." and ".." taken as the system
// takes them; empty when it names nothing, and on Windows, where a
// path's text is taken as it stands.  For the names of a report, never
// to open a file by.
std::string RealPathShown(const std::string& path);

// "/" separates names everywhere; on Windows "\" does too.  Inline: the
// walk asks it of every character of every path.
inline bool IsSeparator(PathChar c) {
  return c == '/' || c == kPathSeparator;
}

// `name` in `folder`, with one separator between them: none is added after
// a folder that ends with one (a root such as \\?\C:\, where a verbatim
// path takes no doubled separator).
PathString JoinPath(const PathString& folder, const PathString& name);

// Where the last separator of `path` is, or npos.
size_t LastSeparator(const PathString& path);

// Where the name a path ends with starts, and ends before the separators
// after it.
void LastComponentBounds(const PathString& path, size_t* start, size_t* end);
// The name a path ends with, without the separators after it.
PathString LastComponent(const PathString& path);

// The folder of a file's path as a path of its own, as typed: "." when it
// has none, the root when the file is in it ("/", "C:\"), separators after
// it dropped.
PathString FolderOf(const PathString& path);
// The path up to the separator before its last name, "." when it has
// none: where a file beside it is made, joined with a separator of its own.
PathString FolderPart(const PathString& path);
// Whether the first `end` characters of `path` end with a drive ("C:"),
// which alone is the drive's current folder, not its root: on Windows.
bool EndsWithDrive(const PathString& path, size_t end);

// Whether two names are one file's, in the order of destinations: bytes
// on Linux; on Windows as NTFS has it, each UTF-16 unit upcased (see
// path-win32.cc).  Below 0, 0 or above it.  Not how a pattern matches a
// name (files/walk.h, MatchGlob), which folds ASCII letters everywhere.
int CompareNames(PathStringView a, PathStringView b);
bool SameName(PathStringView a, PathStringView b);

#endif  // QUELT_FILES_PATH_H_
