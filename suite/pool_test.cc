#include "suite/pool.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

const size_t kNone = SIZE_MAX;

// Scripts converted without a disk: what they do is set before the pool
// runs, what the pool made of them is recorded, under `lock`.  Each record
// is tagged with its script's number, in `error`.
struct FakeScripts {
  size_t count = 0;
  size_t failing = kNone;  // the script that fails
  bool backwards = false;  // each script ends once the next one has
  bool waits = false;      // each replacement waits to be put in place
  // The script that asks the pool for `helpers` of its idle threads, as
  // a large script's run does; the scripts after it wait until it asked.
  size_t large = kNone;
  int helpers = 0;
  // Each script reads BytesReadBy(index) and ends once the report saw it
  // awaited with as much read.
  bool reads = false;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::thread::id> convertedOn;  // each script's
  std::vector<bool> converted;  // not told that an earlier one failed
  std::vector<int> finishedTimes;
  std::vector<std::thread::id> finishedOn;
  std::vector<size_t> finishOrder;
  std::vector<size_t> turns;  // scripts in the order they had their turn
  std::vector<size_t> awaited;
  std::vector<std::pair<size_t, ReadSoFar>> awaitedReads;
  std::vector<size_t> done;
  std::vector<ScriptRecord> doneRecords;
  std::vector<size_t> notDone;
  size_t finishedOldest = 0;
  size_t mostWaiting = 0;
  bool sawLender = false;  // in either shape
  int sawFastWorkers = 0;
  bool sawTurns = false;
  size_t sawWaitingDepth = 0;
  bool askedMayStart = false;
  bool mayStart = false;
  std::vector<std::thread::id> helpedOn;
};

int Tag(size_t index) {
  return static_cast<int>(index) + 1;
}

bool AllHelpersCame(const FakeScripts* fake) {
  return fake->helpedOn.size() >= static_cast<size_t>(fake->helpers);
}

// As a run's worker, a helper stays in the run until it ends: here, until
// every helper came.
void Help(void* argument) {
  FakeScripts* fake = static_cast<FakeScripts*>(argument);
  std::unique_lock<std::mutex> lock(fake->lock);
  fake->helpedOn.push_back(std::this_thread::get_id());
  fake->changed.notify_all();
  fake->changed.wait(lock, [&] { return AllHelpersCame(fake); });
}

bool AcceptHelper(void*) {
  return true;
}

// As a run does: threads of its own where it may start them, else it
// asks the lender and, here, waits until its helpers came.
void AskForHelpers(FakeScripts* fake, const Conversion& conversion) {
  const ThreadLender* lender = conversion.shape.lender;
  const bool mayStart =
      lender == nullptr || lender->mayStartOwnThreads(lender->context);
  {
    std::lock_guard<std::mutex> lock(fake->lock);
    fake->askedMayStart = true;
    fake->mayStart = mayStart;
    fake->changed.notify_all();
  }
  if (mayStart)
    return;
  ThreadRequest request{Help, AcceptHelper, fake, fake->helpers};
  lender->ask(lender->context, &request);
  {
    std::unique_lock<std::mutex> lock(fake->lock);
    fake->changed.wait(lock, [&] { return AllHelpersCame(fake); });
  }
  lender->withdraw(lender->context, &request);
}

void WaitUntil(FakeScripts* fake, bool (*met)(FakeScripts*, size_t),
               size_t index) {
  std::unique_lock<std::mutex> lock(fake->lock);
  fake->changed.wait(lock, [&] { return met(fake, index); });
}

bool LargeAsked(FakeScripts* fake, size_t) {
  return fake->askedMayStart;
}

bool NextFinished(FakeScripts* fake, size_t index) {
  return fake->finishedTimes[index + 1] > 0;
}

int64_t BytesReadBy(size_t index) {
  return 1000 * (static_cast<int64_t>(index) + 1);
}

