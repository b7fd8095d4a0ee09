// --diff for one script: what its conversion would write, kept as it is
// written (Capture), diffed against what is there now, and held for its
// turn: in memory while the run's diffs so held stay within a budget, or
// as the two files, kept open and read again in its turn.

#ifndef QUELT_SUITE_SCRIPT_DIFF_H_
#define QUELT_SUITE_SCRIPT_DIFF_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "report/diff.h"

// What the run's diffs may hold in memory while they wait for their turn.
const int64_t kDiffBudget = int64_t{64} << 20;

// What a conversion writes, as -o or --in-place would write it: in memory,
// then past 1 MiB in an unnamed temporary file.
struct Capture {
  std::string memory;
  FILE* spilled = nullptr;
  bool raw = false;  // the bytes as they come, no CR added before an LF
  bool crlf = false;  // each LF written as CR LF, as --eol chose
  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture();
};
// A WriteFunction over a Capture.
int WriteCapture(void* capture, const char* data, size_t size);
// Empties it, for bytes written afresh.
void RestartCapture(Capture* capture, bool raw);

// The diff of `old` (null: no file) and what `capture` holds, named by
// `names`; `*diff` null when the two are the same (`*same`).  `budget`:
// what the run's diffs in memory may still take.  Answers 0, or the
// error that stopped it.
int DiffScript(FILE* old, Capture* capture, const DiffNames& names,
               std::atomic<int64_t>* budget, bool* same,
               std::shared_ptr<PendingDiff>* diff);

// Whether -o would replace the file `old` reads: one that quelt wrote
// (LooksWrittenByQuelt).
bool WrittenByQuelt(FILE* old);

#endif  // QUELT_SUITE_SCRIPT_DIFF_H_
