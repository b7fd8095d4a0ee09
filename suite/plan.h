// The plan of a suite: from the command line to the list of its scripts
// and where each goes, or the line that says why the command line cannot
// run.  Worked out before anything is opened for writing; the mapping and
// its collisions need no disk.

#ifndef QUELT_SUITE_PLAN_H_
#define QUELT_SUITE_PLAN_H_

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "files/identity.h"
#include "files/path.h"
#include "files/walk.h"
#include "report/events.h"

struct Plan {
  std::vector<Script> scripts;
  std::vector<ScriptNames> names;     // as messages show them
  std::vector<PathString> outputs;    // -o: where each script goes
  std::vector<FileIdentity> inputs;   // the scripts' identities
  FileIdentity outDir = FileIdentity();  // -o: as the plan found it
  std::vector<WalkFault> faults;      // what the walk could not take
  std::vector<UnmatchedPattern> unmatched;  // patterns that matched nothing
};

// Finds the scripts of `arguments` and where each goes; answers what stops
// the run, in a line, or empty.  Writes nothing.
std::string MakePlan(const Arguments& arguments, Plan* plan);

// Where each of `plan->scripts` goes below `outDir` (empty for in place
// and --check: the script itself), and the collisions that stop the run:
// two scripts with one destination (on Windows, names that differ in
// letter case only), or a destination where another needs a folder.
std::string PlaceScripts(const PathString* outDir, Plan* plan);

#endif  // QUELT_SUITE_PLAN_H_
