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
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#endif

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/log_file.h"
#include "cli/suite.h"
#include "report/diagnostic.h"
#include "run/run.h"
#include "files/in_flight.h"
#include "files/script_files.h"
#include "report/messages.h"
#include "report/sarif.h"

namespace {

// After a failure of the two-argument form.
ExitStatus PrintUsage() {
  Say(stdout, kUsage);
  return ExitStatus::kFailure;
}

// Text asked for (--help, --version): on standard output, and a failure to
// write it is a failure.
ExitStatus Answer(const std::string& text) {
  errno = 0;
  if (Say(stdout, text) && fflush(stdout) == 0 && !ferror(stdout))
    return ExitStatus::kSuccess;
  Say(stderr, DescribeSystemError("standard output", errno));
  return ExitStatus::kFailure;
}

// The two-argument form, as the old converter took it.
ExitStatus ConvertPair(const PathChar* inPath, const PathChar* outPath,
                SarifLog* log) {
  const std::string in = DisplayPath(inPath);
  const std::string out = DisplayPath(outPath);
  std::vector<MalformedRecord> records;
  MalformedDescriptions malformed;
  malformed.path = in;
  malformed.colour = StandardErrorWantsColour();
  if (log != nullptr)
    malformed.records = &records;
  FaultReport report = {CollectMalformed, &malformed};
  RunResult result = RunConversion(inPath, outPath, report);
  const Said said =
      DescribeStop(result, in, out, std::basic_string<PathChar>(inPath) == outPath,
                   FinishDescriptions(malformed, result));
  if (result.stop != RunStop::kEndOfInput) {
    // The message on standard output, then the reasons on standard error.
    Say(stdout, said.out);
    fflush(stdout);
    Say(stderr, said.err);
  }
  if (log != nullptr) {
    AddSarifResults(log, in, records);
    if (result.stop != RunStop::kEndOfInput &&
        result.stop != RunStop::kMalformedPiece)
      AddSarifNotification(log, said.err, ConcernsOutput(result.stop) ? out : in);
  }
  if (result.stop == RunStop::kInputNotOpened && in.size() > 1 && in[0] == '-') {
    // Most likely an option misspelt, which the two-argument form takes
    // for a file name.
    std::string nearest = NearestOption(in);
    if (!nearest.empty())
      Say(stderr, "quelt: note: " + ShowPath(in) + " is not an option; did you "
                  "mean " + nearest + "?\n");
  }
  if (result.stop != RunStop::kEndOfInput)
    return PrintUsage();
  // The conversion is done, but whoever waits for this line would not know.
  return Answer(ConvertedMessage(in, out));
}

bool IsSuite(Mode mode) {
  return mode == Mode::kOutDir || mode == Mode::kInPlace || mode == Mode::kCheck;
}

ExitStatus Run(const ParsedArguments& parsed, SarifLog* log) {
  if (!parsed.error.empty()) {
    const std::string line = "quelt: " + ShowPath(parsed.error) + "; see quelt --help\n";
    Say(stderr, line);
    if (log != nullptr)
      AddSarifNotification(log, line, "");
    return ExitStatus::kCommandLine;
  }
  const Arguments& arguments = parsed.arguments;
  switch (arguments.mode) {
    case Mode::kHelp:
      return Answer(HelpText());
    case Mode::kVersion:
      return Answer(VersionText());
    case Mode::kPair:
      break;
    case Mode::kOutDir:
    case Mode::kInPlace:
    case Mode::kCheck:
      return RunSuite(arguments);
  }
  if (arguments.paths.size() != 2) {
    const std::string line =
        "quelt: expected 2 arguments (input file, output file), got " +
        std::to_string(arguments.paths.size()) + "\n";
    Say(stderr, line);
    if (log != nullptr)
      AddSarifNotification(log, line, "");
    return PrintUsage();
  }
  return ConvertPair(arguments.paths[0].c_str(), arguments.paths[1].c_str(), log);
}

ExitStatus Main(int argc, PathChar** argv) {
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
  const Arguments& arguments = parsed.arguments;
  if (parsed.error.empty() && IsSuite(arguments.mode))
    return RunSuite(arguments);  // which keeps its own log
  if (arguments.sarif.empty())
    return Run(parsed, nullptr);
  // The log tells of the whole run, whatever its status, but is never
  // written over a file of the run.
  std::vector<FileIdentity> files;
  for (const PathString& path : arguments.paths)
    files.push_back(IdentityOfPath(path.c_str(), Links::kFollow));
  const std::string wrong = RefuseLog(arguments.sarif, files, arguments.paths);
  if (!wrong.empty()) {
    Say(stderr, "quelt: " + ShowPath(wrong) + "; see quelt --help\n");
    return ExitStatus::kCommandLine;
  }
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
