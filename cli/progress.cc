#include "cli/progress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "report/diagnostic.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

bool OnATerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  const char* term = getenv("TERM");
  return isatty(STDERR_FILENO) != 0 &&
         !(term != nullptr && strcmp(term, "dumb") == 0);
#endif
}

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

// At most `width` characters of UTF-8 `text`, cut between characters.
std::string Cut(const std::string& text, size_t width) {
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      continue;
    if (characters == width)
      return text.substr(0, at);
    ++characters;
  }
  return text;
}

}  // namespace

Progress StartProgress(ProgressLine when) {
  Progress progress;
  progress.enabled = when == ProgressLine::kAlways ||
                     (when == ProgressLine::kAuto && OnATerminal());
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
  line = Cut(line, TerminalWidth() - 1);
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
