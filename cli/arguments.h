// quelt's command line: the two-argument form, as it always was, and the
// suite modes (-o DIR, --in-place, --check) with their options.
//
// An argument is an option when it is spelled as one of quelt's options,
// anywhere before "--"; "--" ends the options.  Short options take their
// value attached or as the next argument (-j4, -j 4, -oDIR), long ones
// after "=" or as the next argument (--jobs=4, --out-dir DIR).  Once any
// option is recognised, every other argument that starts with "-" is an
// unknown option.  With no option at all, any two arguments are the
// two-argument form.

#ifndef QUELT_CLI_ARGUMENTS_H_
#define QUELT_CLI_ARGUMENTS_H_

#include <string>
#include <vector>

#include "files/script_files.h"

enum class Mode {
  kPair,     // quelt <input file> <output file>
  kOutDir,   // -o DIR: convert into DIR
  kInPlace,  // --in-place: replace each script by its conversion
  kCheck,    // --check: read and diagnose everything, write nothing
  kHelp,
  kVersion,
};

enum class ProgressLine { kAuto, kAlways, kNever };

struct Arguments {
  Mode mode = Mode::kPair;
  std::vector<PathString> paths;  // the operands
  PathString outDir;
  int jobs = 0;  // 0: the cores quelt may run on
  bool failFast = false;
  std::vector<PathString> include;  // empty: *.txt
  std::vector<PathString> exclude;
  ProgressLine progress = ProgressLine::kAuto;
  PathString sarif;  // --sarif FILE: a SARIF log of the run, in every form
  bool anyOption = false;  // some option was recognised
};

// What is wrong with a command line, in one line, or empty.  `sarif` is
// set even then, when the line names a log, so that the log can say it.
struct ParsedArguments {
  Arguments arguments;
  std::string error;
};

ParsedArguments ParseArguments(int argc, const PathChar* const* argv);

// The option nearest to `word`, an argument that starts with "-" but is no
// option ("--chekc": "--check"), or empty when none is near enough.
std::string NearestOption(const std::string& word);

#endif  // QUELT_CLI_ARGUMENTS_H_
