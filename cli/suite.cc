#include "cli/suite.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "cli/console.h"
#include "cli/log_file.h"
#include "cli/progress.h"
#include "files/destination.h"
#include "files/in_flight.h"
#include "files/open_script.h"
#include "files/walk.h"
#include "report/diagnostic.h"
#include "report/messages.h"
#include "report/sarif.h"
#include "run/run.h"
#include "run/thread.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Finished scripts wait at most this many per job for their turn to be
// reported, so that memory stays bounded whatever the number of scripts.
const size_t kWaitingPerJob = 4;
// A pool thread converts a small script itself; a large one may start the
// run's own workers, on their own small stacks.
const size_t kPoolStackSize = 256 * 1024;

// What quelt says of one script, once it is done.
struct Outcome {
  Said said;
  bool failed = false;
  std::vector<MalformedRecord> records;  // for the SARIF log
  bool fileFailure = false;  // a file could not be used
  bool aboutOutput = false;  // the output file, not the input
  bool outOfMemory = false;  // nothing could be said: no memory for it
};

// A finished script waiting for its turn to be reported.  One slot for
// each script that may wait, taken in turn, so that handing a result on
// needs no memory.
struct Slot {
  bool ready = false;
  Outcome outcome;
};

struct Suite {
  const Arguments* arguments;
  int jobs;  // scripts converted at once
  std::vector<Script> scripts;
  std::vector<std::string> shownInputs;   // as messages name them
  std::vector<std::string> shownOutputs;
  std::vector<PathString> outputs;  // -o: where each script goes
  std::vector<FileIdentity> inputs;
  FileIdentity outDir = FileIdentity();  // -o: as the plan found it
  OutputRoot root;
  bool colour;
  bool logging;  // malformed lines are kept for a SARIF log

  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;       // the next script to take
  size_t reported = 0;   // scripts reported, in order
  size_t published = 0;  // with --fail-fast: scripts whose turn to publish is past
  bool stopped = false;  // --fail-fast met a failure
  std::vector<Slot> slots;
};

int DiscardOutput(void*, const char*, size_t) {
  return 0;
}

// With --fail-fast, outputs are published in input order: waits for the
// turn of script `index`; false when an earlier script failed.
bool WaitForTurn(Suite* suite, size_t index) {
  std::unique_lock<std::mutex> lock(suite->mutex);
  suite->changed.wait(lock, [&] { return suite->published == index; });
  return !suite->stopped;
}

void PassTurn(Suite* suite, bool failed) {
  {
    std::lock_guard<std::mutex> lock(suite->mutex);
    ++suite->published;
    if (failed)
      suite->stopped = true;
  }
  suite->changed.notify_all();
}

// What one script is doing with its files, so that whatever stops it, its
// input is closed and its destination abandoned.
struct Work {
  InputFile input;
  bool opened = false;
  Destination destination;
  bool writing = false;
  bool turnPassed = false;

  ~Work() {
    if (opened)
      CloseInputFile(&input);
    if (writing)
      AbandonDestination(&destination);
  }
};

// Opens the input and the destination of script `index`.
RunResult OpenFiles(Suite* suite, size_t index, FolderCache* cache, Work* work) {
  const Arguments& arguments = *suite->arguments;
  const Script& script = suite->scripts[index];
  const bool inPlace = arguments.mode == Mode::kInPlace;
  int folder = -1;
  int error = OpenScript(script, cache, &work->input, inPlace ? &folder : nullptr);
  if (error != 0)
    return InputNotOpened(error);
  work->opened = true;
  if (arguments.mode == Mode::kCheck)
    return StoppedRun(RunStop::kEndOfInput, 0);
  bool isInput = false;
  work->writing = true;
  error = inPlace ? CreateReplacement(script, folder, work->input,
                                      &work->destination)
                  : CreateDestination(suite->root, script.below, suite->inputs,
                                      &work->destination, &isInput);
  if (isInput) {
    RunResult result = StoppedRun(RunStop::kOutputIsInput, 0);
    result.refusal = OutputRefusal::kInputOfRun;
    return result;
  }
  if (error != 0)
    return StoppedRun(RunStop::kOutputNotOpened, error);
  return StoppedRun(RunStop::kEndOfInput, 0);
}

