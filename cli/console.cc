#include "cli/console.h"

#include <cerrno>
#include <cstring>

#include "cli/console_internal.h"
#include "report/diagnostic.h"
#include "translate/text.h"

bool IsDumb(const char* term) {
  return term != nullptr && strcmp(term, "dumb") == 0;
}

bool ColourWanted(bool terminal, const char* noColour, const char* term) {
  return terminal && (noColour == nullptr || noColour[0] == '\0') && !IsDumb(term);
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

void Console::SayFromAnotherThread(const std::string& line) {
  Say(stderr, (drawn_.load() ? LineClearing() : std::string()) + line);
  fflush(stderr);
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
  Say(stderr, LineClearing());
  fflush(stderr);
  drawn_ = false;
}
