#include "suite/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "run/thread.h"

namespace {

// Finished scripts wait at most this many per job for their turn to be
// reported, so that memory stays bounded whatever the number of scripts.
const size_t kWaitingPerJob = 4;
// A pool thread converts a small script itself; a large one may start the
// run's own workers, on their own small stacks.
const size_t kPoolStackSize = 256 * 1024;

// A finished script waiting for its turn to be reported: one slot for
// each script that may wait, taken in turn, so that handing a result on
// needs no memory.  Each slot has a lock and a wake-up of its own: the
// thread that fills it wakes the report alone, and the report, once it has
// taken it, wakes alone the one thread that waits to fill it next.  (One
// condition variable that woke every thread at each step cost 38% of the
// cycles of --check at 15 threads.)
struct RecordSlot {
  std::mutex lock;
  std::condition_variable changed;
  size_t turn = 0;  // the script it holds, or holds next
  bool ready = false;
  ScriptRecord record;
  // What was read of the script it holds or holds next, counted by the
  // thread that converts it while the report may be awaiting it.
  std::atomic<int64_t> read{0};
};

struct Pool {
  Conversion conversion;
  PoolWork work;
  const PoolOutput* output;
  PublishingTurns turns;

  std::atomic<size_t> next{0};  // the next script to take
  std::atomic<bool> stopped{false};  // --fail-fast met a failure
  std::atomic<bool> reportEnded{false};  // no slot will be freed any more
  std::atomic<int64_t> runRead{0};  // of the scripts that are regular files
  std::unique_ptr<RecordSlot[]> slots;
  size_t window = 0;

  // --fail-fast only: outputs are published in input order.
  std::mutex turnLock;
  std::condition_variable turnChanged;
  size_t published = 0;