// Converts script `index` into its destination; answers what to say of it.
Outcome ConvertOne(Suite* suite, Run* run, FolderCache* cache, size_t index,
                   Work* work) {
  const Arguments& arguments = *suite->arguments;
  const std::string& in = suite->shownInputs[index];
  const std::string& out = suite->shownOutputs[index];
  const bool failFast = arguments.failFast;
  Outcome outcome;
  MalformedDescriptions collected;
  collected.path = in;
  collected.colour = suite->colour;
  if (suite->logging)
    collected.records = &outcome.records;
  FaultReport report = {CollectMalformed, &collected};

  RunResult result = OpenFiles(suite, index, cache, work);
  if (result.stop == RunStop::kEndOfInput) {
    ScriptInput source = {ReadInputFile, &work->input, kCtrlZEndsInput,
                          work->input.identity.known, work->input.identity.size};
    ScriptOutput sink = {DiscardOutput, nullptr};
    if (work->writing)
      sink = ScriptOutput{WriteOutputToFile, &work->destination.file};
    result = ConvertScript(run, source, sink, DefaultRunShape(), report);
  }
  if (work->opened)
    CloseInputFile(&work->input);
  work->opened = false;

  bool failed = result.stop != RunStop::kEndOfInput;
  if (failFast && !WaitForTurn(suite, index)) {
    work->turnPassed = true;
    PassTurn(suite, true);
    outcome.failed = true;
    outcome.records.clear();
    return outcome;
  }
  if (work->writing && !failed) {
    work->writing = false;
    int error = PublishDestination(&work->destination,
                                   arguments.mode == Mode::kInPlace);
    if (error != 0) {
      result = StoppedRun(RunStop::kWriteFailed, error);
      failed = true;
    }
  }
  if (failFast) {
    work->turnPassed = true;
    PassTurn(suite, failed);
  }
  outcome.failed = failed;
  outcome.fileFailure = failed && result.stop != RunStop::kMalformedPiece;
  outcome.aboutOutput = ConcernsOutput(result.stop);
  outcome.said =
      DescribeStop(result, in, out, false, FinishDescriptions(collected, result));
  if (!failed && arguments.mode == Mode::kCheck)
    outcome.said.out.clear();
  return outcome;
}

// The same, whatever stops it: short of memory anywhere, the script fails
// and what it was writing is removed.
Outcome Convert(Suite* suite, Run* run, FolderCache* cache, size_t index) {
  bool passed = false;
  try {
    Work work;
    Outcome outcome;
    if (run == nullptr) {
      outcome.said = DescribeStop(StoppedRun(RunStop::kOutOfMemory, ENOMEM),
                                  suite->shownInputs[index],
                                  suite->shownOutputs[index], false, "");
      outcome.failed = true;
      outcome.fileFailure = true;
    } else {
      outcome = ConvertOne(suite, run, cache, index, &work);
    }
    passed = work.turnPassed;
    if (run == nullptr && suite->arguments->failFast) {
      passed = true;
      if (WaitForTurn(suite, index))
        PassTurn(suite, true);
    }
    return outcome;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (suite->arguments->failFast && !passed && WaitForTurn(suite, index))
    PassTurn(suite, true);
  Outcome outcome;
  outcome.failed = true;
  outcome.outOfMemory = true;
  return outcome;
}

// Hands the outcome of script `index` to the report; no memory is taken.
void Post(Suite* suite, size_t index, Outcome* outcome) {
  {
    std::lock_guard<std::mutex> lock(suite->mutex);
    Slot& slot = suite->slots[index % suite->slots.size()];
    slot.outcome = std::move(*outcome);
    slot.ready = true;
  }
  suite->changed.notify_all();
}

struct Pool {
  Suite* suite;
  Thread thread;
};

void WorkOnScripts(void* argument) {
  Suite* suite = static_cast<Pool*>(argument)->suite;
  const size_t window = suite->slots.size();
  std::unique_ptr<Run, void (*)(Run*)> run(NewRun(), DeleteRun);
  FolderCache cache;
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(suite->mutex);
      suite->changed.wait(lock, [&] {
        return suite->next >= suite->scripts.size() || suite->stopped ||
               suite->next < suite->reported + window;
      });
      if (suite->next >= suite->scripts.size() || suite->stopped)
        break;
      index = suite->next++;
    }
    Outcome outcome = Convert(suite, run.get(), &cache, index);
    Post(suite, index, &outcome);
  }
  CloseFolderCache(&cache);
}

