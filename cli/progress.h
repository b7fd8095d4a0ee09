// The progress line of a suite (its rules are the console's: cli/console.h),
// and how wide a text is drawn.

#ifndef QUELT_CLI_PROGRESS_H_
#define QUELT_CLI_PROGRESS_H_

#include <cstddef>
#include <string>

#include "cli/console.h"
#include "report/printers.h"

// The progress line, a printer of the run: drawn while a script is
// awaited, by the console, which clears it before any other write.
class ProgressPrinter : public Printer {
 public:
  // `always`: drawn even where standard error is not a terminal.
  ProgressPrinter(Console* console, bool always) : console_(console) {
    console_->StartProgress(always);
  }
  void Awaiting(size_t index, size_t total, const std::string& in) override;
  void Finished(const Totals&) override { console_->ClearProgress(); }

 private:
  Console* console_;
};

// The columns UTF-8 `text` takes on a terminal: two for an East Asian wide
// or fullwidth character, none for a combining mark or a zero-width space,
// one for any other character and for each byte that is not UTF-8.
size_t DisplayWidth(const std::string& text);

// The longest start of `text` that takes at most `width` columns, cut
// between characters.
std::string CutToWidth(const std::string& text, size_t width);

#endif  // QUELT_CLI_PROGRESS_H_
