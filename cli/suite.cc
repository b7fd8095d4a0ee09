#include "cli/suite.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/progress.h"
#include "files/destination.h"
#include "files/in_flight.h"
#include "files/walk.h"
#include "report/diagnostic.h"
#include "report/messages.h"
#include "run/run.h"
#include "run/thread.h"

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
  bool failed;
  std::vector<MalformedRecord> records;  // for the SARIF log
  bool fileFailure = false;  // a file could not be used
  bool aboutOutput = false;  // the output file, not the input
};

struct Suite {
  const Arguments* arguments;
  int jobs;  // scripts converted at once
  std::vector<Script> scripts;
  std::vector<std::string> shownInputs;   // as messages name them
  std::vector<std::string> shownOutputs;
  std::vector<FileIdentity> inputs;
  OutputRoot root;
  bool colour;
  bool logging;  // malformed lines are kept for a SARIF log

  std::mutex mutex;
  std::condition_variable changed;
  size_t next;      // the next script to take
  size_t reported;  // scripts reported, in order
  size_t published; // with --fail-fast: scripts whose turn to publish is past
  bool stopped;     // --fail-fast met a failure
  std::map<size_t, Outcome> done;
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

// Converts script `index` into its destination; answers what to say of it.
Outcome ConvertOne(Suite* suite, Run* run, size_t index) {
  const Arguments& arguments = *suite->arguments;
  const Script& script = suite->scripts[index];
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

  RunResult result;
  InputFile input;
  int error = OpenInputFile(script.path.c_str(), &input);
  bool opened = error == 0;
  Destination destination;
  bool writing = false;
  if (!opened) {
    result = InputNotOpened(error);
  } else if (arguments.mode == Mode::kCheck) {
    destination.file.stream = nullptr;
  } else {
    bool isInput = false;
    error = arguments.mode == Mode::kInPlace
                ? CreateReplacement(script.path, &destination)
                : CreateDestination(suite->root, script.below, suite->inputs,
                                    &destination, &isInput);
    if (isInput) {
      result = StoppedRun(RunStop::kOutputIsInput, 0);
      result.refusal = OutputRefusal::kInputOfRun;
    } else if (error != 0) {
      AbandonDestination(&destination);
      result = StoppedRun(RunStop::kOutputNotOpened, error);
    } else {
      writing = true;
    }
  }
  if (opened && (writing || arguments.mode == Mode::kCheck)) {
    ScriptInput source = {ReadInputFile, &input, kCtrlZEndsInput,
                          input.identity.known, input.identity.size};
    ScriptOutput sink = {DiscardOutput, nullptr};
    if (writing)
      sink = ScriptOutput{WriteOutputToFile, &destination.file};
    result = ConvertScript(run, source, sink, DefaultRunShape(), report);
  }
  if (opened)
    CloseInputFile(&input);

  bool failed = result.stop != RunStop::kEndOfInput;
  if (failFast && !WaitForTurn(suite, index)) {
    if (writing)
      AbandonDestination(&destination);
    PassTurn(suite, true);
    outcome.failed = true;
    outcome.records.clear();
    return outcome;
  }
  if (writing) {
    if (failed) {
      AbandonDestination(&destination);
    } else {
      error = PublishDestination(&destination,
                                 arguments.mode == Mode::kInPlace);
      if (error != 0) {
        result = StoppedRun(RunStop::kWriteFailed, error);
        failed = true;
      }
    }
  }
  if (failFast)
    PassTurn(suite, failed);
  outcome.failed = failed;
  outcome.fileFailure = failed && result.stop != RunStop::kMalformedPiece;
  outcome.aboutOutput = ConcernsOutput(result.stop);
  outcome.said =
      DescribeStop(result, in, out, false, FinishDescriptions(collected, result));
  if (!failed && arguments.mode == Mode::kCheck)
    outcome.said.out.clear();
  return outcome;
}

void Post(Suite* suite, size_t index, Outcome outcome) {
  {
    std::lock_guard<std::mutex> lock(suite->mutex);
    suite->done[index] = std::move(outcome);
  }
  suite->changed.notify_all();
}

struct Pool {
  Suite* suite;
  Thread thread;
};

void WorkOnScripts(void* argument) {
  Suite* suite = static_cast<Pool*>(argument)->suite;
  const size_t window =
      kWaitingPerJob * static_cast<size_t>(suite->jobs);
  std::unique_ptr<Run, void (*)(Run*)> run(NewRun(), DeleteRun);
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(suite->mutex);
      suite->changed.wait(lock, [&] {
        return suite->next >= suite->scripts.size() || suite->stopped ||
               suite->next < suite->reported + window;
      });
      if (suite->next >= suite->scripts.size() || suite->stopped)
        return;
      index = suite->next++;
    }
    if (run == nullptr) {
      RunResult result = StoppedRun(RunStop::kOutOfMemory, ENOMEM);
      if (suite->arguments->failFast && WaitForTurn(suite, index))
        PassTurn(suite, true);
      Outcome outcome;
      outcome.said = DescribeStop(result, suite->shownInputs[index],
                                  suite->shownOutputs[index], false, "");
      outcome.failed = true;
      outcome.fileFailure = true;
      Post(suite, index, std::move(outcome));
      continue;
    }
    Post(suite, index, ConvertOne(suite, run.get(), index));
  }
}