// A script in flight holds up to five descriptors (its folder, kept, and
// a copy of it, the input, the destination's folder and the output), and
// quelt a few besides: under a tight limit (ulimit -n 16), the default
// number of jobs is what the limit lets run.
int JobsForDescriptors() {
#ifdef _WIN32
  return 1 << 10;
#else
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 1 << 10;
  const rlim_t kPerJob = 5;
  const rlim_t kBesides = 8;
  if (limit.rlim_cur <= kBesides + kPerJob)
    return 1;
  return static_cast<int>(std::min<rlim_t>(1 << 10, (limit.rlim_cur - kBesides) / kPerJob));
#endif
}

std::string Plural(size_t count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

std::string CommandLineError(const std::string& what) {
  return "quelt: " + ShowPath(what) + "; see quelt --help\n";
}

// The order of destinations, in which two names of one file are equal.  On
// Windows it is NTFS's: each UTF-16 unit upcased through the system's
// table, as CompareStringOrdinal ignoring case does, so Ä.txt and ä.txt
// collide (towlower folds only ASCII there).  A comparison rather than a
// key made by LCMapStringEx's uppercase, which also folds surrogate pairs
// (wine's does) where NTFS does not, and would refuse a run that can be
// written.
struct DestinationOrder {
  bool operator()(const PathString& a, const PathString& b) const {
#ifdef _WIN32
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()),
                                TRUE) == CSTR_LESS_THAN;
#else
    return a < b;
#endif
  }
};


// Finds the scripts and where each goes; answers what stops the run, in a
// line, or empty.  Writes nothing.
std::string Plan(const Arguments& arguments, Suite* suite,
                 std::vector<WalkFault>* faults) {
  WalkRules rules;
  rules.include = arguments.include;
  rules.exclude = arguments.exclude;
  rules.skipped.push_back(IdentityOfStandardOutput());
  rules.skipped.push_back(IdentityOfStandardError());
  if (arguments.mode == Mode::kOutDir) {
    FileIdentity& outDir = suite->outDir;
    outDir = IdentityOfPath(arguments.outDir.c_str(), Links::kFollow);
    if (outDir.present && !outDir.isFolder)
      return DisplayPath(arguments.outDir.c_str()) +
             ": the output folder is not a folder";
    for (const PathString& path : arguments.paths) {
      if (outDir.present &&
          SameFile(IdentityOfPath(path.c_str(), Links::kFollow), outDir))
        return DisplayPath(arguments.outDir.c_str()) +
               ": the output folder is an input folder";
    }
    if (outDir.present)
      rules.skipped.push_back(outDir);
  }

  std::string error;
  if (!CollectScripts(arguments.paths, rules, &suite->scripts, faults, &error))
    return error;
  const size_t count = suite->scripts.size();
  std::map<PathString, size_t, DestinationOrder> destinations;
  for (size_t i = 0; i < count; ++i) {
    const Script& script = suite->scripts[i];
    suite->inputs.push_back(script.identity);
    suite->shownInputs.push_back(DisplayPath(script.path.c_str()));
    if (arguments.mode != Mode::kOutDir) {
      suite->shownOutputs.push_back(suite->shownInputs[i]);
      continue;
    }
    PathString out = arguments.outDir;
    if (out.empty() || (out.back() != '/' && out.back() != kPathSeparator))
      out += kPathSeparator;
    out += script.below;
    suite->outputs.push_back(out);
    suite->shownOutputs.push_back(DisplayPath(out.c_str()));
    auto taken = destinations.emplace(script.below, i);
    if (!taken.second) {
      return suite->shownInputs[taken.first->second] + " and " +
             suite->shownInputs[i] + " would both be written to " +
             suite->shownOutputs[i];
    }
  }
  // A destination where another needs a folder: a.txt and a.txt/x.txt.
  for (const auto& destination : destinations) {
    const PathString& key = destination.first;
    for (size_t at = key.find(kPathSeparator); at != PathString::npos;
         at = key.find(kPathSeparator, at + 1)) {
      auto file = destinations.find(key.substr(0, at));
      if (file == destinations.end())
        continue;
      return suite->shownInputs[file->second] + " would be written to " +
             suite->shownOutputs[file->second] + ", where " +
             suite->shownInputs[destination.second] + " needs a folder";
    }
  }
  return std::string();
}

