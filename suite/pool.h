// The pool of a suite: threads that convert its scripts side by side, each
// taking the next one, and the results handed on in input order on the
// calling thread.  Where no thread can start, the calling thread converts
// and hands on each script in turn.

#ifndef QUELT_SUITE_POOL_H_
#define QUELT_SUITE_POOL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "suite/conversion.h"
#include "report/events.h"

// What the conversions of a pool have read so far, in bytes: of the script
// awaited, and of the run's regular files.
struct ReadSoFar {
  int64_t script;
  int64_t run;
};

// Where the results go, on the calling thread but for `finished`:
// `awaiting` while script
// `index` is not done yet, with what was read so far, `done` with its
// record, in input order.
// `notDone`: the scripts that no thread took after a failure with
// --fail-fast, from `index` on.
struct PoolOutput {
  // On the thread that converted script `index`, as soon as it is done.
  void (*finished)(void* context, size_t index, const ScriptRecord& record);
  void (*awaiting)(void* context, size_t index, const ReadSoFar& read);
  void (*done)(void* context, size_t index, const ScriptRecord& record);
  void (*notDone)(void* context, size_t index);
  void* context;
};

// The scripts of a pool and what converts them, on the pool's threads.
// `conversion` is the pool's own: with --fail-fast its turns, and the
// lender of its idle threads.  `thread` is what the thread that converts
// keeps from one script to the next.
struct PoolWork {
  size_t count;  // scripts 0 to count - 1
  // ConvertOneScript; what it reads of the script is added to `*read`,
  // and of a regular file to `*conversion.runRead`, as it reads it.
  ScriptRecord (*convert)(void* context, const Conversion& conversion,
                          size_t index, ConversionThread* thread,
                          std::atomic<int64_t>* read);
  // FinishOldestWaiting: `*index` is the script finished.
  ScriptRecord (*finishOldest)(void* context, const Conversion& conversion,
                               ConversionThread* thread, size_t* index);
  void* context;
  // Starts of threads past this many fail, as when the system refuses a
  // thread; a run lets every one try.
  int startableThreads;
};

// Converts every script of `work` with `conversion`, `jobs` at once; with
// `jobs` 0, on the calling thread, starting no thread of the pool.
// `failFast`: outputs are put in place in input order, and after the first
// failure no script is taken.
void RunPool(const Conversion& conversion, const PoolWork& work, int jobs,
             bool failFast, const PoolOutput& output);

#endif  // QUELT_SUITE_POOL_H_
