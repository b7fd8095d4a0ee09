// The plan of a suite: from the command line to the list of its scripts
// and where each goes, or the line that says why the command line cannot
// run.  Worked out before anything is opened for writing; the mapping and
// its collisions need no disk.

#ifndef QUELT_SUITE_PLAN_H_
#define QUELT_SUITE_PLAN_H_

#include <string>
#include <vector>

#include "files/identity.h"
#include "files/path.h"
#include "files/walk.h"
#include "report/events.h"
#include "suite/settings.h"

struct Plan {
  std::vector<Script> scripts;
  std::vector<ScriptNames> names;     // as messages show them
  // How messages name standard input: --stdin-filename's NAME, or
  // "<stdin>".
  std::string standardInputName = kStandardInputName;
  // Where each script goes: its path below the output folder (-o, --check
  // -o), or the output file of the two-argument form as typed; empty where
  // the script itself is replaced, or nothing is written.
  std::vector<PathString> destinations;
  // The names a log may not take, though nothing may be there yet: the
  // destinations, or the operands of a script opened by its path.
  std::vector<PathString> namesOfRun;
  std::vector<FileIdentity> inputs;   // the scripts' identities
  FileIdentity outDir = FileIdentity();  // -o: as the plan found it
  std::vector<WalkFault> faults;      // what the walk could not take
  std::vector<UnmatchedPattern> unmatched;  // patterns that matched nothing
  // The two-argument form with other than two operands: said as the old
  // converter's failure, status 1.
  std::string failure;
};

// Finds the scripts of a run and where each goes; answers what stops the
// run, in a line, or empty.  Writes nothing.  A run that does not walk has
// one script, opened by its path as given, with no existence or collision
// check, as the old converter had it.
std::string MakePlan(const Settings& settings, Plan* plan);

// Where each of `plan->scripts` goes below `outDir` (empty for in place
// and --check: the script itself), and the collisions that stop the run:
// two scripts with one destination (on Windows, names that differ in
// letter case only), or a destination where another needs a folder.
std::string PlaceScripts(const PathString* outDir, Plan* plan);

#endif  // QUELT_SUITE_PLAN_H_
