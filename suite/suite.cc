#include "suite/suite.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "files/destination.h"
#include "files/errors.h"
#include "files/in_flight.h"
#include "files/orphans.h"
#include "report/diagnostic.h"
#include "report/printers.h"
#include "suite/conversion.h"
#include "suite/plan.h"
#include "suite/pool.h"

namespace {

// What the pool hands on goes to the printers, counted for the summary.
// Each script is also counted as soon as it is done, and its line on
// standard output kept until it is printed, for what an interrupt says.
struct Reporting {
  const Plan* plan;
  Printers* printers;
  Screen* screen;
  const OutputRoot* root;
  bool check;
  bool quiet;
  int64_t runSize = 0;  // of the scripts that are regular files
  Totals totals;
  // The walk's faults, counted before the pool starts: `totals` goes on
  // counting on the report's thread, which an interrupt does not read.
  size_t walkFaults = 0;
  // Under `settledLock`: the scripts done, counted by outcome, the lines of
  // those not yet printed, by index, and whether the report is printing
  // one it took from there.  Timed: an interrupt that cannot have it says
  // less.
  std::timed_mutex settledLock;
  size_t done[kOutcomes] = {};
  int64_t warnings = 0;
  std::map<size_t, std::string> settled;
  bool printing = false;
};

void Finished(void* context, size_t index, const ScriptRecord& record) {
  Reporting* reporting = static_cast<Reporting*>(context);
  const Outcome outcome = OutcomeOf(record.end);
  // The line is copied before the lock is taken: under it, nothing but a
  // count and a node moved in.
  std::map<size_t, std::string> line;
  if (outcome != Outcome::kNotDone && !record.said.out.empty() &&
      (!reporting->quiet || Failed(record.end))) {
    try {
      line.emplace(index, record.said.out);
    } catch (const std::bad_alloc&) {
      // Its line is then missing only from what an interrupt says.
    }
  }
  {
    std::lock_guard<std::timed_mutex> lock(reporting->settledLock);
    ++reporting->done[static_cast<int>(outcome)];
    reporting->warnings += record.warnings;
    if (!line.empty())
      reporting->settled.insert(line.extract(line.begin()));
  }
  if (record.settling)
    EndSettling();
}

// What was done, as an interrupt finds it: the lines of the scripts done
// and not yet printed, in input order, then on standard error "quelt:
// interrupted: 400 scripts: 164 converted, 236 not done"; the folders made
// and left empty go.  No file is published from here on: the interrupt
// holds the naming lock.
void SayInterrupted(void* context) {
  Reporting* reporting = static_cast<Reporting*>(context);
  WaitForSettling(1000);
  Totals totals;
  AddToTotals(&totals, Outcome::kFailed, reporting->walkFaults);
  std::string lines;
  // Once no line the report took is half printed; a report stuck writing
  // (a full pipe nobody reads) leaves the lines out, not the counts.
  bool taken = false;
  bool printing = true;
  for (int waited = 0; waited < 1000; ++waited) {
    taken = reporting->settledLock.try_lock_for(std::chrono::milliseconds(1));
    printing = !taken || reporting->printing;
    if (!printing || waited == 999)
      break;
    if (taken) {
      reporting->settledLock.unlock();
      taken = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (taken) {
    // Kept to the end: the report prints no more.
    size_t counted = 0;
    for (int outcome = 0; outcome < kOutcomes; ++outcome) {
      AddToTotals(&totals, static_cast<Outcome>(outcome), reporting->done[outcome]);
      counted += reporting->done[outcome];
    }
    totals.warnings = reporting->warnings;
    const size_t scripts = ScriptCount(reporting->plan->scripts);
    AddToTotals(&totals, Outcome::kNotDone, scripts > counted ? scripts - counted : 0);
    if (!printing) {
      for (const auto& line : reporting->settled)
        lines += line.second;
    }
  }
  if (reporting->root != nullptr)
    RemoveEmptyMadeFolders(*reporting->root);
  reporting->screen->SayFromAnotherThread(
      lines, Summary(totals, reporting->check, "interrupted: "));
}

void Awaiting(void* context, size_t index, const ReadSoFar& read) {
  Reporting* reporting = static_cast<Reporting*>(context);
  const FileIdentity script = IdentityAt(reporting->plan->scripts, index);
  const AwaitedBytes bytes = {read.script, script.isRegular ? script.size : -1,
                              read.run, reporting->runSize};
  reporting->printers->Awaiting(index, ScriptCount(reporting->plan->scripts),
                                NamesOf(*reporting->plan, index).in, bytes);
}

// The scripts from `begin` to `end` were not done.
void TellNotDone(Reporting* reporting, size_t begin, size_t end) {
  try {
    for (size_t index = begin; index < end; ++index)
      reporting->printers->NotDone(NamesOf(*reporting->plan, index));
  } catch (const std::bad_alloc&) {
    reporting->screen->ErrWithoutMemory("quelt: Cannot allocate memory\n");
  }
}

void Done(void* context, size_t index, const ScriptRecord& record) {
  Reporting* reporting = static_cast<Reporting*>(context);
  Totals& totals = reporting->totals;
  const Outcome outcome = OutcomeOf(record.end);
  AddToTotals(&totals, outcome);
  totals.warnings += record.warnings;
  if (outcome == Outcome::kNotDone) {
    TellNotDone(reporting, index, index + 1);
    return;
  }
  // Taken from what an interrupt would print, and printed outside the
  // lock, which the threads that finish scripts take: an interrupt waits
  // for the end of the print.
  {
    std::lock_guard<std::timed_mutex> lock(reporting->settledLock);
    reporting->settled.erase(index);
    reporting->printing = true;
  }
  try {
    reporting->printers->Script(NamesOf(*reporting->plan, index), record);
  } catch (const std::bad_alloc&) {
    reporting->screen->ErrWithoutMemory("quelt: Cannot allocate memory\n");
  }
  std::lock_guard<std::timed_mutex> lock(reporting->settledLock);
  reporting->printing = false;
}

void NotDone(void* context, size_t index) {
  Reporting* reporting = static_cast<Reporting*>(context);
  reporting->totals.notDone += ScriptCount(reporting->plan->scripts) - index;
  TellNotDone(reporting, index, ScriptCount(reporting->plan->scripts));
}

ScriptRecord ConvertPlanned(void* context, const Conversion& conversion,
                            size_t index, ConversionThread* thread,
                            std::atomic<int64_t>* read) {
  const Plan* plan = static_cast<const Plan*>(context);
  const PathString destination = DestinationOf(*plan, index);
  const Script script = ScriptAt(plan->scripts, index);
  const ScriptJob job = {index, &script, &destination, read};
  return ConvertOneScript(conversion, job, NamesOf(*plan, index), thread);
}

ScriptRecord FinishPlanned(void*, const Conversion& conversion,
                           ConversionThread* thread, size_t* index) {
  return FinishOldestWaiting(conversion, thread, index);
}

// The scripts of `plan`, as the pool takes them.
PoolWork WorkOf(const Plan& plan) {
  return PoolWork{ScriptCount(plan.scripts), ConvertPlanned, FinishPlanned,
                  const_cast<Plan*>(&plan), INT_MAX};
}

// What the conversion of each script shares, from the settings.
Conversion ConversionOf(const Settings& settings, const Plan& plan,
                        const OutputRoot& root, const RunReport& report,
                        std::atomic<int64_t>* diffBudget) {
  Conversion conversion;
  conversion.output = settings.output;
  conversion.root = &root;
  conversion.inputs = &plan.inputs;
  conversion.colour = report.colour;
  if (settings.diff) {
    conversion.diffFolder = &settings.currentFolder;
    conversion.diffColour = report.diffColour;
    conversion.diffBudget = diffBudget;
  }
  conversion.logging = settings.logging;
  conversion.quiet = settings.quiet;
  conversion.standardInputClosed = settings.standardInputClosed;
  conversion.opensByPath = !settings.walks;
  conversion.keepNewStyle = settings.keepNewStyle;
  conversion.crlf = settings.crlf;
  conversion.eolGiven = settings.eolGiven;
  if (settings.strict)
    conversion.refused = kPieceWarnings | WarningBit(Fault::kReadInPieces);
  conversion.waitingDepth = settings.waitingDepth;
  if (settings.waitingDepth > 0)
    conversion.flush = SystemFlushCalls();
  return conversion;
}

// Standard output's failure, where it fails the run.
int LostOutput(const Settings& settings, const Totals& totals, Screen* screen) {
  switch (settings.outputChecked) {
    case OutputChecked::kAlways:
      return screen->FinishOutput();
    case OutputChecked::kAfterSuccess:
      // The conversion is done, but whoever waits for its line would not
      // know.
      return totals.failed == 0 ? screen->FinishOutput() : 0;
    case OutputChecked::kNever:
      break;
  }
  return 0;
}

// The default number of jobs, for the scripts at hand: a thread costs its
// start, its memory and its share of the process's locks (opening and
// closing files), which a few milliseconds of converting pay for.  Measured
// side by side, 1,000 scripts of 10 KiB: --check at -j15 1.24 times -j4,
// 10,000 of 1 KiB into a folder at -j15 1.15 times -j4; a thread for each
// 2.5 MiB of input gives -j4 to both, and every core to a suite of larger
// scripts.  Into a folder, where making each file is the kernel's work
// that threads do side by side, less input pays for a thread: against
// -j6, 1,000 scripts of 10 KiB took 1.17 times at -j4, 1.08 at -j5, 1.06
// at -j7, 1.03 at -j8, 1.07 at -j15; 10,000 of 1 KiB 1.07 at -j4, 1.08
// at -j5, 0.95 at -j7, 1.07 at -j8, 1.14 at -j15 (15 pairs each, on a
// busy machine, where -j8 lost more than -j6: on a quiet one the two were
// even).  A thread for each 1.75 MiB gives -j6 to both.  A script counts
// as 1 KiB at least: opening, making and naming its files is most of what
// a small one costs, whatever its size: 10,000 scripts of 200 B into a
// folder get -j6, not -j2, and take 0.613 [0.496-0.702] of the time (9
// pairs).  Into a folder, no more than 8: past that the threads wait for
// one another in the kernel's locks of the folders they make files in, and
// 100,000 scripts of 1 KiB at -j8 took 0.894 [0.706-1.141] of the time at
// -j15 (5 pairs).
int JobsForTheScripts(int most, const Plan& plan, Output output) {
  const int64_t kBytesPerJob =
      output == Output::kFolder ? 7 * 256 * 1024 : 5 * 512 * 1024;
  if (output == Output::kFolder)
    most = std::min(most, 8);
  const int64_t kLeastBytesOfAScript = 1024;
  int64_t bytes = 0;
  for (const ScriptEntry& script : plan.scripts.entries)
    bytes += IsRegular(script) ? std::max(script.size, kLeastBytesOfAScript)
                               : kBytesPerJob;
  const int64_t jobs = (bytes + kBytesPerJob - 1) / kBytesPerJob;
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(most, jobs)));
}

// What --prune tells the printers and counts, as it goes.
struct Pruning {
  Printers* printers;
  Totals* totals;
  const PathString* outDir;
};

void NotePruned(void* context, const Pruned& pruned) {
  Pruning* pruning = static_cast<Pruning*>(context);
  const PathString path = JoinPath(*pruning->outDir, pruned.below);
  if (pruned.end == PruneEnd::kRemoved)
    ++pruning->totals->pruned;
  if (pruned.end == PruneEnd::kFailed || pruned.end == PruneEnd::kLeftAside)
    ++pruning->totals->failed;
  pruning->printers->Pruned(
      DisplayPath(path.c_str()), pruned.end, pruned.error,
      DisplayPath(JoinPath(FolderOf(path), pruned.temporary).c_str()));
}

// Why --prune removes nothing: the run did not see the whole of its
// scripts, or stopped before their end; null when it may.
const char* WhyNotPruned(const Settings& settings, const Totals& totals,
                         size_t faults) {
  if (faults > 0)
    return "a folder could not be walked whole";
  if (totals.notDone > 0 || (settings.failFast && totals.failed > 0))
    return "--fail-fast stopped the run";
  return nullptr;
}

bool MapsTo(const void* context, const PathString& below) {
  return IsDestination(*static_cast<const Plan*>(context), below);
}

bool IsScript(const void* context, const FileIdentity& file) {
  return IsOneOfSorted(file, static_cast<const Plan*>(context)->inputs);
}

// --orphans and --prune, once every script is done: the files below the
// output folder that quelt wrote and no script of the run maps to.
void SettleOrphans(const Settings& settings, const Plan& plan, Printers* printers,
                   Screen* screen, Totals* totals, size_t walkFaults) {
  if (settings.prune && WhyNotPruned(settings, *totals, walkFaults) != nullptr) {
    screen->Err(std::string("quelt: nothing pruned: ") +
                WhyNotPruned(settings, *totals, walkFaults) + "\n");
    return;
  }
  WalkRules rules;
  rules.include = settings.include;
  rules.exclude = settings.exclude;
  rules.skipped.push_back(IdentityOfStandardOutput());
  rules.skipped.push_back(IdentityOfStandardError());
  const RunScripts scripts = {MapsTo, IsScript, &plan};
  std::vector<PathString> orphans;
  std::vector<WalkFault> faults;
  std::vector<std::string> contents;
  FindOrphans(settings.outDir,
              OrphanRules{&rules, &scripts, settings.diff ? &contents : nullptr,
                          &plan.outDir},
              &orphans, &faults);
  for (const WalkFault& fault : faults)
    printers->Walked(DisplayPath(fault.path.c_str()), fault.error, false);
  totals->failed += faults.size();
  if (!settings.prune) {
    for (size_t i = 0; i < orphans.size(); ++i)
      printers->Orphan(DisplayPath(JoinPath(settings.outDir, orphans[i]).c_str()),
                       settings.diff ? &contents[i] : nullptr);
    totals->orphans += orphans.size();
    return;
  }
  if (WhyNotPruned(settings, *totals, faults.size()) != nullptr) {
    screen->Err(std::string("quelt: nothing pruned: ") +
                WhyNotPruned(settings, *totals, faults.size()) + "\n");
    return;
  }
  Pruning pruning = {printers, totals, &settings.outDir};
  PruneOrphans(settings.outDir, plan.outDir, orphans, NotePruned, &pruning);
}

}  // namespace

