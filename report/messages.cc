/*
 * Holds the fixed texts of the command line and makes the sentences that tell how a script ended.
 * DescribeStop is the centre: from a ScriptEnd it makes one line for standard output and the
 * reason for standard error, taking the reason from the helpers that describe system errors,
 * refusals and malformed lines. Nothing is printed here and no state is kept; callers get strings,
 * and may ask again with the names spelled another way.
 */
#include "report/messages.h"

#include <cinttypes>
#include <cstdio>

#include "report/diagnostic.h"

const char kUsage[] =
    "quelt <input file> <output file>\n"
    "<input file> - old style Tolmera script file to convert\n"
    "<output file> - file name for new style Tolmera script file\n";

// After the usage text, the forms for many scripts.
const char kSuiteForms[] =
    "\n"
    "quelt -o DIR [options] PATH...      convert each script into DIR\n"
    "quelt --in-place [options] PATH...  replace each script by its conversion\n"
    "quelt --check [options] PATH...     read and diagnose, write nothing\n"
    "quelt --check -o DIR [options] PATH...\n"
    "                                    whether DIR is their conversion\n"
    "quelt -o - [options] PATH           one script (- for standard input) to\n"
    "                                    standard output\n"
    "\n"
    "PATH is a script or a folder, walked for *.txt, or - for standard input\n"
    "(--check, -o -).  Options:\n"
    "  -o, --out-dir DIR      the folder to convert into\n"
    "  -j, --jobs N           scripts converted at once (default: by cores and size)\n"
    "  --fail-fast            stop at the first script that fails\n"
    "  --include GLOB         the names a folder's scripts match (repeatable)\n"
    "  --exclude GLOB         files and folders to leave out (repeatable)\n"
    "  --force-exclude        --include, --exclude and *.txt apply to PATHs too\n"
    "  --progress WHEN        auto, always or never\n"
    "  --sarif FILE           a SARIF 2.1.0 log of the run, in every form\n"
    "  --sarif-root DIR       its paths relative to DIR (default: the current\n"
    "                         folder), which it names\n"
    "  --sarif-category NAME  its run's category, for two logs of one workflow\n"
    "  --stdin-filename NAME  what messages and the log call standard input (-)\n"
    "  --junit FILE           a JUnit XML log of the run: a testcase per script\n"
    "  -q, --quiet            name only what failed on standard output\n"
    "  --strict               fail a line that the conversion would change\n"
    "  --orphans              with --check -o DIR: name the files in DIR that quelt\n"
    "                         wrote and no script maps to\n"
    "  --prune                with -o DIR: remove them, and the folders left empty\n"
    "  --eol lf|crlf|native   the line end written and compared (default native)\n"
    "  --diff                 with --check: what -o DIR or --in-place would\n"
    "                         change, as a patch on standard output\n"
    "  -h, --help             this text\n"
    "  --version              quelt's version\n"
    "  --                     the end of the options\n";

std::string HelpText() {
  // One side has to be a std::string, as two character arrays cannot be added.
  return std::string(kUsage) + kSuiteForms;
}

std::string VersionText() {
  // QUELT_VERSION must be a string literal, since it is joined to its neighbours at compile time.
  return "quelt " QUELT_VERSION "\n";
}

std::string ConvertedMessage(const std::string& in, const std::string& out) {
  return "File " + in + " successfully converted and stored in " + out + "\n";
}

// Apart from a conversion, the cases leave `out` without its newline and break to the end, where
// one is added. `err` is made of texts from the helpers and gets nothing added. `described` is
// used only for a malformed stop, `samePath` only for a refused output.
ScriptTexts DescribeStop(const ScriptEnd& end, const std::string& in,
                         const std::string& out, bool samePath,
                         const std::string& described) {
  const OutputRefusal refusal = end.refusal;
  ScriptTexts said;
  // There is no default, so a compiler that warns of unhandled members points here when a stop is
  // added. Without a case of its own, such a stop would print an empty line.
  switch (end.stop) {
    case ScriptStop::kConverted:
      said.out = ConvertedMessage(in, out);
      // Returns at once because ConvertedMessage already ends its line; going on would add a
      // second newline.
      return said;
    case ScriptStop::kInputNotOpened:
      said.out = "Unable to open input file " + in;
      said.err = DescribeSystemError(in, end.error);
      break;
    case ScriptStop::kOutOfMemory:
      said.out = "Unable to read input file " + in;
      said.err = DescribeRunError(end.error);
      break;
    case ScriptStop::kOutputIsInput:
      said.out = "Unable to open output file " + out;
      // Standard output names the reason only for these two refusals. For the others it stops at
      // the file's name, and DescribeRefusal gives the reason on standard error.
      if (refusal == OutputRefusal::kInput ||
          refusal == OutputRefusal::kMaybeInput)
        said.out += ": it is the input file";
      said.err = DescribeRefusal(out, in, refusal, samePath);
      break;
    case ScriptStop::kOutputIsStandardStream:
      said.out = "Unable to open output file " + out;
      said.err = DescribeRefusal(out, in, refusal, samePath);
      break;
    case ScriptStop::kOutputNotOpened:
      said.out = "Unable to open output file " + out;
      said.err = DescribeSystemError(out, end.error);
      break;
    case ScriptStop::kMalformedPiece: {
      // Enough for any number: 19 characters before it, at most 20 for an int64_t with its sign, 4
      // after it and the terminator make 44. The script's name is of unknown length and is
      // therefore added outside the buffer.
      char line[64];
      snprintf(line, sizeof line, "Error parsing line %" PRId64 " of ",
               end.lineNumber);
      said.out = line + in;
      // The descriptions of the lines come first and the summary closes them.
      said.err = described + SummarizeMalformed(in, end);
      break;
    }
    case ScriptStop::kReadFailed:
      said.out = "Unable to read input file " + in;
      said.err = DescribeSystemError(in, end.error);
      break;
    case ScriptStop::kWriteFailed:
      said.out = "Unable to write output file " + out;
      said.err = DescribeSystemError(out, end.error);
      break;
    case ScriptStop::kOutputMissing:
      // Here and in the next case no call failed, so there is no system error to describe and
      // `err` stays empty; the line on standard output is the whole message.
      said.out = "Output file " + out + " is missing for " + in;
      break;
    case ScriptStop::kOutputNotCurrent:
      said.out = "Output file " + out + " is not up to date with " + in;
      break;
  }
  said.out += "\n";
  return said;
}

std::string OrphanMessage(const std::string& out) {
  return "Output file " + out + " has no script\n";
}
