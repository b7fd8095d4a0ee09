// quelt's exit status, one type for every way out: what callers and
// scripts rely on.  An interrupt is the fourth way, death by the signal
// itself (files/in_flight.h), which no function returns.

#ifndef QUELT_CLI_EXIT_STATUS_H_
#define QUELT_CLI_EXIT_STATUS_H_

enum class ExitStatus : int {
  kSuccess = 0,  // converted and written whole (a suite: every script);
                 // --help and --version answered
  kFailure = 1,  // anything failed: a script, a file, a message
  kCommandLine = 2,  // a command line that cannot run; nothing written
};

#endif  // QUELT_CLI_EXIT_STATUS_H_
