// The files below an output folder that quelt wrote and that no script of
// the run maps to any more (a script renamed or removed): found for
// --check -o DIR --orphans, removed for -o DIR --prune.

#ifndef QUELT_FILES_ORPHANS_H_
#define QUELT_FILES_ORPHANS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "files/identity.h"
#include "files/path.h"
#include "files/walk.h"

// Whether a file whose first bytes are `head` (all of it, or at least
// kQueltsHeadLength) begins with the whole header block quelt writes: an
// empty file, or one cut inside the header, may be anyone's.
bool BeginsWithQueltsHeader(const char* head, size_t size);

// What the run's scripts are, asked one at a time: a run of a million
// keeps no set of its own for them.
struct RunScripts {
  // Whether `below` is the destination of one, compared as the platform
  // compares names (CompareNames).
  bool (*mapsTo)(const void* context, const PathString& below);
  // Whether `file` is one: never an orphan, however it is named.
  bool (*isScript)(const void* context, const FileIdentity& file);
  const void* context;
};

// What is not an orphan though it begins with the header.
struct OrphanRules {
  // The names a walk of a folder of scripts takes: those of the run's
  // --include and --exclude, never one starting with ".".  Its `skipped`
  // (the files behind standard output and error, the run's scripts) are
  // never orphans, however they are named, as are `scripts`.
  const WalkRules* walk;
  // The run's scripts, asked one at a time.
  const RunScripts* scripts;
  // When set, each orphan's bytes, read from the file opened when it was
  // judged, beside it: what a diff that removes it shows.
  std::vector<std::string>* contents = nullptr;
  // The folder as the plan found it: one found in its place since (a link
  // to another folder) is a fault, not a folder to list.
  const FileIdentity* planned = nullptr;
};

// The orphans below the folder `outDir`, each as its path below it, in
// the walk's order (the bytes of the names, a folder's files where its
// name comes).  Each folder is opened from its parent without following a
// link, and each file is judged on what was opened (never through a link,
// only a regular file); links are never followed.  What could not be read
// is a fault in `faults`, where a fault means the list may lack an orphan.
void FindOrphans(const PathString& outDir, const OrphanRules& rules,
                 std::vector<PathString>* orphans, std::vector<WalkFault>* faults);

// What became of one orphan, or of a folder it left empty, when pruned.
enum class PruneEnd {
  kRemoved,
  kFolderRemoved,  // a folder the removals left empty
  // The name no longer holds a file of quelt's (changed since it was
  // found, or swapped for a link): left alone.
  kNotOrphan,
  // Swapped for another file between its opening and its removal: put
  // back under its name, or (kLeftAside) left under `temporary` beside it,
  // its name being taken again meanwhile.
  kPutBack,
  kLeftAside,
  kFailed,  // `error` says why it could not be removed
};

struct Pruned {
  PathString below;  // below the output folder
  PruneEnd end;
  int error;
  PathString temporary;  // kLeftAside: the name it has now, in its folder
};

typedef void (*PruneNote)(void* context, const Pruned& pruned);

// Removes `orphans` (FindOrphans) below `outDir`, which must still be the
// folder `planned` (kChangedDuringRun otherwise, for each): each is opened
// again without following a link, judged again on what was opened, renamed
// to a temporary name in its folder, and removed only when that name is
// still the file that was opened.  Then the folders that the removals left
// empty (never `outDir` itself).  Each file and folder under the naming
// lock (files/in_flight.h), so that an interrupt finds each either there
// or gone, and stops the pruning between two of them.  `note` is told of
// each, as it goes.
void PruneOrphans(const PathString& outDir, const FileIdentity& planned,
                  const std::vector<PathString>& orphans, PruneNote note,
                  void* context);

#endif  // QUELT_FILES_ORPHANS_H_
