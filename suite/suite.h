// The run of a plan: the pool (suite/pool.h) converts each script side by
// side with the conversion of one script (suite/conversion.h), into a
// destination that changes only when whole, and the printers
// (report/printers.h) are told in input order.  The two-argument form's
// plan has one script, converted on the calling thread.

#ifndef QUELT_SUITE_SUITE_H_
#define QUELT_SUITE_SUITE_H_

#include "files/destination.h"
#include "report/printers.h"
#include "suite/exit_status.h"
#include "suite/plan.h"
#include "suite/settings.h"

// Where a run says what it does.  `colour`: the descriptions are for a
// terminal that shows it.
struct RunReport {
  Printers* printers;
  Screen* screen;
  bool colour;
  bool diffColour = false;  // --diff: standard output shows colour
};

// Scripts converted at once: -j, or without it what the plan's scripts
// are worth (settings.jobsFromScripts); 0 on the calling thread.
int JobsOf(const Settings& settings, const Plan& plan);

// Converts the scripts of `plan`, `jobs` at once (JobsOf), into `root`
// (-o DIR; otherwise not open) or where each goes, and tells `report`;
// answers the exit status.
ExitStatus RunPlan(const Settings& settings, const Plan& plan, int jobs,
                   const OutputRoot& root, const RunReport& report);

#endif  // QUELT_SUITE_SUITE_H_
