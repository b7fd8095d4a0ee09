/*
 * Makes a temporary file without a lasting name and hands it out as a read-write stream.
 * OpenScratchFile asks for a nameless file first and turns to CreateUnnamed only on the errors
 * listed there. The descriptor belongs to this code until fdopen succeeds, then to the stream.
 */
#include "files/scratch.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "files/destination.h"
#include "files/errors.h"
#include "files/in_flight.h"

namespace {

// Created under its name and unnamed at once, where no nameless file can
// be made.
int CreateUnnamed(int folder) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const PathString name = TemporaryName();
    // Declared inside the loop, so it covers one attempt, from creating the name to removing it.
    NamingLock naming;
    const int descriptor =
        openat(folder, name.c_str(),
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      unlinkat(folder, name.c_str(), 0);
      return descriptor;
    }
    if (errno != EEXIST)
      break;
  }
  return -1;
}

}  // namespace

int OpenScratchFile(FILE** stream) {
  *stream = nullptr;
  const char* tmpdir = getenv("TMPDIR");
  // A relative or empty TMPDIR is passed over for /tmp.
  const char* path = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    return LastError();
  int descriptor = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // What a file system without O_TMPFILE answers.
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    descriptor = CreateUnnamed(folder);
  // Taken before close(folder), which may change errno.
  const int error = descriptor < 0 ? LastError() : 0;
  close(folder);
  if (descriptor < 0)
    return error;
  errno = 0;
  *stream = fdopen(descriptor, "w+b");
  if (*stream == nullptr) {
    const int failure = LastError();
    close(descriptor);
    return failure;
  }
  return 0;
}
