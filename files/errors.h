// What the files' functions answer, besides the system's error numbers,
// when a file is not used: the errors of their own, and why an output that
// opened is not written.

#ifndef QUELT_FILES_ERRORS_H_
#define QUELT_FILES_ERRORS_H_

#include <string>

// Not a system error number: the file a name was found to be when the run
// was planned (a regular file), or was read as, is not what it names now.
const int kChangedDuringRun = 0x10001;
// Not a system error number either: a destination that holds something
// quelt did not write, which it leaves as it is.
const int kNotWrittenByQuelt = 0x10002;
// What WriteDestination and EndComparing answer for a destination opened
// to be compared at the first difference (files/destination.h).
const int kNotCurrent = 0x10003;
// In place, a name that is not a regular file (a device, a FIFO, a
// socket), which is neither read nor replaced.
const int kNotRegularFile = 0x10004;

// The reason a system error number (or one of those above) gives.
std::string ReasonOf(int error);

// errno of the failed call, and never 0 for a failure.
int LastError();

// Why an output that opened is not written.
enum class OutputRefusal {
  kNone,
  kInput,           // the same file as the input
  kMaybeInput,      // through an overlay: likely the input, and not told apart
  kStandardOutput,  // the regular file that standard output writes to
  kStandardError,
  kInputOfRun,  // a suite's destination that is one of its inputs
};

#endif  // QUELT_FILES_ERRORS_H_
