#include "cli/progress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

size_t TerminalWidth() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
#endif
  return 80;
}

}  // namespace

Progress StartProgress(ProgressLine when) {
  Progress progress;
  progress.enabled = when == ProgressLine::kAlways ||
                     (when == ProgressLine::kAuto && StandardErrorIsATerminal());
  progress.drawn = false;
  progress.start = std::chrono::steady_clock::now();
  progress.lastDrawn = progress.start;
  return progress;
}

void ShowProgress(Progress* progress, size_t done, size_t total,
                  const std::string& path) {
  if (!progress->enabled)
    return;
  auto now = std::chrono::steady_clock::now();
  if (now - progress->start < std::chrono::milliseconds(500) ||
      (progress->drawn && now - progress->lastDrawn < std::chrono::milliseconds(100)))
    return;
  std::string line = "[" + std::to_string(done) + "/" + std::to_string(total) +
                     "] " + ShowPath(path);
  // One column short of the width, so that no terminal wraps the line.
  line = CutToWidth(line, TerminalWidth() - 1);
  ClearProgress(progress);
  Say(stderr, "\r" + line);
  fflush(stderr);
  progress->drawn = true;
  progress->lastDrawn = now;
}

void ClearProgress(Progress* progress) {
  if (!progress->drawn)
    return;
#ifdef _WIN32
  // The console takes no escape sequences in the mode quelt leaves it in.
  Say(stderr, "\r" + std::string(TerminalWidth() - 1, ' ') + "\r");
#else
  Say(stderr, "\r\033[K");
#endif
  fflush(stderr);
  progress->drawn = false;
}