// Says one script's outcome, in its turn.
struct Report {
  const Suite* suite;
  SarifLog* log;
  Progress progress;
  size_t converted = 0;
  size_t failed = 0;
  size_t notDone = 0;
  int lost = 0;  // why standard output failed
};

void SayOutcome(Report* report, size_t index, const Outcome& outcome) {
  const Suite& suite = *report->suite;
  if (suite.arguments->failFast && outcome.failed && !outcome.outOfMemory &&
      outcome.said.out.empty() && outcome.said.err.empty()) {
    // Not done: an earlier script failed first.
    ++report->notDone;
    return;
  }
  ClearProgress(&report->progress);
  if (outcome.failed)
    ++report->failed;
  else
    ++report->converted;
  if (outcome.outOfMemory) {
    fputs("quelt: Cannot allocate memory\n", stderr);
    return;
  }
  if (!outcome.said.out.empty()) {
    errno = 0;
    if ((!Say(stdout, outcome.said.out) || fflush(stdout) != 0) &&
        report->lost == 0)
      report->lost = errno != 0 ? errno : EIO;
  }
  if (!outcome.said.err.empty())
    Say(stderr, outcome.said.err);
  if (report->log != nullptr) {
    AddSarifResults(report->log, suite.shownInputs[index], outcome.records);
    if (outcome.fileFailure)
      AddSarifNotification(report->log, outcome.said.err,
                           outcome.aboutOutput ? suite.shownOutputs[index]
                                               : suite.shownInputs[index]);
  }
}

// Says an outcome, or, short of memory for it, that much.
void SayOrFail(Report* report, size_t index, const Outcome& outcome) {
  try {
    SayOutcome(report, index, outcome);
  } catch (const std::bad_alloc&) {
    fputs("quelt: Cannot allocate memory\n", stderr);
  }
}

void ReportInOrder(Suite* suite, Report* report);

// Converts every planned script, on the pool's threads or, where none can
// start, on this one, and reports them in input order.
void RunPool(Suite* suite, Report* report) {
  const size_t count = suite->scripts.size();
  const int threads =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(suite->jobs), count));
  std::vector<Pool> pool(static_cast<size_t>(threads));
  int started = 0;
  for (Pool& member : pool) {
    member.suite = suite;
    if (!StartThread(&member.thread, WorkOnScripts, &member, kPoolStackSize))
      break;
    ++started;
  }
  if (started == 0) {
    // No thread to be had: this one converts each script and reports it.
    std::unique_ptr<Run, void (*)(Run*)> run(NewRun(), DeleteRun);
    FolderCache cache;
    for (size_t index = 0; index < count; ++index) {
      if (suite->stopped) {
        report->notDone += count - index;
        break;
      }
      ShowProgress(&report->progress, index, count, suite->shownInputs[index]);
      Outcome outcome = Convert(suite, run.get(), &cache, index);
      SayOrFail(report, index, outcome);
    }
    CloseFolderCache(&cache);
    return;
  }
  try {
    ReportInOrder(suite, report);
  } catch (...) {
    // The threads end before what they work on goes.
    {
      std::lock_guard<std::mutex> lock(suite->mutex);
      suite->stopped = true;
      suite->reported = count;
    }
    suite->changed.notify_all();
    for (int i = 0; i < started; ++i)
      JoinThread(&pool[static_cast<size_t>(i)].thread);
    throw;
  }
  for (int i = 0; i < started; ++i)
    JoinThread(&pool[static_cast<size_t>(i)].thread);
}

// Takes the outcomes of the pool's threads and says them in input order.
void ReportInOrder(Suite* suite, Report* report) {
  const size_t count = suite->scripts.size();
  for (size_t index = 0; index < count; ++index) {
    Outcome outcome;
    {
      std::unique_lock<std::mutex> lock(suite->mutex);
      Slot& slot = suite->slots[index % suite->slots.size()];
      // After a failure with --fail-fast, no script is taken any more.
      auto ready = [&] {
        return slot.ready || (suite->stopped && index >= suite->next);
      };
      while (!ready()) {
        lock.unlock();
        ShowProgress(&report->progress, index, count, suite->shownInputs[index]);
        lock.lock();
        suite->changed.wait_for(lock, std::chrono::milliseconds(100), ready);
      }
      if (!slot.ready) {
        report->notDone += count - index;
        break;
      }
      outcome = std::move(slot.outcome);
      slot.ready = false;
      suite->reported = index + 1;
    }
    suite->changed.notify_all();
    SayOrFail(report, index, outcome);
  }
}

