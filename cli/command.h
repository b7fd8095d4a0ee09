// A command line that is to run: its plan, the refusals of its log, the
// files opened before anything is converted (the output folder, the
// log), the console and the printers its settings ask for; then the run
// of its plan (suite/suite.h).

#ifndef QUELT_CLI_COMMAND_H_
#define QUELT_CLI_COMMAND_H_

#include "cli/arguments.h"
#include "suite/exit_status.h"

// Answers the exit status: 0 when every script converted (or would), 1
// when one failed, 2 for a command line that cannot run, with nothing
// written, not even the log.  With --sarif, the log receives every
// malformed line and every failure to use a file; with --junit, every
// script is a testcase.
ExitStatus RunCommand(const Command& command);

#endif  // QUELT_CLI_COMMAND_H_
