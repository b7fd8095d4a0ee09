// The POSIX half of the console: the bytes as they are, and a terminal
// and colour as TERM and NO_COLOR ask.

#include "cli/console.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console_internal.h"
#include "files/waiting_io.h"

bool Say(FILE* stream, const std::string& text) {
  return SayWithoutMemory(stream, text.c_str());
}

// Past stdio, which gives up at EAGAIN and leaves the stream in error, to
// the descriptor, after what the stream holds; under the stream's lock, so
// that the texts of two threads do not mix, as fputs keeps them.
bool SayWithoutMemory(FILE* stream, const char* text) {
  flockfile(stream);
  int error = fflush(stream) == 0 ? 0 : errno != 0 ? errno : EIO;
  if (error == 0)
    error = WriteWaiting(fileno(stream), text, strlen(text));
  funlockfile(stream);
  errno = error;
  return error == 0;
}

bool SayBytes(FILE* stream, const char* data, size_t size) {
  flockfile(stream);
  int error = fflush(stream) == 0 ? 0 : errno != 0 ? errno : EIO;
  if (error == 0)
    error = WriteWaiting(fileno(stream), data, size);
  funlockfile(stream);
  errno = error;
  return error == 0;
}

bool SayWithin(FILE* stream, const std::string& text, int milliseconds) {
  // A pipe's writer is never made to wait once poll found room: no more
  // than PIPE_BUF at a time.
  const int descriptor = fileno(stream);
  for (size_t at = 0; at < text.size();) {
    struct pollfd one = {descriptor, POLLOUT, 0};
    const int ready = poll(&one, 1, milliseconds);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0 || (one.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
      return false;
    const size_t part = std::min<size_t>(text.size() - at, PIPE_BUF);
    const ssize_t count = write(descriptor, text.data() + at, part);
    if (count < 0 && errno != EINTR && errno != EAGAIN)
      return false;
    if (count > 0)
      at += static_cast<size_t>(count);
  }
  return true;
}

bool StandardErrorIsATerminal() {
  return isatty(STDERR_FILENO) != 0 && !IsDumb(getenv("TERM"));
}

bool StandardErrorWantsColour() {
  return ColourWanted(isatty(STDERR_FILENO) != 0, getenv("NO_COLOR"),
                      getenv("TERM"));
}

bool StandardOutputWantsColour() {
  return ColourWanted(isatty(STDOUT_FILENO) != 0, getenv("NO_COLOR"),
                      getenv("TERM"));
}

size_t TerminalWidth() {
  if (isatty(STDERR_FILENO) == 0)
    return 0;
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

std::string LineClearing(size_t) {
  return "\r\033[K";
}
