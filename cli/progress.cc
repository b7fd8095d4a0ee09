#include "cli/progress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "report/diagnostic.h"
#include "translate/text.h"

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

struct Range {
  unsigned first;
  unsigned last;
};

// East Asian Wide and Fullwidth: the blocks of CJK, Hangul, kana, the
// fullwidth forms and the emoji a path is likely to hold.
const Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks, drawn over the character before them, and the zero
// width spaces and joiners.
const Range kZeroWidth[] = {{0x0300, 0x036F}, {0x200B, 0x200F}};

template <size_t N>
bool InRanges(const Range (&ranges)[N], unsigned point) {
  for (const Range& range : ranges) {
    if (point >= range.first && point <= range.last)
      return true;
  }
  return false;
}

size_t Columns(const Utf8Character& character) {
  // A terminal shows a byte that is no UTF-8 as one replacement character.
  if (!character.valid)
    return 1;
  return InRanges(kWide, character.point)       ? 2
         : InRanges(kZeroWidth, character.point) ? 0
                                                 : 1;
}

}  // namespace

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Character character =
        DecodeUtf8(text.data() + at, text.size() - at);
    width += Columns(character);
    at += character.length;
  }
  return width;
}

std::string CutToWidth(const std::string& text, size_t width) {
  size_t used = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Character character =
        DecodeUtf8(text.data() + at, text.size() - at);
    const size_t columns = Columns(character);
    // A wide character that would straddle the last column is left out
    // whole; a combining mark after a full line stays with its letter.
    if (used + columns > width)
      return text.substr(0, at);
    used += columns;
    at += character.length;
  }
  return text;
}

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
