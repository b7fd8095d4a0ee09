// quelt's command line: the two-argument form, as it always was, and the
// suite modes (-o DIR, --in-place, --check) with their options.
//
// An argument is an option when it is spelled as one of quelt's options,
// anywhere before "--"; "--" ends the options.  Short options take their
// value attached or as the next argument (-j4, -j 4, -oDIR), long ones
// after "=" or as the next argument (--jobs=4, --out-dir DIR).  Once any
// option is recognised, every other argument that starts with "-" is an
// unknown option.  An option of one value given twice must give the same
// one, as typed; --include and --exclude add up.  With no option at all,
// any two arguments are the two-argument form.  --help, -h and --version
// win over everything else on the line, errors included (help before
// version), but not as the value of another option (--exclude --help) nor
// after "--".

#ifndef QUELT_CLI_ARGUMENTS_H_
#define QUELT_CLI_ARGUMENTS_H_

#include <string>
#include <vector>

#include "files/path.h"
#include "suite/settings.h"

enum class Mode {
  kPair,     // quelt <input file> <output file>
  kOutDir,   // -o DIR: convert into DIR
  kInPlace,  // --in-place: replace each script by its conversion
  kCheck,    // --check: read and diagnose everything, write nothing
  // --check -o DIR: whether DIR holds the conversion of every script,
  // writing nothing
  kCheckOutDir,
  // -o -: one script, or standard input (-), converted to standard output
  kPipe,
  kHelp,
  kVersion,
};

enum class ProgressShown { kAuto, kAlways, kNever };

struct Arguments {
  Mode mode = Mode::kPair;
  std::vector<PathString> paths;  // the operands
  PathString outDir;
  int jobs = 0;  // 0: the cores quelt may run on
  bool failFast = false;
  std::vector<PathString> include;  // empty: *.txt
  std::vector<PathString> exclude;
  // --force-exclude: --include and --exclude apply to the PATHs too
  bool forceExclude = false;
  ProgressShown progress = ProgressShown::kAuto;
  PathString sarif;  // --sarif FILE: a SARIF log of the run, in every form
  // --sarif-root DIR: the log's paths are relative to DIR, which it names
  PathString sarifRoot;
  std::string sarifCategory;  // --sarif-category NAME
  // --stdin-filename NAME: what standard input is called, never opened
  PathString stdinName;
  PathString junit;  // --junit FILE: a JUnit XML log, in every form
  // -q: standard output names only what failed; no notes on standard error
  bool quiet = false;
  // --strict: what the old rules would change fails as a malformed line
  bool strict = false;
  bool orphans = false;  // --orphans
  bool prune = false;    // --prune
  // --eol: "lf", "crlf" or "native" as given, or null for none (native)
  const char* eol = nullptr;
  // --diff: with --check, standard output is what -o DIR or --in-place
  // would change, as a unified diff
  bool diff = false;
  bool anyOption = false;  // some option was recognised
};

// What is wrong with a command line, in one line, or empty when it is fine
// or --help or --version wins: the first bad option or value, else the
// first unknown option, else what the line lacks.  The whole line
// is read even after an error, so that `sarif` is set whenever the line
// gives --sarif FILE as an option: a log over a file of the line is said
// as on a line that can run, though neither writes it.
struct ParsedArguments {
  Arguments arguments;
  std::string error;
};

ParsedArguments ParseArguments(int argc, const PathChar* const* argv);

// What the entry does with a command line: answers --help or --version,
// or runs it.  `error`, when not empty, is why the line cannot run; the
// settings are still worked out, so that a log over a file of the line is
// said as on a line that can.
enum class Task { kHelp, kVersion, kRun };
struct Command {
  Task task = Task::kRun;
  Settings settings;
  std::string error;
};

// The settings of a line, worked out once, here.  `standardInputClosed`:
// the entry found standard input closed.
Command CommandOf(const ParsedArguments& parsed, bool standardInputClosed);

// The option nearest to `word`, an argument that starts with "-" but is no
// option ("--chekc": "--check"), or empty when none is near enough.
std::string NearestOption(const std::string& word);

#endif  // QUELT_CLI_ARGUMENTS_H_
