// The scripts of a suite: the files and folders named on the command line,
// folders walked for the scripts in them, in an order that is the same on
// every platform and every run.

#ifndef QUELT_FILES_WALK_H_
#define QUELT_FILES_WALK_H_

#include <string>
#include <vector>

#include "files/script_files.h"

struct Script {
  PathString path;   // as the system opens it
  // Where it goes below an output folder: the name of a file named on the
  // command line, or its path below the folder that was named.
  PathString below;
  FileIdentity identity;
};

struct WalkRules {
  // Names a folder's scripts must match; none means *.txt.
  std::vector<PathString> include;
  std::vector<PathString> exclude;  // files and folders left out
  // Never taken, by identity: the output folder, the files behind
  // standard output and standard error.
  std::vector<FileIdentity> skipped;
};

// A folder of the walk that could not be read.
struct WalkFault {
  PathString path;
  int error;
};

// Collects the scripts of `paths`, in order, each file once (at its first
// place, however it was reached).  A folder is walked recursively for the
// files that the rules take; names that start with "." are skipped, links
// to files are taken and links to folders not followed.  A path named is
// always taken, whatever its name; on Windows, "*" and "?" in its last
// component are expanded.  False, with a line in `*error`, when a path
// does not exist or gives no script.
bool CollectScripts(const std::vector<PathString>& paths, const WalkRules& rules,
                    std::vector<Script>* scripts, std::vector<WalkFault>* faults,
                    std::string* error);

// Whether `text` matches `pattern`: "*" any run of characters but "/",
// "?" one, "[...]" one of a set ("[!...]" none of it, ranges as "a-z").
// Without letter case on Windows.
bool MatchGlob(const PathString& pattern, const PathString& text);

#endif  // QUELT_FILES_WALK_H_
