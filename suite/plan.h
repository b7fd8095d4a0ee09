// The plan of a suite: from the command line to the list of its scripts
// and where each goes, or the line that says why the command line cannot
// run.  Worked out before anything is opened for writing; the mapping and
// its collisions need no disk.

#ifndef QUELT_SUITE_PLAN_H_
#define QUELT_SUITE_PLAN_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/identity.h"
#include "files/path.h"
#include "files/script_table.h"
#include "files/walk.h"
#include "report/events.h"
#include "suite/settings.h"

// The order of names in which two names of one file are equal
// (CompareNames: NTFS's rule on Windows, so Ä.txt and ä.txt collide).
struct NameOrder {
  bool operator()(const PathString& a, const PathString& b) const {
    return CompareNames(a, b) < 0;
  }
};

// -o: the scripts by destination.  Each folder below the output folder
// that scripts go to has a number; a destination is its folder's number
// and its name.
struct Destinations {
  std::map<PathString, uint32_t, NameOrder> folders;
  std::vector<uint32_t> ofFolder;  // of each folder of the plan's table
  std::vector<uint32_t> ofWhole;   // of each script the table keeps whole
  // The scripts by their folder's number, then by name (CompareNames),
  // those of one destination in input order.
  std::vector<uint32_t> sorted;
};

struct Plan {
  ScriptTable scripts;
  // How messages name standard input: --stdin-filename's NAME, or
  // "<stdin>".
  std::string standardInputName = kStandardInputName;
  // A suite's scripts go below this folder (-o, --check -o); without it,
  // each script is its own destination, or nothing is written.  What
  // messages call each, and where it goes, is worked out when its turn
  // comes (NamesOf, DestinationOf): a million scripts keep no string of
  // either.
  bool intoFolder = false;
  PathString outFolder;
  // The two-argument and the pipe forms' one script: its names and its
  // destination, as given.
  bool oneScript = false;
  ScriptNames oneNames;
  PathString oneDestination;
  // The operands, which a log may not take though nothing may be there
  // yet; a suite's destinations are taken from its scripts.
  std::vector<PathString> namesOfRun;
  Destinations destinations;
  // The scripts' identities, in the order of SortFiles: of those placed,
  // as many as they are.
  std::vector<FileIdentity> inputs;
  FileIdentity outDir = FileIdentity();  // -o: as the plan found it
  std::vector<WalkFault> faults;      // what the walk could not take
  std::vector<UnmatchedPattern> unmatched;  // patterns that matched nothing
  // The two-argument form with other than two operands: said as the old
  // converter's failure, status 1.
  std::string failure;
};

// What messages call script `index` of `plan`, and where it goes: below
// the output folder (-o, --check -o), the output file of the two-argument
// form as typed, or empty where the script itself is replaced or nothing
// is written.
ScriptNames NamesOf(const Plan& plan, size_t index);
PathString DestinationOf(const Plan& plan, size_t index);
// Where script `index` is written, as a path: the output folder's file,
// or empty.
PathString PathWrittenOf(const Plan& plan, size_t index);
// Whether `below` is the destination of a script of `plan` below its
// output folder, as the platform compares names.
bool IsDestination(const Plan& plan, const PathString& below);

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