std::string Plural(size_t count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

std::string CommandLineError(const std::string& what) {
  return "quelt: " + ShowPath(what) + "; see quelt --help\n";
}

// The key two destinations collide on: the path, without letter case on
// Windows.
PathString CollisionKey(PathString below) {
#ifdef _WIN32
  for (wchar_t& c : below)
    c = static_cast<wchar_t>(towlower(c));
#endif
  return below;
}

}  // namespace

int RunSuite(const Arguments& arguments, SarifLog* log) {
  // A command line that cannot run: one line, also in the log.
  auto refuse = [&](const std::string& what) {
    const std::string line = CommandLineError(what);
    Say(stderr, line);
    if (log != nullptr)
      AddSarifNotification(log, line, "");
    return 2;
  };
  Suite suite;
  suite.logging = log != nullptr;
  suite.arguments = &arguments;
  suite.colour = WantsColour();
  suite.root.folder = -1;
  suite.next = 0;
  suite.reported = 0;
  suite.published = 0;
  suite.stopped = false;

  WalkRules rules;
  rules.include = arguments.include;
  rules.exclude = arguments.exclude;
  rules.skipped.push_back(IdentityOfStandardOutput());
  rules.skipped.push_back(IdentityOfStandardError());
  if (!arguments.sarif.empty()) {
    bool isFolder;
    bool isLink;
    int error;
    rules.skipped.push_back(IdentityOfPath(arguments.sarif.c_str(), true,
                                           &isFolder, &isLink, &error));
  }
  if (arguments.mode == Mode::kOutDir) {
    bool isFolder;
    bool isLink;
    int error;
    FileIdentity outDir = IdentityOfPath(arguments.outDir.c_str(), true,
                                         &isFolder, &isLink, &error);
    if (outDir.present && !isFolder) {
      return refuse(DisplayPath(arguments.outDir.c_str()) +
                    ": the output folder is not a folder");
    }
    for (const PathString& path : arguments.paths) {
      FileIdentity named =
          IdentityOfPath(path.c_str(), true, &isFolder, &isLink, &error);
      if (outDir.present && SameFile(named, outDir)) {
        return refuse(DisplayPath(arguments.outDir.c_str()) +
                      ": the output folder is an input folder");
      }
    }
    if (outDir.present)
      rules.skipped.push_back(outDir);
  }

  std::vector<WalkFault> faults;
  std::string error;
  if (!CollectScripts(arguments.paths, rules, &suite.scripts, &faults, &error))
    return refuse(error);
  const size_t count = suite.scripts.size();
  std::map<PathString, size_t> destinations;
  for (size_t i = 0; i < count; ++i) {
    const Script& script = suite.scripts[i];
    suite.inputs.push_back(script.identity);
    suite.shownInputs.push_back(DisplayPath(script.path.c_str()));
    if (arguments.mode == Mode::kOutDir) {
      PathString out = arguments.outDir;
      if (out.empty() || (out.back() != '/' && out.back() != kPathSeparator))
        out += kPathSeparator;
      out += script.below;
      suite.shownOutputs.push_back(DisplayPath(out.c_str()));
      auto taken = destinations.emplace(CollisionKey(script.below), i);
      if (!taken.second) {
        return refuse(suite.shownInputs[taken.first->second] + " and " +
                      suite.shownInputs[i] + " would both be written to " +
                      suite.shownOutputs[i]);
      }
    } else {
      suite.shownOutputs.push_back(suite.shownInputs[i]);
    }
  }
  if (arguments.mode == Mode::kOutDir) {
    int failure = OpenOutputRoot(arguments.outDir, &suite.root);
    if (failure != 0) {
      return refuse(DisplayPath(arguments.outDir.c_str()) + ": " +
                    strerror(failure));
    }
  }

  suite.jobs = arguments.jobs;
  if (suite.jobs == 0) {
    unsigned cores = CountCores();
    suite.jobs = cores == 0 ? 1 : static_cast<int>(cores);
  }
  if (arguments.mode != Mode::kCheck && !StartInFlightList(suite.jobs + 1)) {
    Say(stderr, DescribeRunError(ENOMEM));
    return 1;
  }

  size_t failed = static_cast<size_t>(faults.size());
  for (const WalkFault& fault : faults) {
    const std::string folder = DisplayPath(fault.path.c_str());
    const std::string line = DescribeSystemError(folder, fault.error);
    Say(stderr, line);
    if (log != nullptr)
      AddSarifNotification(log, line, folder);
  }

  const int threads =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(suite.jobs), count));
  std::vector<Pool> pool(static_cast<size_t>(threads));
  int started = 0;
  for (Pool& member : pool) {
    member.suite = &suite;
    if (!StartThread(&member.thread, WorkOnScripts, &member, kPoolStackSize))
      break;
    ++started;
  }
  if (started == 0) {
    // No thread to be had: the calling thread converts them all.
    Pool alone;
    alone.suite = &suite;
    WorkOnScripts(&alone);
  }

  Progress progress = StartProgress(arguments.progress);
  size_t converted = 0;
  size_t notDone = 0;
  bool lost = false;
  for (size_t index = 0; index < count; ++index) {
    Outcome outcome;
    {
      std::unique_lock<std::mutex> lock(suite.mutex);
      // After a failure with --fail-fast, no script is taken any more.
      auto ready = [&] {
        return suite.done.find(index) != suite.done.end() ||
               (suite.stopped && index >= suite.next);
      };
      while (!ready()) {
        lock.unlock();
        ShowProgress(&progress, index, count, suite.shownInputs[index]);
        lock.lock();
        suite.changed.wait_for(lock, std::chrono::milliseconds(100), ready);
      }
      if (suite.done.find(index) == suite.done.end()) {
        notDone += count - index;
        break;
      }
      outcome = std::move(suite.done[index]);
      suite.done.erase(index);
      suite.reported = index + 1;
    }
    suite.changed.notify_all();
    if (arguments.failFast && outcome.said.out.empty() && outcome.said.err.empty() &&
        outcome.failed) {
      // Not done: an earlier script failed first.
      ++notDone;
      continue;
    }
    ClearProgress(&progress);
    if (!outcome.said.out.empty()) {
      lost = !Say(stdout, outcome.said.out) || lost;
      fflush(stdout);
    }
    if (!outcome.said.err.empty())
      Say(stderr, outcome.said.err);
    if (log != nullptr) {
      AddSarifResults(log, suite.shownInputs[index], outcome.records);
      if (outcome.fileFailure)
        AddSarifNotification(log, outcome.said.err,
                             outcome.aboutOutput ? suite.shownOutputs[index]
                                                 : suite.shownInputs[index]);
    }
    if (outcome.failed)
      ++failed;
    else
      ++converted;
  }
  for (int i = 0; i < started; ++i)
    JoinThread(&pool[static_cast<size_t>(i)].thread);
  ClearProgress(&progress);
  CloseOutputRoot(&suite.root);

  std::string summary =
      "quelt: " + Plural(converted, "script") +
      (arguments.mode == Mode::kCheck ? " checked" : " converted") + ", " +
      std::to_string(failed) + " failed";
  if (notDone > 0)
    summary += ", " + std::to_string(notDone) + " not done";
  errno = 0;
  if (fflush(stdout) != 0 || ferror(stdout) || lost) {
    Say(stderr, DescribeSystemError("standard output", errno));
    lost = true;
  }
  Say(stderr, summary + "\n");
  return failed > 0 || lost ? 1 : 0;
}
