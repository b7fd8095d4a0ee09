#include "cli/command.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/log_file.h"
#include "cli/progress.h"
#include "files/destination.h"
#include "files/in_flight.h"
#include "report/diagnostic.h"
#include "report/junit.h"
#include "report/printers.h"
#include "report/sarif.h"
#include "suite/plan.h"
#include "suite/suite.h"

namespace {

std::string CommandLineError(const std::string& what) {
  return "quelt: " + ShowPath(what) + "; see quelt --help\n";
}

// What is wrong with the log of a run, in a line, or empty.  A plan that
// stopped early knows only some of the scripts: the paths named, standard
// input's file among them, are known whatever it found.
FileIdentity IdentityOfScript(const void* context, size_t index) {
  return IdentityAt(static_cast<const Plan*>(context)->scripts, index);
}

PathString WrittenByScript(const void* context, size_t index) {
  return PathWrittenOf(*static_cast<const Plan*>(context), index);
}

std::string ErrorOfLog(const Settings& settings, const Plan& plan,
                       const PathString& log) {
  const std::vector<FileIdentity> files =
      FilesNamed(settings.paths, settings.dashIsStandardInput);
  const ScriptsOfRun scripts = {plan.inputs.size(), IdentityOfScript,
                                WrittenByScript, &plan};
  const std::string refusal = RefuseLog(log, files, plan.namesOfRun, &scripts);
  if (!refusal.empty())
    return refusal;
  return RefuseLogAsStandardInput(log, settings.stdinName);
}

// What is wrong with the logs of a run, the SARIF one first, or empty.
std::string ErrorOfLogs(const Settings& settings, const Plan& plan) {
  std::string wrong;
  if (settings.logging)
    wrong = ErrorOfLog(settings, plan, settings.sarif);
  if (wrong.empty() && !settings.junit.empty())
    wrong = ErrorOfLog(settings, plan, settings.junit);
  if (wrong.empty() && settings.logging && !settings.junit.empty())
    wrong = RefuseOneFileForTwoLogs(settings.sarif, settings.junit);
  return wrong;
}

// Before any thread starts, which the signals must find blocked.  A place
// for each file a thread may have in flight (in place, those that wait
// for their flush too) and one for each log.  A run whose interrupts are
// not its own looks after its logs alone.
bool StartInFlight(const Settings& settings, int jobs) {
  const int logs = (settings.logging ? 1 : 0) + (settings.junit.empty() ? 0 : 1);
  if (!settings.interruptsSaid)
    return logs == 0 || StartInFlightList(logs, Interrupts::kHandler);
  return StartInFlightList(
      jobs * (static_cast<int>(settings.waitingDepth) + 1) + logs,
      Interrupts::kOwnThread);
}

// Opens the output folder, answering a command line's error, or empty.
// --check -o makes nothing, not even the folder; nor does a run whose
// every path --force-exclude left out, which has nothing to write.
std::string OpenRoot(const Settings& settings, const Plan& plan, OutputRoot* root) {
  root->folder = -1;
  if (!settings.intoFolder || (ScriptCount(plan.scripts) == 0 && plan.faults.empty()))
    return std::string();
  const int failure =
      settings.check ? OpenOutputRootToRead(settings.outDir, plan.outDir, root)
                     : OpenOutputRoot(settings.outDir, plan.outDir, root);
  if (failure == 0)
    return std::string();
  return DisplayPath(settings.outDir.c_str()) + ": " + ReasonOf(failure);
}

// `word` as a shell takes it: as it is when it holds nothing a shell
// reads, else quoted.
std::string ShellWord(const std::string& word) {
  const char* plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./:=@%+,";
  if (!word.empty() && word.find_first_not_of(plain) == std::string::npos)
    return word;
#ifdef _WIN32
  return "\"" + word + "\"";
#else
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

// The command that makes the folder of --check -o current: the same
// scripts, patterns, folder and line end, converted, and with `prune` its
// orphans removed.
std::string MendingCommand(const Settings& settings, bool prune) {
  std::string command = "quelt -o " + ShellWord(DisplayPath(settings.outDir.c_str()));
  if (settings.eolGiven != nullptr)
    command += std::string(" --eol ") + settings.eolGiven;
  if (prune)
    command += " --prune";
  if (settings.forceExclude)
    command += " --force-exclude";
  for (const PathString& pattern : settings.include)
    command += " --include " + ShellWord(DisplayPath(pattern.c_str()));
  for (const PathString& pattern : settings.exclude)
    command += " --exclude " + ShellWord(DisplayPath(pattern.c_str()));
  for (const PathString& path : settings.paths)
    command += " " + ShellWord(DisplayPath(path.c_str()));
  return command;
}

// What the log's paths are relative to: the current folder, or the
// folder of --sarif-root.
SarifPlace PlaceOfLog(const Settings& settings) {
  SarifPlace place;
  place.folder = CurrentFolderShown();
  if (!settings.sarifRoot.empty()) {
    const std::string root = DisplayPath(settings.sarifRoot.c_str());
    place.root = RealPathShown(root);
    if (place.root.empty())
      place.root = AbsoluteShown(place.folder, root);
  }
  place.category = settings.sarifCategory;
  return place;
}

// The printers the settings ask for, on `console`, and runs the plan.
ExitStatus PrintAndRun(const Settings& settings, const Plan& plan, int jobs,
                       const OutputRoot& root, SarifLog* log, JUnitLog* junitLog) {
  Console console;
  OldConverterPrinter standardOutput(&console, settings.oldConverterTexts,
                                     settings.quiet, settings.textsToStandardError);
  DiagnosticPrinter diagnostics(
      &console, settings.summary, settings.check,
      settings.oldConverterTexts && !settings.quiet ? NearestOption : nullptr,
      settings.intoFolder && !settings.quiet);
  if (settings.output == Output::kCompare && !settings.quiet)
    diagnostics.NoteMending(MendingCommand(settings, false),
                            MendingCommand(settings, true),
                            DisplayPath(settings.outDir.c_str()));
  SarifPrinter sarif(log, !settings.stdinName.empty());
  JUnitPrinter junit(junitLog);
  const bool diffColour = settings.diff && StandardOutputWantsColour();
  DiffPrinter diff(&console, diffColour);
  Printers printers;
  printers.all = {&standardOutput, &diagnostics};
  if (settings.diff)
    printers.all.push_back(&diff);
  if (settings.logging)
    printers.all.push_back(&sarif);
  if (!settings.junit.empty())
    printers.all.push_back(&junit);
  if (!plan.failure.empty()) {
    printers.Refused(plan.failure);
    Totals totals;
    totals.failed = 1;
    printers.Finished(totals, 0);
    return ExitStatus::kFailure;
  }
  std::unique_ptr<ProgressPrinter> progress;
  if (settings.progress) {
    progress.reset(new ProgressPrinter(&console, settings.alwaysProgress));
    printers.all.push_back(progress.get());
  }
  return RunPlan(settings, plan, jobs, root,
                 RunReport{&printers, &console, console.colour(), diffColour});
}

}  // namespace

ExitStatus RunCommand(const Command& command) {
  const Settings& settings = command.settings;
  Plan plan;
  std::string refusal = command.error;
  if (refusal.empty())
    refusal = MakePlan(settings, &plan);
  else
    plan.namesOfRun = settings.paths;
  // The log tells of the whole run, whatever its status, but is never
  // written over a file of the run; one over a file of a line that cannot
  // run is said first, as it would be on a line that can.
  const std::string wrong = ErrorOfLogs(settings, plan);
  if (!wrong.empty()) {
    Say(stderr, CommandLineError(wrong));
    return ExitStatus::kCommandLine;
  }
  // A command line that cannot run writes nothing, not even the log.
  if (!refusal.empty()) {
    Say(stderr, CommandLineError(refusal));
    return ExitStatus::kCommandLine;
  }
  const int jobs = JobsOf(settings, plan);
  if (!StartInFlight(settings, jobs)) {
    Say(stderr, DescribeRunError(ENOMEM));
    return ExitStatus::kFailure;
  }
  OutputRoot root;
  const std::string rootError = OpenRoot(settings, plan, &root);
  if (!rootError.empty()) {
    CloseOutputRoot(&root);
    Say(stderr, CommandLineError(rootError));
    return ExitStatus::kCommandLine;
  }
  JUnitLog junit;
  const std::string junitPath = DisplayPath(settings.junit.c_str());
  if (!settings.junit.empty()) {
    const int error = OpenJUnitLog(settings.junit, &junit);
    if (error != 0) {
      CloseOutputRoot(&root);
      Say(stderr, junit.noScratch
                      ? "quelt: " + ShowPath(junitPath) +
                            ": no temporary file for its testcases: " +
                            ReasonOf(error) + "\n"
                      : DescribeSystemError(junitPath, error));
      return ExitStatus::kFailure;
    }
  }
  SarifLog log;
  const std::string logPath = DisplayPath(settings.sarif.c_str());
  if (settings.logging) {
    const int error = OpenSarifLog(settings.sarif, PlaceOfLog(settings), &log);
    if (error != 0) {
      AbandonJUnitLog(&junit);
      CloseOutputRoot(&root);
      Say(stderr, DescribeSystemError(logPath, error));
      return ExitStatus::kFailure;
    }
  }
  ExitStatus status = PrintAndRun(settings, plan, jobs, root, &log, &junit);
  CloseOutputRoot(&root);
  if (settings.logging) {
    const int error = CloseSarifLog(&log, status == ExitStatus::kSuccess);
    if (error != 0) {
      Say(stderr, DescribeSystemError(logPath, error));
      status = ExitStatus::kFailure;
    }
  }
  if (!settings.junit.empty()) {
    const int error = CloseJUnitLog(&junit);
    if (error != 0) {
      Say(stderr, DescribeSystemError(junitPath, error));
      status = ExitStatus::kFailure;
    }
  }
  return status;
}
