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
// --in-place and --check convert a suite (suite/suite.h).  --help, -h and
// --version answer on standard output with status 0, wherever they stand.
//
// On Windows the arguments arrive as UTF-16 (wmain): no path goes through
// the ANSI code page.  Messages name paths in UTF-8.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#endif

#include "cli/arguments.h"
#include "cli/console.h"
#include "suite/conversion.h"
#include "suite/exit_status.h"
#include "cli/log_file.h"
#include "suite/suite.h"
#include "report/diagnostic.h"
#include "files/in_flight.h"
#include "files/identity.h"
#include "files/standard_streams.h"
#include "report/messages.h"
#include "report/printers.h"
#include "report/sarif.h"

namespace {

// Text asked for (--help, --version): on standard output, and a failure to
// write it is a failure.
ExitStatus Answer(const std::string& text) {
  errno = 0;
  if (Say(stdout, text) && fflush(stdout) == 0 && !ferror(stdout))
    return ExitStatus::kSuccess;
  Say(stderr, DescribeSystemError("standard output", errno));
  return ExitStatus::kFailure;
}

// The conversion of one script, outside a suite: the two-argument form,
// as the old converter took it, into a file created or emptied; or the
// pipe form (-o -), to standard output.
ExitStatus ConvertAlone(const Arguments& arguments, bool logging,
                        Console* console, Printers* printers) {
  const bool pipe = arguments.mode == Mode::kPipe;
  const PathChar* inPath = arguments.paths[0].c_str();
  ScriptJob job;
  job.standardInput = pipe && arguments.paths[0] == PathString(1, '-');
  job.inPath = inPath;
  ScriptNames names;
  names.in = job.standardInput ? kStandardInputName : DisplayPath(inPath);
  if (pipe) {
    names.out = kStandardOutputName;
  } else {
    job.outPath = arguments.paths[1].c_str();
    names.out = DisplayPath(job.outPath);
    names.samePath = arguments.paths[0] == arguments.paths[1];
  }
  Conversion conversion;
  conversion.output = pipe ? Output::kStandardOutput : Output::kPath;
  conversion.colour = console->colour();
  conversion.logging = logging;
  conversion.quiet = arguments.quiet;
  conversion.standardInputClosed = arguments.standardInputClosed;
  ScriptRecord record;
  {
    ConversionThread thread;
    record = ConvertOneScript(conversion, job, names, &thread);
  }
  printers->Script(names, record);
  Totals totals;
  if (record.failed) {
    totals.failed = 1;
  } else {
    // The conversion is done, but whoever waits for its line would not know.
    totals.converted = 1;
    totals.lost = pipe ? 0 : console->FinishOutput();
  }
  printers->Finished(totals);
  return StatusOf(totals);
}

// A folder given to the pipe form is a command line that cannot run, found
// before anything is opened for writing: its scripts have no one standard
// output to go to.
std::string ErrorOfPipe(const Arguments& arguments) {
  const PathString& path = arguments.paths[0];
  if (path == PathString(1, '-') ||
      !IdentityOfPath(path.c_str(), Links::kFollow).isFolder)
    return std::string();
  return DisplayPath(path.c_str()) + ": -o - takes one script, not a folder";
}

bool IsSuite(Mode mode) {
  return mode == Mode::kOutDir || mode == Mode::kInPlace || mode == Mode::kCheck ||
         mode == Mode::kCheckOutDir;
}

ExitStatus Run(const ParsedArguments& parsed, SarifLog* log) {
  const Arguments& arguments = parsed.arguments;
  if (parsed.error.empty()) {
    switch (arguments.mode) {
      case Mode::kHelp:
        return Answer(HelpText());
      case Mode::kVersion:
        return Answer(VersionText());
      case Mode::kOutDir:
      case Mode::kInPlace:
      case Mode::kCheck:
      case Mode::kCheckOutDir:
        return RunSuite(arguments);
      case Mode::kPair:
      case Mode::kPipe:
        break;
    }
  }
  const bool pipe = arguments.mode == Mode::kPipe;
  Console console;
  // The pipe form's standard output is the script: its texts go to
  // standard error, without the usage text, and without the two-argument
  // form's notes.
  OldConverterPrinter standardOutput(&console, !pipe, arguments.quiet, pipe);
  DiagnosticPrinter diagnostics(&console, false, false,
                                arguments.quiet || pipe ? nullptr : NearestOption);
  SarifPrinter sarif(log);
  Printers printers;
  printers.all = {&standardOutput, &diagnostics};
  if (log != nullptr)
    printers.all.push_back(&sarif);
  if (!parsed.error.empty()) {
    printers.Refused("quelt: " + ShowPath(parsed.error) + "; see quelt --help\n");
    return ExitStatus::kCommandLine;
  }
  if (!pipe && arguments.paths.size() != 2) {
    printers.Refused("quelt: expected 2 arguments (input file, output file), got " +
                     std::to_string(arguments.paths.size()) + "\n");
    Totals totals;
    totals.failed = 1;
    printers.Finished(totals);
    return ExitStatus::kFailure;
  }
  return ConvertAlone(arguments, log != nullptr, &console, &printers);
}

ExitStatus Main(int argc, PathChar** argv) {
  // Before any file is opened, so that none takes the place of a closed
  // standard stream and receives the messages meant for it.
  const bool inputClosed = FillClosedStandardStreams();
#ifndef _WIN32
  // A write to a closed pipe, or past a file-size limit, should fail and be
  // reported, not kill.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
#endif
  ParsedArguments parsed = ParseArguments(argc, argv);
  parsed.arguments.standardInputClosed = inputClosed;
  const Arguments& arguments = parsed.arguments;
  if (parsed.error.empty() && IsSuite(arguments.mode))
    return RunSuite(arguments);  // which keeps its own log
  if (parsed.error.empty() && arguments.mode == Mode::kPipe)
    parsed.error = ErrorOfPipe(arguments);
  if (arguments.sarif.empty())
    return Run(parsed, nullptr);
  // The log tells of the whole run, whatever its status, but is never
  // written over a file of the run; one over a file of a line that cannot
  // run is said first, as it would be on a line that can.
  const std::string wrong =
      RefuseLog(arguments.sarif,
                FilesNamed(arguments.paths, arguments.mode != Mode::kPair),
                arguments.paths);
  if (!wrong.empty()) {
    Say(stderr, "quelt: " + ShowPath(wrong) + "; see quelt --help\n");
    return ExitStatus::kCommandLine;
  }
  // A command line that cannot run writes nothing, not even the log.
  if (!parsed.error.empty())
    return Run(parsed, nullptr);
  if (!StartInFlightList(1, Interrupts::kHandler)) {
    Say(stderr, DescribeRunError(ENOMEM));
    return ExitStatus::kFailure;
  }
  SarifLog log;
  const std::string logPath = DisplayPath(arguments.sarif.c_str());
  int error = OpenSarifLog(arguments.sarif, &log);
  if (error != 0) {
    Say(stderr, DescribeSystemError(logPath, error));
    return ExitStatus::kFailure;
  }
  ExitStatus status = Run(parsed, &log);
  error = CloseSarifLog(&log, status == ExitStatus::kSuccess);
  if (error != 0) {
    Say(stderr, DescribeSystemError(logPath, error));
    return ExitStatus::kFailure;
  }
  return status;
}

// Short of memory where no script is being converted: said once, status 1.
int MainOrFail(int argc, PathChar** argv) {
  try {
    return static_cast<int>(Main(argc, argv));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fputs("quelt: Cannot allocate memory\n", stderr);
  return static_cast<int>(ExitStatus::kFailure);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return MainOrFail(argc, argv);
}
#else
int main(int argc, char** argv) {
  return MainOrFail(argc, argv);
}
#endif
