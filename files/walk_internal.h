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

// The scripts taken so far, by identity, each once: a table of indices of
// the walk's scripts, open addressing, half of it empty.  A set of
// identities cost 64 bytes a script.
struct ScriptsSeen {
  std::vector<uint32_t> slots;  // kNoScript where empty
  size_t count = 0;
};

struct Walk {
  const WalkRules* rules;
  ScriptTable* scripts;
  std::vector<WalkFault>* faults;
  ScriptsSeen seen;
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
// Takes a file once, whole (Take) or as the file `name` of the folder
// `folder` of the walk's table (TakeFound); answers whether it was new.
bool Take(Walk* walk, Script script);
bool TakeFound(Walk* walk, uint32_t folder, const PathString& name,
               const FileIdentity& identity);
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
// Notes the folders the scripts from `from` on, and the folders from
// `foldersFrom` on, are opened from.
void NoteTops(ScriptTable* scripts, size_t from, size_t foldersFrom,
              const PathString* top, const FileIdentity* folder);

#endif  // QUELT_FILES_WALK_INTERNAL_H_
