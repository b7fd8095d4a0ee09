// The scripts of a suite: the files and folders named on the command line,
// folders walked for the scripts in them, in an order that is the same on
// every platform and every run.

#ifndef QUELT_FILES_WALK_H_
#define QUELT_FILES_WALK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "files/identity.h"
#include "files/path.h"
#include "files/script_table.h"

// The patterns are globs (MatchGlob), matched against the name of each
// entry, or, when they hold a "/", against its path below the folder
// named.  A leading "./" is dropped; a trailing "/" matches folders only,
// and what is below them (`--include sub/` takes every file below a
// folder sub); "./" or "/" alone is the folder named, all of it.
struct WalkRules {
  // What a folder's scripts must match; none means *.txt.
  std::vector<PathString> include;
  std::vector<PathString> exclude;  // files and folders left out
  // The patterns leave out paths named too, as a walk would (NamedLeftOut).
  bool pathsNamedToo = false;
  // Never taken, by identity: the output folder, the files behind
  // standard output and standard error.
  std::vector<FileIdentity> skipped;
};

// What a walk could not read (a folder it cannot open, an entry it cannot
// identify): an error, which fails the run.  Or, with `skipped`, an entry
// that matched but is not a regular file (a FIFO, a socket, a device),
// which is left out with a warning.
struct WalkFault {
  PathString path;
  int error;
  bool skipped;
};

// A pattern of the rules, an --include or an --exclude one, that matched no
// name in the whole walk: the user meant something by it that did not
// happen.
struct UnmatchedPattern {
  bool exclude;
  PathString pattern;
  // When the pattern holds a "/" and its first component names a folder
  // named (scripts/broken, walking scripts), the rest after it (broken):
  // what it matches as below that folder.  Empty otherwise.
  PathString below;
  // The name or path the walk met that is nearest to it, as a pattern
  // ("/" after a folder where a --include or a trailing "/" needs it): at
  // most one edit (Damerau-Levenshtein, without ASCII letter case) for
  // each three characters, the first in the walk's order of the nearest,
  // and never one the pattern matches.  For a pattern with a "/", a path
  // below the folder named.  Empty when none is near, or it is `below`.
  PathString nearest;
};

// Collects the scripts of `paths`, in order, each file once (a PATH of "-"
// is standard input, taken as it stands) (at its first
// place, however it was reached).  A folder is walked recursively for the
// regular files that the rules take; names that start with "." are
// skipped, links to files are taken and links to folders not followed.  A
// path named is always taken, whatever its name and whatever it is, but
// where `rules.pathsNamedToo` and the rules leave it out (NamedLeftOut):
// then it is passed over as if it were not on the line, neither walked nor
// an error, and the patterns that left it out or took it have matched; on
// Windows, "*" and "?" in its last component are expanded.  False, with a
// line in `*error`, when a path does not exist, or is a folder that gives
// neither a script nor a fault (and then, where --include took none of
// the files it holds, which patterns and how many files).  With
// `unmatched`, the patterns of the rules that matched nothing, each once,
// the --include ones first, in the order given (the *.txt of no --include
// is none of them).
bool CollectScripts(const std::vector<PathString>& paths, const WalkRules& rules,
                    ScriptTable* scripts, std::vector<WalkFault>* faults,
                    std::string* error,
                    std::vector<UnmatchedPattern>* unmatched = nullptr);
// The same, each script whole: for a caller of a few.
bool CollectScripts(const std::vector<PathString>& paths, const WalkRules& rules,
                    std::vector<Script>* scripts, std::vector<WalkFault>* faults,
                    std::string* error,
                    std::vector<UnmatchedPattern>* unmatched = nullptr);

// Whether the rules leave out `path`, a path named, which is what
// `identity` says.  Its names are as typed, "." and empty ones dropped;
// each but the last is a folder's, the last one only if `identity` says
// so.  An --exclude pattern without a "/" is matched against each name
// (but ".."), one with a "/" against the path as typed up to each name:
// `vendor/` leaves out vendor/b.txt and ../vendor/b.txt, `vendor/*.txt`
// only the first, `/src/vendor/` the absolute /src/vendor/b.txt.  A file
// that is there is also left out when no --include (or *.txt) takes it,
// as in a walk: by its last name, by the whole path, or, for a pattern
// that ends with a "/", by a folder on its way.
bool NamedLeftOut(const WalkRules& rules, const PathString& path,
                  const FileIdentity& identity);

// Whether `text` matches `pattern`: "*" any run of characters but "/",
// "?" one, "[...]" one of a set ("[!...]" none of it, ranges as "a-z").
// Without letter case (of ASCII letters), on every platform.
bool MatchGlob(const PathString& pattern, const PathString& text);

#endif  // QUELT_FILES_WALK_H_