  // A thread with no script left to take is lent to the workers of a large
  // script that another converts, rather than that script starting
  // threads of its own.  Under `lendLock`: what the runs of the pool's
  // threads want, the threads that may still ask (that convert scripts).
  ThreadLender lender;
  std::atomic<int> threads{0};
  std::mutex lendLock;
  std::condition_variable lendChanged;
  std::vector<ThreadRequest*> wanted;
  int converting = 0;
};

void Ask(void* context, ThreadRequest* wanted) {
  Pool* pool = static_cast<Pool*>(context);
  int count;
  {
    std::lock_guard<std::mutex> lock(pool->lendLock);
    // Room for one from each thread was kept.
    pool->wanted.push_back(wanted);
    count = wanted->count;
  }
  // As many idle threads as are wanted, not every one.
  for (int i = 0; i < count; ++i)
    pool->lendChanged.notify_one();
}

void Withdraw(void* context, ThreadRequest* wanted) {
  Pool* pool = static_cast<Pool*>(context);
  std::lock_guard<std::mutex> lock(pool->lendLock);
  auto found = std::find(pool->wanted.begin(), pool->wanted.end(), wanted);
  if (found != pool->wanted.end())
    pool->wanted.erase(found);
}

// A script starts threads of its own only when it is the last to take, or
// when no other thread is there to help.
bool MayStartOwnThreads(void* context) {
  Pool* pool = static_cast<Pool*>(context);
  return pool->threads.load() == 1 ||
         pool->next.load() >= pool->work.count;
}

// What a pool thread does once no script is left to take: it works for
// the runs of the others that want threads, until no thread converts.
void HelpOthers(Pool* pool) {
  std::unique_lock<std::mutex> lock(pool->lendLock);
  if (--pool->converting == 0)
    pool->lendChanged.notify_all();
  for (;;) {
    pool->lendChanged.wait(lock, [&] {
      return !pool->wanted.empty() || pool->converting == 0;
    });
    if (pool->wanted.empty())
      return;
    ThreadRequest* wanted = pool->wanted.front();
    const bool accepted = wanted->accept(wanted->argument);
    const ThreadRequest taken = *wanted;
    if (!accepted || --wanted->count == 0)
      pool->wanted.erase(pool->wanted.begin());
    if (!accepted)
      continue;
    lock.unlock();
    taken.work(taken.argument);
    lock.lock();
  }
}

// With --fail-fast, outputs are published in input order: waits for the
// turn of script `index`; false when an earlier script failed.
bool WaitForTurn(void* context, size_t index) {
  Pool* pool = static_cast<Pool*>(context);
  std::unique_lock<std::mutex> lock(pool->turnLock);
  pool->turnChanged.wait(lock, [&] { return pool->published == index; });
  return !pool->stopped.load();
}

void PassTurn(void* context, size_t, bool failed) {
  Pool* pool = static_cast<Pool*>(context);
  {
    std::lock_guard<std::mutex> lock(pool->turnLock);
    ++pool->published;
    if (failed)
      pool->stopped.store(true);
  }
  pool->turnChanged.notify_all();
}

ScriptRecord Convert(Pool* pool, size_t index, ConversionThread* thread,
                     std::atomic<int64_t>* read) {
  ScriptRecord record = pool->work.convert(pool->work.context, pool->conversion,
                                           index, thread, read);
  if (!record.waiting)
    pool->output->finished(pool->output->context, index, record);
  return record;
}

// Hands the record of script `index` to the report, in the slot that was
// kept for it.
void Post(Pool* pool, size_t index, ScriptRecord* record) {
  RecordSlot& slot = pool->slots[index % pool->window];
  {
    std::lock_guard<std::mutex> lock(slot.lock);
    slot.record = std::move(*record);
    slot.ready = true;
  }
  slot.changed.notify_all();
}

// Puts in place the replacements that wait, but the newest `keep`, and
// hands their records on.
void FinishWaiting(Pool* pool, ConversionThread* thread, size_t keep) {
  while (thread->waiting.size() > keep) {
    size_t index;
    ScriptRecord record = pool->work.finishOldest(
        pool->work.context, pool->conversion, thread, &index);
    pool->output->finished(pool->output->context, index, record);
    Post(pool, index, &record);
  }
}

// Wakes every thread that waits for a slot: only once the report ended.
void WakeAll(Pool* pool) {
  for (size_t i = 0; i < pool->window; ++i) {
    std::lock_guard<std::mutex> lock(pool->slots[i].lock);
    pool->slots[i].changed.notify_all();
  }
}

struct Member {
  Pool* pool;
  Thread thread;
};

void WorkOnScripts(void* argument) {
  Pool* pool = static_cast<Member*>(argument)->pool;
  const size_t count = pool->work.count;
  ConversionThread thread;
  try {
    thread.waiting.reserve(pool->conversion.waitingDepth + 1);
  } catch (const std::bad_alloc&) {
    // Short of memory, a replacement that would wait fails its script
    // when it is noted, as any other allocation of its conversion.
  }
  // A script once taken is converted and handed on, even after a failure
  // with --fail-fast (it is then not done): the report waits for each
  // script taken.
  while (!pool->stopped.load()) {
    const size_t index = pool->next.fetch_add(1);
    if (index >= count)
      break;
    RecordSlot& slot = pool->slots[index % pool->window];
    {
      // At most `window` scripts wait to be reported: the slot is free
      // once the report took the one before in it.  What this thread
      // keeps waiting goes first: the report may be waiting for it.
      std::unique_lock<std::mutex> lock(slot.lock);
      if (slot.turn != index && !thread.waiting.empty()) {
        lock.unlock();
        FinishWaiting(pool, &thread, 0);
        lock.lock();
      }
      slot.changed.wait(lock, [&] {
        return slot.turn == index || pool->reportEnded.load();
      });
      if (slot.turn != index)
        break;
    }
    ScriptRecord record = Convert(pool, index, &thread, &slot.read);
    if (record.waiting)
      FinishWaiting(pool, &thread, pool->conversion.waitingDepth);
    else
      Post(pool, index, &record);
  }
  FinishWaiting(pool, &thread, 0);
  HelpOthers(pool);
}

// Takes the records of the pool's threads and hands them on in input order.
void ReportInOrder(Pool* pool, const PoolOutput& output) {
  const size_t count = pool->work.count;
  for (size_t index = 0; index < count; ++index) {
    RecordSlot& slot = pool->slots[index % pool->window];
    ScriptRecord record;
    {
      std::unique_lock<std::mutex> lock(slot.lock);
      // After a failure with --fail-fast, no script is taken any more.
      auto ready = [&] {
        return slot.ready || (pool->stopped.load() && index >= pool->next.load());
      };
      while (!ready()) {
        lock.unlock();
        output.awaiting(output.context, index,
                        ReadSoFar{slot.read.load(), pool->runRead.load()});
        lock.lock();
        slot.changed.wait_for(lock, std::chrono::milliseconds(100), ready);
      }
      if (!slot.ready) {
        lock.unlock();
        output.notDone(output.context, index);
        return;
      }
      record = std::move(slot.record);
      slot.ready = false;
      slot.read = 0;
      slot.turn = index + pool->window;
    }
    slot.changed.notify_all();
    output.done(output.context, index, record);
  }
}

// No thread to be had: this one converts each script and hands it on.
void ConvertWithoutThreads(Pool* pool, const PoolOutput& output) {
  const size_t count = pool->work.count;
  ConversionThread thread;
  for (size_t index = 0; index < count; ++index) {
    if (pool->stopped.load()) {
      output.notDone(output.context, index);
      break;
    }
    std::atomic<int64_t> read{0};
    output.awaiting(output.context, index, ReadSoFar{0, pool->runRead.load()});
    ScriptRecord record = Convert(pool, index, &thread, &read);
    output.done(output.context, index, record);
  }
}

}  // namespace

