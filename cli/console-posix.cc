// The POSIX half of the console: the bytes as they are, and a terminal
// and colour as TERM and NO_COLOR ask.

#include "cli/console.h"

#include <cstdlib>

#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console_internal.h"

bool Say(FILE* stream, const std::string& text) {
  return fputs(text.c_str(), stream) >= 0;
}

bool StandardErrorIsATerminal() {
  return isatty(STDERR_FILENO) != 0 && !IsDumb(getenv("TERM"));
}

bool StandardErrorWantsColour() {
  return ColourWanted(isatty(STDERR_FILENO) != 0, getenv("NO_COLOR"),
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
