// quelt: converts an old-style Tolmera script into a new-style one.
//
// The messages that scripts parse go to standard output, as the old
// converter wrote them; what quelt adds for people (where a script is
// malformed and why, the system's reason for a failure) goes to standard
// error, which a successful run leaves empty.  Exit status 0 after a
// conversion whose output was written whole, 1 after any failure, 2 for a
// command line that cannot run.
//
// quelt IN OUT converts one script, as the old converter did; -o DIR,
// --in-place and --check convert a suite; both run as a plan of scripts
// (cli/command.h).  --help, -h and --version answer on standard output
// with status 0, wherever they stand.
//
// On Windows the arguments arrive as UTF-16 (wmain): no path goes through
// the ANSI code page.  Messages name paths in UTF-8.

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/console.h"
#include "files/standard_streams.h"
#include "report/diagnostic.h"
#include "report/messages.h"
#include "suite/exit_status.h"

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
  const Command command = CommandOf(ParseArguments(argc, argv), inputClosed);
  switch (command.task) {
    case Task::kHelp:
      return Answer(HelpText());
    case Task::kVersion:
      return Answer(VersionText());
    case Task::kRun:
      break;
  }
  return RunCommand(command);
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
