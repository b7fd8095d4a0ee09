// A suite: many scripts and folders in one run, converted side by side,
// reported in input order.  Each script is the run of one script (run/),
// into a destination that changes only when the script converted whole
// (files/destination.h).

#ifndef QUELT_CLI_SUITE_H_
#define QUELT_CLI_SUITE_H_

#include "cli/arguments.h"
#include "cli/exit_status.h"

// Runs -o DIR, --in-place or --check; answers the exit status: 0 when every
// script converted (or would), 1 when one failed, 2 for a command line
// that cannot run, with nothing written.  With --sarif, the log receives
// every malformed line and every failure to use a file.
ExitStatus RunSuite(const Arguments& arguments);

#endif  // QUELT_CLI_SUITE_H_
