// What the walk's common frame (walk.cc: the rules, the order, each file
// once) and its two platform halves (walk-linux.cc, walk-win32.cc: how a
// folder is listed and what a name is) share, and no caller of walk.h sees.

#ifndef QUELT_FILES_WALK_INTERNAL_H_
#define QUELT_FILES_WALK_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <set>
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

struct Walk {
  const WalkRules* rules;
  std::vector<Script>* scripts;
  std::vector<WalkFault>* faults;
  std::set<std::pair<uint64_t, uint64_t>> seen;
  std::vector<PathString> include;
  // Which of `include` and of the rules' exclude matched a name so far.
  std::vector<char> included;
  std::vector<char> excluded;
  size_t matched;  // files taken or found again
};

// The common frame (walk.cc).

bool Skipped(const Walk& walk, const FileIdentity& identity);
bool Take(Walk* walk, Script script);
void RecordWalkFault(Walk* walk, const PathString& path, int error, bool skipped);
// Whether an --exclude pattern leaves out the entry `name`, at `below`;
// whether a file is a script by its name (--include, or *.txt).
bool Excluded(Walk* walk, const PathString& name, const PathString& below);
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
