/*
 * Passes each wait for a script on to the console unchanged.
 */
#include "cli/progress.h"

void ProgressPrinter::Awaiting(size_t index, size_t total, const std::string& in,
                               const AwaitedBytes& bytes) {
  console_->ShowProgress(index, total, in, bytes);
}
