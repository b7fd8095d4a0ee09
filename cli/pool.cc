#include "cli/pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "run/thread.h"

namespace {

// Finished scripts wait at most this many per job for their turn to be
// reported, so that memory stays bounded whatever the number of scripts.
const size_t kWaitingPerJob = 4;
// A pool thread converts a small script itself; a large one may start the
// run's own workers, on their own small stacks.
const size_t kPoolStackSize = 256 * 1024;

// A finished script waiting for its turn to be reported.  One slot for
// each script that may wait, taken in turn, so that handing a result on
// needs no memory.
struct Slot {
  bool ready = false;
  ScriptRecord record;
};

struct Pool {
  Conversion conversion;
  const Plan* plan;
  const PoolOutput* output;
  Turns turns;

  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;       // the next script to take
  size_t reported = 0;   // scripts reported, in order
  size_t published = 0;  // with --fail-fast: scripts whose turn to publish is past
  bool stopped = false;  // --fail-fast met a failure
  std::vector<Slot> slots;
};

// With --fail-fast, outputs are published in input order: waits for the
// turn of script `index`; false when an earlier script failed.
bool WaitForTurn(void* context, size_t index) {
  Pool* pool = static_cast<Pool*>(context);
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->changed.wait(lock, [&] { return pool->published == index; });
  return !pool->stopped;
}

void PassTurn(void* context, size_t, bool failed) {
  Pool* pool = static_cast<Pool*>(context);
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    ++pool->published;
    if (failed)
      pool->stopped = true;
  }
  pool->changed.notify_all();
}

ScriptRecord Convert(Pool* pool, size_t index, ConversionThread* thread) {
  ScriptJob job;
  job.index = index;
  job.script = &pool->plan->scripts[index];
  ScriptRecord record =
      ConvertOneScript(pool->conversion, job, pool->plan->names[index], thread);
  pool->output->finished(pool->output->context, index, record);
  return record;
}

// Hands the record of script `index` to the report; no memory is taken.
void Post(Pool* pool, size_t index, ScriptRecord* record) {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    Slot& slot = pool->slots[index % pool->slots.size()];
    slot.record = std::move(*record);
    slot.ready = true;
  }
  pool->changed.notify_all();
}

struct Member {
  Pool* pool;
  Thread thread;
};

void WorkOnScripts(void* argument) {
  Pool* pool = static_cast<Member*>(argument)->pool;
  const size_t count = pool->plan->scripts.size();
  const size_t window = pool->slots.size();
  ConversionThread thread;
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(pool->mutex);
      pool->changed.wait(lock, [&] {
        return pool->next >= count || pool->stopped ||
               pool->next < pool->reported + window;
      });
      if (pool->next >= count || pool->stopped)
        break;
      index = pool->next++;
    }
    ScriptRecord record = Convert(pool, index, &thread);
    Post(pool, index, &record);
  }
}

// Takes the records of the pool's threads and hands them on in input order.
void ReportInOrder(Pool* pool, const PoolOutput& output) {
  const size_t count = pool->plan->scripts.size();
  for (size_t index = 0; index < count; ++index) {
    ScriptRecord record;
    {
      std::unique_lock<std::mutex> lock(pool->mutex);
      Slot& slot = pool->slots[index % pool->slots.size()];
      // After a failure with --fail-fast, no script is taken any more.
      auto ready = [&] {
        return slot.ready || (pool->stopped && index >= pool->next);
      };
      while (!ready()) {
        lock.unlock();
        output.awaiting(output.context, index);
        lock.lock();
        pool->changed.wait_for(lock, std::chrono::milliseconds(100), ready);
      }
      if (!slot.ready) {
        output.notDone(output.context, index);
        break;
      }
      record = std::move(slot.record);
      slot.ready = false;
      pool->reported = index + 1;
    }
    pool->changed.notify_all();
    output.done(output.context, index, record);
  }
}

// No thread to be had: this one converts each script and hands it on.
void ConvertHere(Pool* pool, const PoolOutput& output) {
  const size_t count = pool->plan->scripts.size();
  ConversionThread thread;
  for (size_t index = 0; index < count; ++index) {
    if (pool->stopped) {
      output.notDone(output.context, index);
      break;
    }
    output.awaiting(output.context, index);
    ScriptRecord record = Convert(pool, index, &thread);
    output.done(output.context, index, record);
  }
}

}  // namespace

void RunPool(const Conversion& conversion, const Plan& plan, int jobs,
             bool failFast, const PoolOutput& output) {
  Pool pool;
  pool.conversion = conversion;
  pool.plan = &plan;
  pool.output = &output;
  pool.turns = Turns{WaitForTurn, PassTurn, &pool};
  if (failFast)
    pool.conversion.turns = &pool.turns;
  pool.slots.resize(kWaitingPerJob * static_cast<size_t>(jobs));

  const size_t count = plan.scripts.size();
  const int threads =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), count));
  std::vector<Member> members(static_cast<size_t>(threads));
  int started = 0;
  for (Member& member : members) {
    member.pool = &pool;
    if (!StartThread(&member.thread, WorkOnScripts, &member, kPoolStackSize))
      break;
    ++started;
  }
  if (started == 0) {
    ConvertHere(&pool, output);
    return;
  }
  try {
    ReportInOrder(&pool, output);
  } catch (...) {
    // The threads end before what they work on goes.
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      pool.stopped = true;
      pool.reported = count;
    }
    pool.changed.notify_all();
    for (int i = 0; i < started; ++i)
      JoinThread(&members[static_cast<size_t>(i)].thread);
    throw;
  }
  for (int i = 0; i < started; ++i)
    JoinThread(&members[static_cast<size_t>(i)].thread);
}
