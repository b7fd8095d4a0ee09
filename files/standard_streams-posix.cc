// The POSIX half of the standard streams: duplicated descriptors.

#include "files/standard_streams.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "files/platform-posix.h"

// The stream is on a duplicate numbered 3 or above, so closing it leaves descriptor 0 open.
// `closed` has to be passed in because after FillClosedStandardStreams a closed input would look
// like an empty one.
int OpenStandardInput(bool closed, InputFile* file) {
  if (closed)
    return EBADF;
  int descriptor = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (descriptor < 0)
    return errno;
  int error = InputFromDescriptor(descriptor, file);
  if (error == 0 && file->identity.isFolder) {
    fclose(file->stream);
    file->stream = nullptr;
    return EISDIR;
  }
  return error;
}

int OpenStandardOutput(const InputFile& input, OutputFile* file,
                       OutputRefusal* refusal) {
  *refusal = OutputRefusal::kNone;
  file->stream = nullptr;
  // Compared before anything is duplicated, so a refusal has nothing to close. A terminal that is
  // both input and output passes, not being a regular file.
  if (input.identity.isRegular && SameFile(IdentityOfStandardOutput(), input.identity)) {
    *refusal = OutputRefusal::kInput;
    return 0;
  }
  int descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (descriptor < 0)
    return errno;
  file->fastSink = IsFastSink(descriptor);
  return OutputFromDescriptor(descriptor, file);
}

// A later open takes the lowest free number, so a gap left here could put an ordinary file where
// standard output or error is expected.
bool FillClosedStandardStreams() {
  bool inputClosed = false;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
      continue;
    inputClosed = inputClosed || descriptor == 0;
    // The lowest free descriptor: this one, as those below it are open.
    int opened = open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
  return inputClosed;
}