bool AwaitedAfterItsRead(FakeScripts* fake, size_t index) {
  for (const auto& seen : fake->awaitedReads) {
    if (seen.first == index && seen.second.script >= BytesReadBy(index))
      return true;
  }
  return false;
}

ScriptRecord Convert(void* context, const Conversion& conversion,
                     size_t index, ConversionThread* thread,
                     std::atomic<int64_t>* read) {
  FakeScripts* fake = static_cast<FakeScripts*>(context);
  const PublishingTurns* turns = conversion.turns;
  bool inTurn = turns == nullptr || turns->wait(turns->context, index);
  {
    std::lock_guard<std::mutex> lock(fake->lock);
    fake->convertedOn[index] = std::this_thread::get_id();
    fake->converted[index] = inTurn;
    fake->sawLender = conversion.shape.lender != nullptr ||
                      conversion.fastShape.lender != nullptr;
    fake->sawFastWorkers = conversion.fastShape.workers;
    fake->sawTurns = turns != nullptr;
    fake->sawWaitingDepth = conversion.waitingDepth;
    if (turns != nullptr)
      fake->turns.push_back(index);
  }
  ScriptRecord record;
  record.end.error = Tag(index);
  if (!inTurn) {
    turns->pass(turns->context, index, true);
    record.end.notDone = true;
    return record;
  }
  if (fake->reads) {
    read->fetch_add(BytesReadBy(index));
    conversion.runRead->fetch_add(BytesReadBy(index));
    WaitUntil(fake, AwaitedAfterItsRead, index);
  }
  if (index == fake->large)
    AskForHelpers(fake, conversion);
  else if (fake->large != kNone && index > fake->large)
    WaitUntil(fake, LargeAsked, index);
  if (fake->backwards && index + 1 < fake->count)
    WaitUntil(fake, NextFinished, index);
  if (index == fake->failing)
    record.end.stop = ScriptStop::kWriteFailed;
  if (turns != nullptr)
    turns->pass(turns->context, index, Failed(record.end));
  if (fake->waits && conversion.waitingDepth > 0 && turns == nullptr) {
    thread->waiting.push_back(Waiting{index, ScriptNames(), Destination(), {}, {}, 0});
    std::lock_guard<std::mutex> lock(fake->lock);
    fake->mostWaiting = std::max(fake->mostWaiting, thread->waiting.size());
    ScriptRecord waiting;
    waiting.waiting = true;
    return waiting;
  }
  return record;
}

ScriptRecord FinishOldest(void* context, const Conversion&,
                          ConversionThread* thread, size_t* index) {
  FakeScripts* fake = static_cast<FakeScripts*>(context);
  *index = thread->waiting.front().index;
  thread->waiting.erase(thread->waiting.begin());
  {
    std::lock_guard<std::mutex> lock(fake->lock);
    ++fake->finishedOldest;
  }
  ScriptRecord record;
  record.end.error = Tag(*index);
  return record;
}

void Finished(void* context, size_t index, const ScriptRecord&) {
  FakeScripts* fake = static_cast<FakeScripts*>(context);
  std::lock_guard<std::mutex> lock(fake->lock);
  ++fake->finishedTimes[index];
  fake->finishedOn[index] = std::this_thread::get_id();
  fake->finishOrder.push_back(index);
  fake->changed.notify_all();
}

void Awaiting(void* context, size_t index, const ReadSoFar& read) {
  FakeScripts* fake = static_cast<FakeScripts*>(context);
  std::lock_guard<std::mutex> lock(fake->lock);
  fake->awaited.push_back(index);
  fake->awaitedReads.emplace_back(index, read);
  fake->changed.notify_all();
}

void Done(void* context, size_t index, const ScriptRecord& record) {
  FakeScripts* fake = static_cast<FakeScripts*>(context);
  std::lock_guard<std::mutex> lock(fake->lock);
  fake->done.push_back(index);
  fake->doneRecords.push_back(record);
}