int JobsOf(const Settings& settings, const Plan& plan) {
  if (settings.onCallingThread)
    return 0;
  return settings.jobsFromScripts
             ? JobsForTheScripts(settings.jobs, plan, settings.output)
             : settings.jobs;
}

ExitStatus RunPlan(const Settings& settings, const Plan& plan, int jobs,
                   const OutputRoot& root, const RunReport& report) {
  Printers* printers = report.printers;
  Reporting reporting;
  reporting.plan = &plan;
  reporting.printers = printers;
  reporting.screen = report.screen;
  reporting.check = settings.check;
  reporting.quiet = settings.quiet;
  reporting.root = settings.removeEmptyFolders ? &root : nullptr;
  for (const ScriptEntry& script : plan.scripts.entries)
    reporting.runSize += IsRegular(script) ? script.size : 0;
  for (const WalkFault& fault : plan.faults) {
    if (!fault.skipped)
      ++reporting.walkFaults;
    printers->Walked(DisplayPath(fault.path.c_str()), fault.error, fault.skipped);
  }
  for (const UnmatchedPattern& pattern : plan.unmatched)
    printers->Unmatched(pattern.exclude ? "--exclude" : "--include",
                        DisplayPath(pattern.pattern.c_str()),
                        DisplayPath(pattern.below.c_str()),
                        DisplayPath(pattern.nearest.c_str()));
  reporting.totals.failed = reporting.walkFaults;
  if (settings.interruptsSaid)
    SetInterruptNote(SayInterrupted, &reporting);
  std::atomic<int64_t> diffBudget{kDiffBudget};
  RunPool(ConversionOf(settings, plan, root, report, &diffBudget), WorkOf(plan),
          jobs, settings.failFast,
          PoolOutput{Finished, Awaiting, Done, NotDone, &reporting});
  if (settings.interruptsSaid) {
    // An interrupt from here on says nothing: the summary is about to.
    // Under the lock an interrupt keeps, so that one that took the note
    // first never finds it gone.
    NamingLock naming;
    SetInterruptNote(nullptr, nullptr);
  }
  // Once an interrupt can say nothing of the run: one that came before
  // ended it with nothing pruned.
  if (settings.orphans || settings.prune)
    SettleOrphans(settings, plan, printers, report.screen, &reporting.totals,
                  reporting.walkFaults);
  if (FolderLockFailure() != 0)
    report.screen->Err(DescribeNoFolderLock(FolderLockFailure()));
  const int lost = LostOutput(settings, reporting.totals, report.screen);
  printers->Finished(reporting.totals, lost);
  // A folder made for scripts that all failed is not left behind.
  if (settings.removeEmptyFolders)
    RemoveEmptyMadeFolders(root);
  return StatusOf(reporting.totals, lost);
}
