// A suite: many scripts and folders in one run.  Three parts: the plan
// (suite/plan.h: the scripts and where each goes), the pool (suite/pool.h:
// each script converted side by side by the conversion of one script,
// suite/conversion.h, into a destination that changes only when whole), and
// the printers (report/printers.h), told in input order.

#ifndef QUELT_SUITE_SUITE_H_
#define QUELT_SUITE_SUITE_H_

#include "cli/arguments.h"
#include "suite/exit_status.h"

// Runs -o DIR, --in-place or --check; answers the exit status: 0 when every
// script converted (or would), 1 when one failed, 2 for a command line
// that cannot run, with nothing written.  With --sarif, the log receives
// every malformed line and every failure to use a file.
ExitStatus RunSuite(const Arguments& arguments);

#endif  // QUELT_SUITE_SUITE_H_
