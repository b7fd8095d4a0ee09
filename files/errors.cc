#include "files/errors.h"

#include <cerrno>
#include <cstring>

std::string ReasonOf(int error) {
  // Every failure has a reason, if only that the input or output failed.
  if (error == kChangedDuringRun)
    return "changed during the run";
  if (error == kNotWrittenByQuelt)
    return "not written by quelt; not replaced";
  if (error == kNotRegularFile)
    return "not a regular file; not replaced";
  return strerror(error != 0 ? error : EIO);
}

int LastError() {
  return errno != 0 ? errno : EIO;
}
