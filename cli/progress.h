// The progress line of a suite on standard error: "[412/3400] path",
// first drawn after half a second, redrawn at most ten times a second, cut
// to the terminal's width, and cleared before anything else is written and
// at the end.  Drawn only on a terminal whose TERM is not "dumb", unless
// asked for always (ninja's and cargo's rule): never in a pipe, a file or
// a CI log.

#ifndef QUELT_CLI_PROGRESS_H_
#define QUELT_CLI_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "cli/arguments.h"
// DisplayWidth and CutToWidth: the line is fitted to the terminal with
// them, and whoever writes beside it measures as it does.
#include "translate/text.h"

struct Progress {
  bool enabled;
  bool drawn;  // a line is on the screen
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDrawn;
};

Progress StartProgress(ProgressLine when);

// Draws "[done/total] path" if it is time to.
void ShowProgress(Progress* progress, size_t done, size_t total,
                  const std::string& path);

// Clears the line, if one is drawn, before other output.
void ClearProgress(Progress* progress);

#endif  // QUELT_CLI_PROGRESS_H_
