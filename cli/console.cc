#include "cli/console.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <vector>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cerrno>

#include "report/diagnostic.h"
#include "cli/progress.h"

namespace {

#ifdef _WIN32

// The console behind `stream`, or null when it is redirected.
HANDLE ConsoleOf(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
    return nullptr;
  return handle;
}

// Each LF as CR LF, as the text stream would have written it.
bool WriteToConsole(HANDLE console, const std::string& text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n')
      lines += '\r';
    lines += c;
  }
  int size = MultiByteToWideChar(CP_UTF8, 0, lines.data(),
                                 static_cast<int>(lines.size()), nullptr, 0);
  std::vector<wchar_t> wide(static_cast<size_t>(size) + 1);
  MultiByteToWideChar(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()),
                      wide.data(), size);
  for (DWORD done = 0, at = 0; at < static_cast<DWORD>(size); at += done) {
    if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(size) - at,
                       &done, nullptr) ||
        done == 0)
      return false;
  }
  return true;
}

#endif

}  // namespace

bool Say(FILE* stream, const std::string& text) {
#ifdef _WIN32
  HANDLE console = ConsoleOf(stream);
  if (console != nullptr) {
    // What the stream holds goes first.
    fflush(stream);
    return WriteToConsole(console, text);
  }
#endif
  return fputs(text.c_str(), stream) >= 0;
}

namespace {

bool IsDumb(const char* term) {
  return term != nullptr && strcmp(term, "dumb") == 0;
}

}  // namespace

bool StandardErrorIsATerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0 && !IsDumb(getenv("TERM"));
#endif
}

bool ColourWanted(bool terminal, const char* noColour, const char* term) {
  return terminal && (noColour == nullptr || noColour[0] == '\0') && !IsDumb(term);
}

bool StandardErrorWantsColour() {
#ifdef _WIN32
  return false;
#else
  return ColourWanted(isatty(STDERR_FILENO) != 0, getenv("NO_COLOR"),
                      getenv("TERM"));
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

void Console::Out(const std::string& text, bool checked) {
  ClearProgress();
  errno = 0;
  if ((!Say(stdout, text) || fflush(stdout) != 0) && checked && lost_ == 0)
    lost_ = errno != 0 ? errno : EIO;
}

void Console::Err(const std::string& text) {
  ClearProgress();
  Say(stderr, text);
}

void Console::ErrWithoutMemory(const char* text) {
  ClearProgress();
  fputs(text, stderr);
}

int Console::FinishOutput() {
  ClearProgress();
  errno = 0;
  if ((fflush(stdout) != 0 || ferror(stdout)) && lost_ == 0)
    lost_ = errno != 0 ? errno : EIO;
  return lost_;
}

void Console::StartProgress(bool always) {
  progress_ = always || StandardErrorIsATerminal();
  drawn_ = false;
  start_ = std::chrono::steady_clock::now();
  lastDrawn_ = start_;
}

void Console::ShowProgress(size_t done, size_t total, const std::string& path) {
  if (!progress_)
    return;
  auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::milliseconds(500) ||
      (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)))
    return;
  std::string line = "[" + std::to_string(done) + "/" + std::to_string(total) +
                     "] " + ShowPath(path);
  // One column short of the width, so that no terminal wraps the line.
  line = CutToWidth(line, TerminalWidth() - 1);
  ClearProgress();
  Say(stderr, "\r" + line);
  fflush(stderr);
  drawn_ = true;
  lastDrawn_ = now;
}

void Console::ClearProgress() {
  if (!drawn_)
    return;
#ifdef _WIN32
  // The console takes no escape sequences in the mode quelt leaves it in.
  Say(stderr, "\r" + std::string(TerminalWidth() - 1, ' ') + "\r");
#else
  Say(stderr, "\r\033[K");
#endif
  fflush(stderr);
  drawn_ = false;
}
