// The progress line of a suite; its rules are the console's (cli/console.h).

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
  void Awaiting(size_t index, size_t total, const std::string& in,
                const AwaitedBytes& bytes) override;
  void Finished(const Totals&, int) override { console_->ClearProgress(); }

 private:
  Console* console_;
};


#endif  // QUELT_CLI_PROGRESS_H_
