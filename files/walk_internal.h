// What the walk's common frame (walk.cc: the rules, the order, each file
// once) and its two platform halves (walk-linux.cc, walk-win32.cc: how a
// folder is listed and what a name is) share, and no caller of walk.h sees.

#ifndef QUELT_FILES_WALK_INTERNAL_H_
#define QUELT_FILES_WALK_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/identity.h"
#include "files/path.h"
#include "files/walk.h"

// A path named, or one of those a wildcard expands to: as messages show it,
// and as the system is asked for it.
struct Named {
  PathString shown;
  PathString system;
};

// A pattern of the rules as it is matched: "/" between names (a "\\" on
// Windows too), its leading "./" dropped and its trailing "/" taken off.
struct Pattern {
  PathString text;
  bool onPath;      // it holds a "/": matched against the path below
  bool folders;     // it ended with a "/": folders, and all below them
  bool everything;  // "./" or "/": the folder named itself
};

// The name or path nearest to a pattern that matched nothing so far, for
// a "did you mean": one for each pattern whatever the size of the walk.
struct Nearest {
  std::string compared;  // the pattern's text as distances are taken
  size_t limit;          // the most edits a suggestion may be; 0: none
  size_t distance;       // of `seen`; above `limit` while none is near
  PathString seen;       // the name or the path below, as met
  bool folder;           // a folder: suggested with a "/" after it
  size_t top;            // which folder named it was met in
  PathString below;      // its path below it: the walk's order in ties
};

struct Walk {
  const WalkRules* rules;
  std::vector<Script>* scripts;
  std::vector<WalkFault>* faults;
  std::set<std::pair<uint64_t, uint64_t>> seen;
  std::vector<Pattern> include;  // the rules' --include, or *.txt
  std::vector<Pattern> exclude;
  // Which of `include` and of `exclude` matched a name so far.
  std::vector<char> included;
  std::vector<char> excluded;
  // With some pattern given and its suggestions asked for: one for each
  // of the rules' patterns.  Empty otherwise.
  std::vector<Nearest> includeNearest;
  std::vector<Nearest> excludeNearest;
  size_t top;      // the folders named walked so far
  size_t matched;  // files taken or found again
  size_t tried;    // files the --include patterns were tried on
  size_t taken;    // files they took
  // The folder of the last file tried, and which of `include` that end
  // with a "/" name it or a folder above it, kept from file to file.
  PathString folderTried;
  std::vector<char> folderIncluded;
};

// The common frame (walk.cc).

// `walk` set to match names by `rules`, with nothing walked yet and no
// suggestions kept; its `scripts` and `faults` are the caller's to set.
void PrepareWalk(const WalkRules& rules, Walk* walk);

bool Skipped(const Walk& walk, const FileIdentity& identity);
bool Take(Walk* walk, Script script);
void RecordWalkFault(Walk* walk, const PathString& path, int error, bool skipped);
// Whether an --exclude pattern leaves out the entry `name`, at `below`,
// which is what `identity` says (a folder, or not); whether a file is a
// script by its name or its folders (--include, or *.txt).
bool Excluded(Walk* walk, const PathString& name, const PathString& below,
              const FileIdentity& identity);
bool Included(Walk* walk, const PathString& name, const PathString& below);

// Each platform's half (walk-linux.cc, walk-win32.cc).

// The paths that `given` names: itself, or on Windows, where no shell
// expands wildcards, the files whose long names match its last component
// (FindFirstFileW also matches 8.3 short names: *.txt finds a.txt1).
std::vector<Named> Expand(const PathString& given);

void WalkNamedFolder(Walk* walk, const Named& top);
Script NamedScript(const Named& named, const FileIdentity& identity);
void NoteTops(std::vector<Script>* scripts, size_t from, const PathString* top,
              const FileIdentity* folder);

#endif  // QUELT_FILES_WALK_INTERNAL_H_