void NotDone(void* context, size_t index) {
  FakeScripts* fake = static_cast<FakeScripts*>(context);
  std::lock_guard<std::mutex> lock(fake->lock);
  fake->notDone.push_back(index);
}

const int kUsualWorkers = 3;
const int kFastSinkWorkers = 10;

struct PoolRun {
  int jobs = 1;
  bool failFast = false;
  int startableThreads = INT_MAX;
  size_t waitingDepth = 0;
};

void RunFake(FakeScripts* fake, const PoolRun& run) {
  fake->convertedOn.assign(fake->count, std::thread::id());
  fake->converted.assign(fake->count, false);
  fake->finishedTimes.assign(fake->count, 0);
  fake->finishedOn.assign(fake->count, std::thread::id());
  Conversion conversion;
  conversion.waitingDepth = run.waitingDepth;
  conversion.shape.workers = kUsualWorkers;
  conversion.fastShape.workers = kFastSinkWorkers;
  const PoolWork work{fake->count, Convert, FinishOldest, fake,
                      run.startableThreads};
  RunPool(conversion, work, run.jobs, run.failFast,
          PoolOutput{Finished, Awaiting, Done, NotDone, fake});
}

std::vector<size_t> Upto(size_t count) {
  std::vector<size_t> indexes;
  for (size_t i = 0; i < count; ++i)
    indexes.push_back(i);
  return indexes;
}

// Each script done once, in input order, with its own record.
void ExpectDoneInOrder(const FakeScripts& fake, size_t count) {
  EXPECT_EQ(fake.done, Upto(count));
  for (size_t i = 0; i < fake.doneRecords.size(); ++i)
    EXPECT_EQ(fake.doneRecords[i].end.error, Tag(i)) << "script " << i;
}

struct OrderCase {
  const char* name;
  int jobs;
  size_t scripts;
  bool backwards;
};

TEST(PoolTest, HandsResultsOnInInputOrder) {
  const OrderCase cases[] = {
      {"AThreadEachFinishingBackwards", 4, 4, true},
      {"EightThreadsFinishingBackwards", 8, 8, true},
      // Finished results wait in a window of 4 a job.
      {"MoreScriptsThanTheWindow", 2, 30, false},
      {"OneJob", 1, 10, false},
  };
  for (const OrderCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeScripts fake;
    fake.count = row.scripts;
    fake.backwards = row.backwards;
    PoolRun run;
    run.jobs = row.jobs;
    RunFake(&fake, run);
    ExpectDoneInOrder(fake, row.scripts);
    EXPECT_TRUE(fake.notDone.empty());
    for (size_t i = 0; i < row.scripts; ++i) {
      EXPECT_EQ(fake.finishedTimes[i], 1) << "script " << i;
      // As soon as it is done, on the thread that converted it.
      EXPECT_EQ(fake.finishedOn[i], fake.convertedOn[i]) << "script " << i;
    }
    if (row.backwards) {
      std::vector<size_t> backwards = Upto(row.scripts);
      std::reverse(backwards.begin(), backwards.end());
      EXPECT_EQ(fake.finishOrder, backwards);
    }
  }
}

// The report is told what was read of the script it awaits, never what
// the script before it in its slot read, and what was read of the run.
TEST(PoolTest, TellsWhatWasReadOfTheAwaitedScript) {
  FakeScripts fake;
  fake.count = 6;  // past the 4 slots of one job
  fake.reads = true;
  RunFake(&fake, PoolRun());
  ExpectDoneInOrder(fake, fake.count);
  for (const auto& seen : fake.awaitedReads) {
    const size_t index = seen.first;
    SCOPED_TRACE(index);
    const int64_t script = seen.second.script;
    EXPECT_TRUE(script == 0 || script == BytesReadBy(index)) << script;
    // One job: the scripts before are read, those after not begun.
    int64_t before = 0;
    for (size_t i = 0; i < index; ++i)
      before += BytesReadBy(i);
    EXPECT_EQ(before + script, seen.second.run);
  }
}

