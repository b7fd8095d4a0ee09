#include "suite/suite.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "suite/conversion.h"
#include "cli/log_file.h"
#include "suite/plan.h"
#include "suite/pool.h"
#include "cli/progress.h"
#include "files/destination.h"
#include "files/in_flight.h"
#include "report/diagnostic.h"
#include "report/printers.h"
#include "report/sarif.h"

namespace {

std::string CommandLineError(const std::string& what) {
  return "quelt: " + ShowPath(what) + "; see quelt --help\n";
}

// What the pool hands on goes to the printers, counted for the summary.
// Each script is also counted as soon as it is done, and its line on
// standard output kept until it is printed, for what an interrupt says.
struct Reporting {
  const Plan* plan;
  Printers* printers;
  Console* console;
  const OutputRoot* root;
  bool check;
  bool quiet;
  Totals totals;
  // The walk's faults, counted before the pool starts: `totals` goes on
  // counting on the report's thread, which an interrupt does not read.
  size_t walkFaults = 0;
  // Under `settledLock`: the scripts done, counted by fate, the lines of
  // those not yet printed, by index, and whether the report is printing
  // one it took from there.  Timed: an interrupt that cannot have it says
  // less.
  std::timed_mutex settledLock;
  size_t done[kFates] = {};
  std::map<size_t, std::string> settled;
  bool printing = false;
};

void Finished(void* context, size_t index, const ScriptRecord& record) {
  Reporting* reporting = static_cast<Reporting*>(context);
  const Fate fate = FateOf(record);
  // The line is copied before the lock is taken: under it, nothing but a
  // count and a node moved in.
  std::map<size_t, std::string> line;
  if (fate != Fate::kNotDone && !record.said.out.empty() &&
      (!reporting->quiet || record.failed)) {
    try {
      line.emplace(index, record.said.out);
    } catch (const std::bad_alloc&) {
      // Its line is then missing only from what an interrupt says.
    }
  }
  {
    std::lock_guard<std::timed_mutex> lock(reporting->settledLock);
    ++reporting->done[static_cast<int>(fate)];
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
  Count(&totals, Fate::kFailed, reporting->walkFaults);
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
    for (int fate = 0; fate < kFates; ++fate) {
      Count(&totals, static_cast<Fate>(fate), reporting->done[fate]);
      counted += reporting->done[fate];
    }
    const size_t scripts = reporting->plan->scripts.size();
    Count(&totals, Fate::kNotDone, scripts > counted ? scripts - counted : 0);
    if (!printing) {
      for (const auto& line : reporting->settled)
        lines += line.second;
    }
  }
  if (reporting->root != nullptr)
    RemoveEmptyMadeFolders(*reporting->root);
  reporting->console->SayFromAnotherThread(
      lines, Summary(totals, reporting->check, "interrupted: "));
}

void Awaiting(void* context, size_t index) {
  Reporting* reporting = static_cast<Reporting*>(context);
  reporting->printers->Awaiting(index, reporting->plan->scripts.size(),
                                reporting->plan->names[index].in);
}

void Done(void* context, size_t index, const ScriptRecord& record) {
  Reporting* reporting = static_cast<Reporting*>(context);
  Totals& totals = reporting->totals;
  const Fate fate = FateOf(record);
  Count(&totals, fate);
  if (fate == Fate::kNotDone)
    return;
  // Taken from what an interrupt would print, and printed outside the
  // lock, which the threads that finish scripts take: an interrupt waits
  // for the end of the print.
  {
    std::lock_guard<std::timed_mutex> lock(reporting->settledLock);
    reporting->settled.erase(index);
    reporting->printing = true;
  }
  try {
    reporting->printers->Script(reporting->plan->names[index], record);
  } catch (const std::bad_alloc&) {
    reporting->console->ErrWithoutMemory("quelt: Cannot allocate memory\n");
  }
  std::lock_guard<std::timed_mutex> lock(reporting->settledLock);
  reporting->printing = false;
}

void NotDone(void* context, size_t index) {
  Reporting* reporting = static_cast<Reporting*>(context);
  reporting->totals.notDone += reporting->plan->scripts.size() - index;
}

// Converts a suite that was planned, into its root (-o) or in place, and
// tells the printers.
ExitStatus RunPlanned(const Arguments& arguments, const Settings& settings,
                      const Plan& plan, const OutputRoot& root,
                      Printers* printers, Console* console) {
  Reporting reporting;
  reporting.plan = &plan;
  reporting.printers = printers;
  reporting.console = console;
  reporting.check = settings.check;
  reporting.quiet = arguments.quiet;
  reporting.root = arguments.mode == Mode::kOutDir ? &root : nullptr;
  for (const WalkFault& fault : plan.faults) {
    if (!fault.skipped)
      ++reporting.walkFaults;
    printers->Walked(DisplayPath(fault.path.c_str()), fault.error, fault.skipped);
  }
  for (const UnmatchedPattern& pattern : plan.unmatched)
    printers->Unmatched(pattern.exclude ? "--exclude" : "--include",
                        DisplayPath(pattern.pattern.c_str()),
                        DisplayPath(pattern.below.c_str()));
  reporting.totals.failed = reporting.walkFaults;
  SetInterruptNote(SayInterrupted, &reporting);
  Conversion conversion;
  switch (arguments.mode) {
    case Mode::kOutDir:
      conversion.output = Output::kFolder;
      break;
    case Mode::kInPlace:
      conversion.output = Output::kInPlace;
      break;
    case Mode::kCheckOutDir:
      conversion.output = Output::kCompare;
      break;
    default:
      conversion.output = Output::kNothing;
      break;
  }
  conversion.root = &root;
  conversion.inputs = &plan.inputs;
  conversion.colour = console->colour();
  conversion.logging = settings.logging;
  conversion.quiet = arguments.quiet;
  conversion.standardInputClosed = arguments.standardInputClosed;
  conversion.waitingDepth = settings.waitingDepth;
  ProgressPrinter progress(console, settings.alwaysProgress);
  if (settings.progress)
    printers->all.push_back(&progress);
  RunPool(conversion, PlanWork(plan), settings.jobs, arguments.failFast,
          PoolOutput{Finished, Awaiting, Done, NotDone, &reporting});
  {
    // An interrupt from here on says nothing: the summary is about to.
    // Under the lock an interrupt keeps, so that one that took the note
    // first never finds it gone.
    NamingLock naming;
    SetInterruptNote(nullptr, nullptr);
  }
  if (FolderLockFailure() != 0)
    console->Err(DescribeNoFolderLock(FolderLockFailure()));
  reporting.totals.lost = console->FinishOutput();
  printers->Finished(reporting.totals);
  if (settings.progress)
    printers->all.pop_back();
  return StatusOf(reporting.totals);
}

// The default number of jobs, for the scripts at hand: a thread costs its
// start, its memory and its share of the process's locks (opening and
// closing files), which a few milliseconds of converting pay for.  Measured
// side by side, 1,000 scripts of 10 KiB: --check at -j15 1.24 times -j4,
// 10,000 of 1 KiB into a folder at -j15 1.15 times -j4; a thread for each
// 2.5 MiB of input gives -j4 to both, and every core to a suite of larger
// scripts.
int JobsForTheScripts(int most, const Plan& plan) {
  const int64_t kBytesPerJob = 5 * 512 * 1024;
  int64_t bytes = 0;
  for (const Script& script : plan.scripts)
    bytes += script.identity.isRegular ? script.identity.size : kBytesPerJob;
  const int64_t jobs = (bytes + kBytesPerJob - 1) / kBytesPerJob;
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(most, jobs)));
}

}  // namespace

