#include "files/waiting_io.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace {

bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Until `descriptor` is ready for `events`, or has failed or lost its
// other end, which the next call then tells; 0, or the error of poll.
int WaitFor(int descriptor, short events) {
  struct pollfd one = {descriptor, events, 0};
  while (poll(&one, 1, -1) < 0) {
    if (errno != EINTR)
      return errno;
  }
  return 0;
}

}  // namespace

ssize_t ReadWaiting(int descriptor, char* data, size_t size) {
  for (;;) {
    const ssize_t count = read(descriptor, data, size);
    if (count >= 0 || !WouldBlock(errno))
      return count;
    const int error = WaitFor(descriptor, POLLIN);
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
}

int WriteWaiting(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t count = write(descriptor, data, size);
    if (count >= 0) {
      data += count;
      size -= static_cast<size_t>(count);
      continue;
    }
    const int error = WouldBlock(errno) ? WaitFor(descriptor, POLLOUT) : errno;
    if (error != 0)
      return error;
  }
  return 0;
}
