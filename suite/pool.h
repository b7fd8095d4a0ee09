// The pool of a suite: threads that convert its scripts side by side, each
// taking the next one, and the results handed on in input order on the
// calling thread.  Where no thread can start, the calling thread converts
// and hands on each script in turn.

#ifndef QUELT_SUITE_POOL_H_
#define QUELT_SUITE_POOL_H_

#include <cstddef>

#include "suite/conversion.h"
#include "suite/plan.h"
#include "report/events.h"

// Where the results go, on the calling thread but for `finished`:
// `awaiting` while script
// `index` is not done yet, `done` with its record, in input order.
// `notDone`: the scripts that no thread took after a failure with
// --fail-fast, from `index` on.
struct PoolOutput {
  // On the thread that converted script `index`, as soon as it is done.
  void (*finished)(void* context, size_t index, const ScriptRecord& record);
  void (*awaiting)(void* context, size_t index);
  void (*done)(void* context, size_t index, const ScriptRecord& record);
  void (*notDone)(void* context, size_t index);
  void* context;
};

// Converts every script of `plan` with `conversion`, `jobs` at once; with
// `jobs` 0, on the calling thread, starting no thread of the pool.
// `failFast`: outputs are put in place in input order, and after the first
// failure no script is taken.
void RunPool(const Conversion& conversion, const Plan& plan, int jobs,
             bool failFast, const PoolOutput& output);

#endif  // QUELT_SUITE_POOL_H_