struct FailFastCase {
  const char* name;
  int jobs;
  size_t scripts;
  size_t failing;
  bool failFast;
};

TEST(PoolTest, FailFastTakesNoScriptAfterTheFirstFailure) {
  const FailFastCase cases[] = {
      {"TheFirstFails", 3, 10, 0, true},
      {"OneInTheMiddleFails", 3, 10, 4, true},
      {"TheLastFails", 3, 10, 9, true},
      {"OneJob", 1, 10, 4, true},
      {"ManyJobs", 8, 40, 20, true},
      {"WithoutFailFastEveryOneIsDone", 3, 10, 4, false},
  };
  for (const FailFastCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeScripts fake;
    fake.count = row.scripts;
    fake.failing = row.failing;
    PoolRun run;
    run.jobs = row.jobs;
    run.failFast = row.failFast;
    RunFake(&fake, run);
    EXPECT_EQ(fake.sawTurns, row.failFast);
    ASSERT_LE(fake.notDone.size(), 1u);
    // The scripts taken: those before the failure and the failing one, and
    // those the other threads took meanwhile, at most one each.
    const size_t taken =
        fake.notDone.empty() ? row.scripts : fake.notDone.front();
    if (!row.failFast) {
      EXPECT_EQ(taken, row.scripts);
    } else {
      EXPECT_GT(taken, row.failing);
      EXPECT_LE(taken, row.failing + static_cast<size_t>(row.jobs));
      EXPECT_EQ(fake.turns, Upto(taken));
    }
    ExpectDoneInOrder(fake, taken);
    for (size_t i = 0; i < row.scripts; ++i) {
      const bool told = row.failFast && i > row.failing;
      if (i < taken) {
        EXPECT_EQ(fake.converted[i], !told) << "script " << i;
        EXPECT_EQ(fake.doneRecords[i].end.notDone, told) << "script " << i;
      } else {
        EXPECT_EQ(fake.convertedOn[i], std::thread::id()) << "script " << i;
      }
    }
  }
}

struct LendingCase {
  const char* name;
  int jobs;
  size_t scripts;
  size_t large;
  int helpers;  // idle threads it is lent
  bool mayStart;
};

TEST(PoolTest, IdleThreadsAreLentToTheRunOfALargeScript) {
  const LendingCase cases[] = {
      {"OneIdleThread", 2, 3, 0, 1, false},
      {"TwoIdleThreads", 3, 4, 0, 2, false},
      // No script is left to take: the run may start threads of its own.
      {"TheLastScript", 2, 2, 1, 0, true},
      // No other thread is there to lend.
      {"OneJob", 1, 2, 0, 0, true},
  };
  for (const LendingCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeScripts fake;
    fake.count = row.scripts;
    fake.large = row.large;
    fake.helpers = row.helpers;
    PoolRun run;
    run.jobs = row.jobs;
    RunFake(&fake, run);
    ExpectDoneInOrder(fake, row.scripts);
    EXPECT_TRUE(fake.askedMayStart);
    EXPECT_EQ(fake.mayStart, row.mayStart);
    ASSERT_EQ(fake.helpedOn.size(), static_cast<size_t>(row.helpers));
    const std::set<std::thread::id> helpers(fake.helpedOn.begin(),
                                            fake.helpedOn.end());
    EXPECT_EQ(helpers.size(), fake.helpedOn.size());
    EXPECT_EQ(helpers.count(fake.convertedOn[row.large]), 0u);
    EXPECT_EQ(helpers.count(std::this_thread::get_id()), 0u);
  }
}

struct NoThreadCase {
  const char* name;
  int jobs;
  size_t scripts;
  int startableThreads;
  size_t failing;
  bool failFast;
  bool onCallingThread;  // else on the one thread that started
};

