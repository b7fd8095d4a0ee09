// What the orphans' common frame (orphans.cc) and its two platform halves
// (orphans-linux.cc, orphans-win32.cc) share, and no caller of orphans.h
// sees.

#ifndef QUELT_FILES_ORPHANS_INTERNAL_H_
#define QUELT_FILES_ORPHANS_INTERNAL_H_

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "files/identity.h"
#include "files/orphans.h"
#include "files/path.h"
#include "files/walk.h"
#include "files/walk_internal.h"

struct OrphanSearch {
  Walk walk;  // its patterns only: nothing is collected into it
  const RunScripts* scripts;
  std::set<std::pair<uint64_t, uint64_t>> kept;  // never orphans
  std::vector<PathString>* orphans;
  std::vector<WalkFault>* faults;
  std::vector<std::string>* contents;  // may be null
  const FileIdentity* planned;         // may be null
};

// The common frame (orphans.cc).

// Whether the walk goes into the folder `name`, at `below`.
bool WalksInto(OrphanSearch* search, const PathString& name,
               const PathString& below, const FileIdentity& identity);
// Whether the regular file `name`, at `below`, is one an orphan may be, by
// its name and its identity; its head decides.
bool MayBeOrphan(OrphanSearch* search, const PathString& name,
                 const PathString& below, const FileIdentity& identity);

// The folder of `below`, below the output folder, empty for its own
// files; and its last name.
PathString WithinOf(const PathString& below);
PathString LeafOf(const PathString& below);

// Each platform's half.

void WalkForOrphans(const PathString& outDir, OrphanSearch* search);

#endif  // QUELT_FILES_ORPHANS_INTERNAL_H_