// Runs a suite that was planned, into an open log or none.
ExitStatus RunPlanned(const Arguments& arguments, Suite* suite,
               const std::vector<WalkFault>& faults, SarifLog* log) {
  Report report;
  report.suite = suite;
  report.log = log;
  for (const WalkFault& fault : faults) {
    const std::string path = DisplayPath(fault.path.c_str());
    if (fault.skipped) {
      Say(stderr, "quelt: warning: " + ShowPath(path) +
                      ": not a regular file; skipped\n");
      continue;
    }
    ++report.failed;
    const std::string line = DescribeSystemError(path, fault.error);
    Say(stderr, line);
    if (log != nullptr)
      AddSarifNotification(log, line, path);
  }
  suite->slots.resize(kWaitingPerJob * static_cast<size_t>(suite->jobs));
  report.progress = StartProgress(arguments.progress);
  RunPool(suite, &report);
  ClearProgress(&report.progress);

  std::string summary =
      "quelt: " + Plural(report.converted, "script") +
      (arguments.mode == Mode::kCheck ? " checked" : " converted") + ", " +
      std::to_string(report.failed) + " failed";
  if (report.notDone > 0)
    summary += ", " + std::to_string(report.notDone) + " not done";
  errno = 0;
  if ((fflush(stdout) != 0 || ferror(stdout)) && report.lost == 0)
    report.lost = errno != 0 ? errno : EIO;
  if (report.lost != 0)
    Say(stderr, DescribeSystemError("standard output", report.lost));
  Say(stderr, summary + "\n");
  return report.failed > 0 || report.lost != 0 ? ExitStatus::kFailure
                                                : ExitStatus::kSuccess;
}

}  // namespace

ExitStatus RunSuite(const Arguments& arguments) {
  Suite suite;
  suite.arguments = &arguments;
  suite.colour = StandardErrorWantsColour();
  suite.root.folder = -1;
  suite.logging = !arguments.sarif.empty();
  std::vector<WalkFault> faults;
  std::string refusal = Plan(arguments, &suite, &faults);
  if (suite.logging) {
    const std::string wrong =
        RefuseLog(arguments.sarif, suite.inputs, suite.outputs);
    if (!wrong.empty()) {
      Say(stderr, CommandLineError(wrong));
      return ExitStatus::kCommandLine;
    }
  }

  suite.jobs = arguments.jobs;
  if (suite.jobs == 0) {
    unsigned cores = CountCores();
    suite.jobs = std::min(cores == 0 ? 1 : static_cast<int>(cores),
                          JobsForDescriptors());
  }
  // Before any thread starts, which the signals must find blocked.
  if ((arguments.mode != Mode::kCheck || suite.logging) &&
      !StartInFlightList(suite.jobs + 1, Interrupts::kOwnThread)) {
    Say(stderr, DescribeRunError(ENOMEM));
    return ExitStatus::kFailure;
  }
  SarifLog logFile;
  SarifLog* log = nullptr;
  if (suite.logging) {
    int error = OpenSarifLog(arguments.sarif, &logFile);
    if (error != 0) {
      Say(stderr, DescribeSystemError(DisplayPath(arguments.sarif.c_str()), error));
      return ExitStatus::kFailure;
    }
    log = &logFile;
  }
  if (refusal.empty() && arguments.mode == Mode::kOutDir) {
    int failure = OpenOutputRoot(arguments.outDir, suite.outDir, &suite.root);
    if (failure != 0)
      refusal = DisplayPath(arguments.outDir.c_str()) + ": " + ReasonOf(failure);
  }
  ExitStatus status;
  if (!refusal.empty()) {
    // A command line that cannot run: one line, also in the log.
    const std::string line = CommandLineError(refusal);
    Say(stderr, line);
    if (log != nullptr)
      AddSarifNotification(log, line, "");
    status = ExitStatus::kCommandLine;
  } else {
    status = RunPlanned(arguments, &suite, faults, log);
  }
  CloseOutputRoot(&suite.root);
  if (log != nullptr) {
    int error = CloseSarifLog(log, status == ExitStatus::kSuccess);
    if (error != 0) {
      Say(stderr, DescribeSystemError(DisplayPath(arguments.sarif.c_str()), error));
      return ExitStatus::kFailure;
    }
  }
  return status;
}
