// A suite: many scripts and folders in one run.  Three parts: the plan
// (cli/plan.h: the scripts and where each goes), the pool (cli/pool.h:
// each script converted side by side by the conversion of one script,
// cli/conversion.h, into a destination that changes only when whole), and
// the printers (report/printers.h), told in input order.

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
