// What a command line comes to, worked out once from its options
// (cli/arguments.cc) and read by every part of the run: the kind of
// destination, the jobs, which texts are said and where.  Nothing below
// the command line looks at the options themselves.

#ifndef QUELT_SUITE_SETTINGS_H_
#define QUELT_SUITE_SETTINGS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "files/path.h"
#include "files/script_files.h"

// Where each script's conversion goes.
enum class Output {
  // The two-argument form: a file created or emptied, as the old
  // converter did, and written as the run goes.
  kPath,
  kFolder,   // -o DIR: a destination below it, put in place whole
  kInPlace,  // the script itself, replaced whole
  kNothing,  // --check
  kCompare,  // --check -o DIR: read alongside the destination below DIR
  kStandardOutput,  // -o -: written to standard output as the run goes
};

// When a failure to write standard output fails the run.
enum class OutputChecked {
  kAlways,         // a suite: its lines are what callers read
  kAfterSuccess,   // the two-argument form, as the old converter
  kNever,          // the pipe form: standard output is the script
};

struct Settings {
  Output output = Output::kPath;
  std::vector<PathString> paths;  // the operands
  PathString outDir;              // -o DIR
  std::vector<PathString> include;  // empty: *.txt
  std::vector<PathString> exclude;
  // --force-exclude: the patterns leave out paths named too, as a walk's.
  bool forceExclude = false;
  PathString sarif;  // --sarif FILE
  PathString sarifRoot;       // --sarif-root DIR; empty: the current folder
  std::string sarifCategory;  // --sarif-category NAME
  // --stdin-filename NAME: how messages and the log name standard input;
  // empty for "<stdin>".
  PathString stdinName;
  PathString junit;  // --junit FILE

  // The operands are walked into a suite of scripts, each put where the
  // plan maps it; otherwise there is one script, opened by its path as
  // given, with no existence or collision check (the old converter's way).
  bool walks = false;
  bool check = false;       // --check, with -o or without: nothing is written
  bool intoFolder = false;  // -o DIR, with --check or without
  // -o DIR: the folders made for scripts that all failed are removed.
  bool removeEmptyFolders = false;
  // A script already in the new style is left as it is, or copied.
  bool keepNewStyle = false;
  // --check -o DIR --orphans: the files below DIR that quelt wrote and no
  // script maps to are named.  -o DIR --prune: they are removed.
  bool orphans = false;
  bool prune = false;

  int jobs = 1;  // scripts converted at once: -j, or what the machine allows
  // No -j: the plan's scripts decide, up to `jobs`.
  bool jobsFromScripts = false;
  // The one script converts on the calling thread, as the old converter's
  // run, with no pool thread started.
  bool onCallingThread = false;
  bool failFast = false;
  // In place: replacements a thread keeps waiting to be flushed, together
  // where they may be, and put in place, as many as the open files allow,
  // at most 32.
  size_t waitingDepth = 0;

  bool logging = false;  // a SARIF log is written
  bool quiet = false;    // -q: only what failed; no notes
  // --strict: a line the old rules would change fails as a malformed one.
  bool strict = false;
  // --eol: each line written ends with CR LF, not LF; compared so too.
  bool crlf = kNativeCrLf;
  // --eol's value as given ("lf", "crlf", "native"), or null without one.
  const char* eolGiven = nullptr;
  bool progress = false;        // a progress line may be drawn
  bool alwaysProgress = false;  // even where standard error is not a terminal
  // The old converter's texts as it wrote them: its usage text after a
  // failure, its notes on an input that is a folder, the option nearest to
  // an input that reads as one.
  bool oldConverterTexts = false;
  // Standard output is the script: the texts go to standard error.
  bool textsToStandardError = false;
  // --diff: standard output is the diff of what would be written against
  // what is there, its names relative to `currentFolder`.
  bool diff = false;
  std::string currentFolder;
  bool summary = false;  // the count at the end, on standard error
  OutputChecked outputChecked = OutputChecked::kAlways;
  // Interrupts are the run's: an own thread waits for them, and what was
  // done is said.  Otherwise only a log in flight is looked after.
  bool interruptsSaid = false;
  // A PATH of "-" is standard input (every form but the two-argument one).
  bool dashIsStandardInput = false;
  // Set by the entry: standard input was closed (it reads the null device
  // now), so that "-" fails to be read.
  bool standardInputClosed = false;
};

#endif  // QUELT_SUITE_SETTINGS_H_
