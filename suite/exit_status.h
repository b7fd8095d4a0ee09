// quelt's exit status, one type for every way out: what callers and
// scripts rely on.  An interrupt is the fourth way, death by the signal
// itself (files/in_flight.h: 128 + the signal's number as a shell shows
// it; on Windows STATUS_CONTROL_C_EXIT), which no function returns.

#ifndef QUELT_SUITE_EXIT_STATUS_H_
#define QUELT_SUITE_EXIT_STATUS_H_

#include "report/outcome.h"

enum class ExitStatus : int {
  kSuccess = 0,  // converted and written whole (a suite: every script);
                 // --help and --version answered
  kFailure = 1,  // anything failed: a script, a file, a message
  kCommandLine = 2,  // a command line that cannot run; nothing written
};

// The status of a run that ran, decided here from what it did: a script
// that failed, a fault of the walk, a destination not current or missing
// (--check -o) (report/outcome.h), or standard output lost (`lostOutput`,
// why it failed) fail it.
inline ExitStatus StatusOf(const Totals& totals, int lostOutput) {
  return RunFailed(totals) || lostOutput != 0 ? ExitStatus::kFailure
                                              : ExitStatus::kSuccess;
}

#endif  // QUELT_SUITE_EXIT_STATUS_H_
