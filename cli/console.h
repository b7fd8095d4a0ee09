// Text for people, in UTF-8, on standard output or standard error.  A
// Windows console is written in UTF-16 (WriteConsoleW), so that it shows
// every name whatever its code page; redirected, the bytes are UTF-8, as
// git, Python and ripgrep write them.

#ifndef QUELT_CLI_CONSOLE_H_
#define QUELT_CLI_CONSOLE_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "report/printers.h"

// Writes `text` to `stream` (stdout or stderr); false when it failed.
bool Say(FILE* stream, const std::string& text);
// Writes the bytes as they are, in binary on Windows; false when it failed.
bool SayBytes(FILE* stream, const char* data, size_t size);

// What standard error can show, decided here once for every printer.

// A terminal that draws what quelt draws there (TERM is not "dumb"): the
// progress line.
bool StandardErrorIsATerminal();
// Bold and red: on such a terminal, with NO_COLOR unset or empty; never on
// a Windows console, which shows escapes only in a mode quelt does not set.
bool StandardErrorWantsColour();
// The same rule for standard output, where --diff writes.
bool StandardOutputWantsColour();
// The colour rule on what it looks at.
bool ColourWanted(bool terminal, const char* noColour, const char* term);

// The columns of the terminal behind standard error, or 80 when it does
// not say; 0 when standard error is no terminal.
size_t TerminalWidth();

// The columns the progress line may take: one short of the terminal's
// width (`terminal`, from TerminalWidth), so that no terminal wraps it;
// outside a terminal, where only --progress=always draws it, one short of
// `columns` (COLUMNS) when that is a positive number, and no limit when it
// is not.
size_t ProgressWidth(size_t terminal, const char* columns);

// "[done/total] path" within `width` columns, and for a script larger than
// 8 MiB the bytes read of it and of the run between the two:
// "[40/44] 61/120 MB, run 310/480 MB path".  When the whole does not fit,
// the counter and the bytes whole, then an ellipsis and the longest end of
// the path that fits; narrower, the run's bytes go, then the script's.
std::string ProgressText(size_t done, size_t total, const std::string& path,
                         const AwaitedBytes& bytes, size_t width);

// The two standard streams of a run, and the progress line on standard
// error: "[412/3400] path" (ProgressText), first drawn after half a
// second, redrawn at most ten times a second and only when what it says
// changed, within ProgressWidth, and cleared before anything else is
// written and at the end.  Drawn only on a terminal whose TERM is not
// "dumb", unless asked for always (ninja's and cargo's rule): never in a
// pipe, a file or a CI log.
class Console : public Screen {
 public:
  Console() : colour_(StandardErrorWantsColour()) {}
  ~Console() { ClearProgress(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Whether the diagnostics are in colour.
  bool colour() const { return colour_; }

  void Out(const std::string& text, bool checked) override;
  void Err(const std::string& text) override;
  void OutBytes(const char* data, size_t size) override;
  void ErrWithoutMemory(const char* text) override;

  // From now on, `always` or on a terminal, the progress line may be drawn.
  void StartProgress(bool always);
  // Draws "[done/total] path" if it is time to and it changed.
  void ShowProgress(size_t done, size_t total, const std::string& path,
                    const AwaitedBytes& bytes);
  void ClearProgress();

  // From a thread that is not the run's (an interrupt's), while the run's
  // own write nothing: `out` on standard output, then `line` on standard
  // error, after the progress line is taken off, if one is drawn.
  void SayFromAnotherThread(const std::string& out,
                            const std::string& line) override;

  // Standard output flushed at the end of the run; answers the first
  // failure to write it that was checked, or 0.
  int FinishOutput() override;

 private:
  bool colour_;
  bool progress_ = false;  // the line may be drawn
  std::atomic<bool> drawn_{false};  // a line is on the screen
  std::atomic<size_t> drawnWidth_{0};  // its columns
  std::string drawnLine_;  // and what it says, on the run's thread alone
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
  int lost_ = 0;  // why standard output failed
};

#endif  // QUELT_CLI_CONSOLE_H_
