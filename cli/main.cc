// quelt: converts an old-style Tolmera script into a new-style one.
//
// The messages that scripts parse go to standard output, as the old
// converter wrote them; what quelt adds for people (where a script is
// malformed and why, the system's reason for a failure) goes to standard
// error, which a successful run leaves empty.  Exit status 0 after a
// conversion whose output was written whole, 1 after any failure, 2 for a
// command line of the suite forms that cannot run.
//
// quelt IN OUT converts one script, as the old converter did; -o DIR,
// --in-place and --check convert a suite (cli/suite.h).  --help, -h and
// --version answer on standard output with status 0, wherever they stand.
//
// On Windows the arguments arrive as UTF-16 (wmain): no path goes through
// the ANSI code page.  Messages name paths in UTF-8.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/suite.h"
#include "report/diagnostic.h"
#include "run/run.h"
#include "files/script_files.h"
#include "report/messages.h"

namespace {

[[noreturn]] void PrintUsage() {
  Say(stdout, kUsage);
  exit(1);
}

// Text asked for (--help, --version): on standard output, and a failure to
// write it is a failure.
int Answer(const std::string& text) {
  errno = 0;
  if (Say(stdout, text) && fflush(stdout) == 0 && !ferror(stdout))
    return 0;
  Say(stderr, DescribeSystemError("standard output", errno));
  return 1;
}

// The message on standard output, then the reasons on standard error.
void ReportStop(const RunResult& result, const std::string& in,
                const std::string& out, bool samePath,
                const std::string& described) {
  Said said = DescribeStop(result, in, out, samePath, described);
  if (result.stop == RunStop::kEndOfInput)
    return;
  Say(stdout, said.out);
  fflush(stdout);
  Say(stderr, said.err);
}

// --help: the usage text, then the forms for many scripts.
const char kHelp[] =
    "\n"
    "quelt -o DIR [options] PATH...      convert each script into DIR\n"
    "quelt --in-place [options] PATH...  replace each script by its conversion\n"
    "quelt --check [options] PATH...     read and diagnose, write nothing\n"
    "\n"
    "PATH is a script or a folder, walked for *.txt.  Options:\n"
    "  -o, --out-dir DIR      the folder to convert into\n"
    "  -j, --jobs N           scripts converted at once (default: the cores)\n"
    "  --fail-fast            stop at the first script that fails\n"
    "  --include GLOB         the names a folder's scripts match (repeatable)\n"
    "  --exclude GLOB         files and folders to leave out (repeatable)\n"
    "  --progress WHEN        auto, always or never\n"
    "  -h, --help             this text\n"
    "  --version              quelt's version\n"
    "  --                     the end of the options\n";

// The two-argument form, as the old converter took it.
int ConvertPair(const PathChar* inPath, const PathChar* outPath) {
  const std::string in = DisplayPath(inPath);
  const std::string out = DisplayPath(outPath);
  MalformedDescriptions malformed;
  malformed.path = in;
  malformed.colour = WantsColour();
  FaultReport report = {CollectMalformed, &malformed};
  RunResult result = RunConversion(inPath, outPath, report);
  ReportStop(result, in, out, std::basic_string<PathChar>(inPath) == outPath,
             FinishDescriptions(malformed, result));
  if (result.stop == RunStop::kInputNotOpened && in.size() > 1 && in[0] == '-') {
    // Most likely an option misspelt, which the two-argument form takes
    // for a file name.
    std::string nearest = NearestOption(in);
    if (!nearest.empty())
      Say(stderr, "quelt: note: " + ShowPath(in) + " is not an option; did you "
                  "mean " + nearest + "?\n");
  }
  if (result.stop != RunStop::kEndOfInput)
    PrintUsage();
  // The conversion is done, but whoever waits for this line would not know.
  return Answer(ConvertedMessage(in, out));
}

int Main(int argc, PathChar** argv) {
  // Before any file is opened, so that none takes the place of a closed
  // standard stream and receives the messages meant for it.
  FillClosedStandardStreams();
#ifndef _WIN32
  // A write to a closed pipe, or past a file-size limit, should fail and be
  // reported, not kill.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
#endif
  ParsedArguments parsed = ParseArguments(argc, argv);
  if (!parsed.error.empty()) {
    Say(stderr, "quelt: " + ShowPath(parsed.error) + "; see quelt --help\n");
    return 2;
  }
  const Arguments& arguments = parsed.arguments;
  switch (arguments.mode) {
    case Mode::kHelp:
      return Answer(std::string(kUsage) + kHelp);
    case Mode::kVersion:
      return Answer("quelt " QUELT_VERSION "\n");
    case Mode::kPair:
      break;
    case Mode::kOutDir:
    case Mode::kInPlace:
    case Mode::kCheck:
      return RunSuite(arguments);
  }
  if (arguments.paths.size() != 2) {
    Say(stderr, "quelt: expected 2 arguments (input file, output file), got " +
                    std::to_string(arguments.paths.size()) + "\n");
    PrintUsage();
  }
  return ConvertPair(arguments.paths[0].c_str(), arguments.paths[1].c_str());
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return Main(argc, argv);
}
#else
int main(int argc, char** argv) {
  return Main(argc, argv);
}
#endif