void RunPool(const Conversion& conversion, const PoolWork& work, int jobs,
             bool failFast, const PoolOutput& output) {
  Pool pool;
  pool.conversion = conversion;
  pool.work = work;
  pool.output = &output;
  pool.turns = PublishingTurns{WaitForTurn, PassTurn, &pool};
  pool.conversion.runRead = &pool.runRead;
  if (failFast)
    pool.conversion.turns = &pool.turns;
  // In place, a thread keeps its replacements waiting for their batch
  // beside what waits to be reported: otherwise the report would wait for
  // them and each batch would be cut short to free the window.
  pool.window = (kWaitingPerJob + conversion.waitingDepth) *
                static_cast<size_t>(std::max(jobs, 1));
  pool.slots.reset(new RecordSlot[pool.window]);
  for (size_t i = 0; i < pool.window; ++i)
    pool.slots[i].turn = i;

  const size_t count = work.count;
  const int threads =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), count));
  std::vector<Member> members(static_cast<size_t>(threads));
  pool.lender = ThreadLender{Ask, Withdraw, MayStartOwnThreads, &pool};
  pool.conversion.shape.lender = &pool.lender;
  pool.conversion.fastShape.lender = &pool.lender;
  // Beside other scripts, the pool's threads have the cores: a script's
  // workers would only take turns with them, and hold chunks in memory
  // on each thread.  --check of 20 scripts of 50 MiB: 1.43 times cat of
  // them with 6 workers a script, 0.94 with 3.
  if (threads > 1)
    pool.conversion.fastShape.workers = pool.conversion.shape.workers;
  pool.threads = threads;
  pool.converting = threads;
  pool.wanted.reserve(static_cast<size_t>(threads));
  int started = 0;
  for (Member& member : members) {
    member.pool = &pool;
    if (started >= work.startableThreads ||
        !StartThread(&member.thread, WorkOnScripts, &member, kPoolStackSize))
      break;
    ++started;
  }
  if (started < threads) {
    // Those that did not start will neither convert nor lend.
    std::lock_guard<std::mutex> lock(pool.lendLock);
    pool.threads = started;
    pool.converting -= threads - started;
    if (pool.converting == 0)
      pool.lendChanged.notify_all();
  }
  if (started == 0) {
    // The run's own workers, if a large script wants them.
    pool.conversion.shape.lender = nullptr;
    pool.conversion.fastShape = conversion.fastShape;
    pool.conversion.fastShape.lender = nullptr;
    pool.conversion.waitingDepth = 0;
    ConvertWithoutThreads(&pool, output);
    return;
  }
  auto joinAll = [&] {
    // The threads end before what they work on goes; one that waits for a
    // slot the report will never free is woken to see the run stopped.
    pool.stopped.store(true);
    pool.reportEnded.store(true);
    WakeAll(&pool);
    for (int i = 0; i < started; ++i)
      JoinThread(&members[static_cast<size_t>(i)].thread);
  };
  try {
    ReportInOrder(&pool, output);
  } catch (...) {
    joinAll();
    throw;
  }
  joinAll();
}