TEST(PoolTest, WithoutThreadsTheCallingThreadConvertsEachScript) {
  const NoThreadCase cases[] = {
      {"NoThreadStarts", 4, 6, 0, kNone, false, true},
      {"NoThreadStartsWithFailFast", 4, 6, 0, 2, true, true},
      {"OneJob", 1, 3, 0, kNone, false, true},
      // The threads that did not start neither convert nor lend.
      {"OneOfFourStarts", 4, 6, 1, kNone, false, false},
  };
  for (const NoThreadCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeScripts fake;
    fake.count = row.scripts;
    fake.failing = row.failing;
    fake.waits = true;
    PoolRun run;
    run.jobs = row.jobs;
    run.failFast = row.failFast;
    run.startableThreads = row.startableThreads;
    run.waitingDepth = 4;
    RunFake(&fake, run);
    const size_t taken = row.failing == kNone ? row.scripts : row.failing + 1;
    ExpectDoneInOrder(fake, taken);
    EXPECT_EQ(fake.notDone, taken < row.scripts ? std::vector<size_t>{taken}
                                                : std::vector<size_t>());
    const std::set<std::thread::id> threads(fake.convertedOn.begin(),
                                            fake.convertedOn.begin() +
                                                static_cast<ptrdiff_t>(taken));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(*threads.begin() == std::this_thread::get_id(),
              row.onCallingThread);
    if (row.onCallingThread) {
      // Nothing to lend, nothing kept waiting, and each script awaited.
      EXPECT_FALSE(fake.sawLender);
      EXPECT_EQ(fake.sawWaitingDepth, 0u);
      EXPECT_EQ(fake.awaited, Upto(taken));
    }
  }
}

struct FastSinkCase {
  const char* name;
  int jobs;
  size_t scripts;
  int startableThreads;
  int fastSinkWorkers;  // what a script's run has where writing costs nothing
};

// The workers a fast sink pays for are the cores' that no other script
// takes: beside the pool's other threads, a run has the usual ones.
TEST(PoolTest, AFastSinkHasMoreWorkersOnlyWithNoScriptBeside) {
  const FastSinkCase cases[] = {
      {"OneJob", 1, 3, INT_MAX, kFastSinkWorkers},
      {"OneScript", 4, 1, INT_MAX, kFastSinkWorkers},
      {"FourJobs", 4, 8, INT_MAX, kUsualWorkers},
      {"NoThreadStarts", 4, 8, 0, kFastSinkWorkers},
  };
  for (const FastSinkCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeScripts fake;
    fake.count = row.scripts;
    PoolRun run;
    run.jobs = row.jobs;
    run.startableThreads = row.startableThreads;
    RunFake(&fake, run);
    ExpectDoneInOrder(fake, row.scripts);
    EXPECT_EQ(fake.sawFastWorkers, row.fastSinkWorkers);
  }
}

struct WaitingCase {
  const char* name;
  int jobs;
  size_t scripts;
  size_t waitingDepth;
};

TEST(PoolTest, ReplacementsThatWaitAreFinishedAndHandedOn) {
  const WaitingCase cases[] = {
      // A thread puts its own in place before it waits for a slot that
      // the report frees only once it has them.
      {"DeeperThanTheWindow", 1, 12, 8},
      {"SeveralThreads", 3, 20, 2},
      {"OneAtATime", 2, 9, 1},
  };
  for (const WaitingCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeScripts fake;
    fake.count = row.scripts;
    fake.waits = true;
    PoolRun run;
    run.jobs = row.jobs;
    run.waitingDepth = row.waitingDepth;
    RunFake(&fake, run);
    ExpectDoneInOrder(fake, row.scripts);
    EXPECT_EQ(fake.finishedOldest, row.scripts);
    EXPECT_LE(fake.mostWaiting, row.waitingDepth + 1);
    for (size_t i = 0; i < row.scripts; ++i)
      EXPECT_EQ(fake.finishedTimes[i], 1) << "script " << i;
  }
}

}  // namespace
