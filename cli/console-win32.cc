// The Windows half of the console: a console is written in UTF-16, and
// never in colour.

#include "cli/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>

#include "cli/console_internal.h"

namespace {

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

}  // namespace

bool Say(FILE* stream, const std::string& text) {
  HANDLE console = ConsoleOf(stream);
  if (console != nullptr) {
    // What the stream holds goes first.
    fflush(stream);
    return WriteToConsole(console, text);
  }
  return fputs(text.c_str(), stream) >= 0;
}

bool SayBytes(FILE* stream, const char* data, size_t size) {
  if (ConsoleOf(stream) != nullptr)
    return Say(stream, std::string(data, size));
  // A text stream would add a CR before each LF, after those the bytes
  // hold.
  if (fflush(stream) != 0)
    return false;
  const int mode = _setmode(_fileno(stream), _O_BINARY);
  const bool written = fwrite(data, 1, size, stream) == size && fflush(stream) == 0;
  if (mode != -1)
    _setmode(_fileno(stream), mode);
  return written;
}

bool SayWithin(FILE* stream, const std::string& text, int) {
  return Say(stream, text) && fflush(stream) == 0;
}

bool SayWithoutMemory(FILE* stream, const char* text) {
  return fputs(text, stream) >= 0;
}

bool StandardErrorIsATerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool StandardErrorWantsColour() {
  return false;
}

bool StandardOutputWantsColour() {
  return false;
}

size_t TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  return 0;
}

// The console takes no escape sequences in the mode quelt leaves it in;
// spaces over the line drawn, and no more, wrap nowhere.
std::string LineClearing(size_t width) {
  return "\r" + std::string(width, ' ') + "\r";
}