ExitStatus RunSuite(const Arguments& arguments) {
  Settings settings = SettingsOf(arguments);
  Plan plan;
  const std::string refusal = MakePlan(arguments, &plan);
  // In place, a thread mostly waits for its files' flushes, which more
  // threads share: 1,000 scripts of 10 KiB at -j15 take 0.935 of -j4.
  if (arguments.jobs == 0 && arguments.mode != Mode::kInPlace)
    settings.jobs = JobsForTheScripts(settings.jobs, plan);
  if (settings.logging) {
    // A plan that stopped early knows only some of the scripts: the paths
    // named, standard input's file among them, are known whatever it found.
    std::vector<FileIdentity> files = plan.inputs;
    for (const FileIdentity& file : FilesNamed(arguments.paths, true))
      files.push_back(file);
    const std::string wrong = RefuseLog(arguments.sarif, files, plan.outputs);
    if (!wrong.empty()) {
      Say(stderr, CommandLineError(wrong));
      return ExitStatus::kCommandLine;
    }
  }
  // A command line that cannot run writes nothing, not even the log.
  if (!refusal.empty()) {
    Say(stderr, CommandLineError(refusal));
    return ExitStatus::kCommandLine;
  }
  // Before any thread starts, which the signals must find blocked.  A
  // place for each file a thread may have in flight (in place, those that
  // wait for their flush too) and one for the log.
  const int inFlight =
      settings.jobs * (static_cast<int>(settings.waitingDepth) + 1) + 1;
  if (!StartInFlightList(inFlight, Interrupts::kOwnThread)) {
    Say(stderr, DescribeRunError(ENOMEM));
    return ExitStatus::kFailure;
  }
  OutputRoot root;
  root.folder = -1;
  if (settings.intoFolder) {
    // --check -o makes nothing, not even the folder.
    int failure = settings.check
                      ? OpenOutputRootToRead(arguments.outDir, plan.outDir, &root)
                      : OpenOutputRoot(arguments.outDir, plan.outDir, &root);
    if (failure != 0) {
      CloseOutputRoot(&root);
      Say(stderr, CommandLineError(DisplayPath(arguments.outDir.c_str()) + ": " +
                                   ReasonOf(failure)));
      return ExitStatus::kCommandLine;
    }
  }
  SarifLog log;
  if (settings.logging) {
    int error = OpenSarifLog(arguments.sarif, &log);
    if (error != 0) {
      CloseOutputRoot(&root);
      Say(stderr, DescribeSystemError(DisplayPath(arguments.sarif.c_str()), error));
      return ExitStatus::kFailure;
    }
  }

  Console console;
  OldConverterPrinter standardOutput(&console, false, arguments.quiet);
  DiagnosticPrinter diagnostics(&console, true, settings.check, nullptr);
  SarifPrinter sarif(&log);
  Printers printers;
  printers.all = {&standardOutput, &diagnostics};
  if (settings.logging)
    printers.all.push_back(&sarif);
  const ExitStatus status =
      RunPlanned(arguments, settings, plan, root, &printers, &console);
  // A folder made for scripts that all failed is not left behind.
  if (arguments.mode == Mode::kOutDir)
    RemoveEmptyMadeFolders(root);
  CloseOutputRoot(&root);
  if (settings.logging) {
    int error = CloseSarifLog(&log, status == ExitStatus::kSuccess);
    if (error != 0) {
      Say(stderr, DescribeSystemError(DisplayPath(arguments.sarif.c_str()), error));
      return ExitStatus::kFailure;
    }
  }
  return status;
}
