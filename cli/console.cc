#include "cli/console.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <vector>
#else
#include <unistd.h>
#endif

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
