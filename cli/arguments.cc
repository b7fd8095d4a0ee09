#include "cli/arguments.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "files/identity.h"
#include "report/diff.h"
#include "run/thread.h"
#include "translate/edit_distance.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>

namespace {

enum class Name {
  kOutDir,
  kInPlace,
  kCheck,
  kJobs,
  kFailFast,
  kInclude,
  kExclude,
  kForceExclude,
  kProgress,
  kSarif,
  kSarifRoot,
  kSarifCategory,
  kStdinFilename,
  kJUnit,
  kQuiet,
  kStrict,
  kOrphans,
  kPrune,
  kEol,
  kDiff,
  kHelp,
  kVersion,
};

struct Option {
  Name name;
  char shortName;  // 0 for none
  const char* longName;
  bool takesValue;
  // Each value adds to the others; an option of one value given twice
  // must give the same one.
  bool repeatable;
};

const Option kOptions[] = {
    {Name::kOutDir, 'o', "out-dir", true, false},
    {Name::kInPlace, 0, "in-place", false, false},
    {Name::kCheck, 0, "check", false, false},
    {Name::kJobs, 'j', "jobs", true, false},
    {Name::kFailFast, 0, "fail-fast", false, false},
    {Name::kInclude, 0, "include", true, true},
    {Name::kExclude, 0, "exclude", true, true},
    {Name::kForceExclude, 0, "force-exclude", false, false},
    {Name::kProgress, 0, "progress", true, false},
    {Name::kSarif, 0, "sarif", true, false},
    {Name::kSarifRoot, 0, "sarif-root", true, false},
    {Name::kSarifCategory, 0, "sarif-category", true, false},
    {Name::kStdinFilename, 0, "stdin-filename", true, false},
    {Name::kJUnit, 0, "junit", true, false},
    {Name::kQuiet, 'q', "quiet", false, false},
    {Name::kStrict, 0, "strict", false, false},
    {Name::kOrphans, 0, "orphans", false, false},
    {Name::kPrune, 0, "prune", false, false},
    {Name::kEol, 0, "eol", true, false},
    {Name::kDiff, 0, "diff", false, false},
    {Name::kHelp, 'h', "help", false, false},
    {Name::kVersion, 0, "version", false, false},
};

std::string ShownArgument(const PathString& text) {
  return DisplayPath(text.c_str());
}

// The option that `argument` spells, and where its attached value starts
// (npos when there is none); null when it spells none.
const Option* Recognise(const std::string& argument, size_t* valueAt) {
  *valueAt = std::string::npos;
  if (argument.size() >= 3 && argument.compare(0, 2, "--") == 0) {
    size_t equals = argument.find('=');
    std::string name = argument.substr(2, equals == std::string::npos
                                              ? std::string::npos
                                              : equals - 2);
    for (const Option& option : kOptions) {
      if (name != option.longName)
        continue;
      if (equals != std::string::npos && !option.takesValue)
        return nullptr;
      if (equals != std::string::npos)
        *valueAt = equals + 1;
      return &option;
    }
    return nullptr;
  }
  if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-') {
    for (const Option& option : kOptions) {
      if (option.shortName != argument[1])
        continue;
      if (argument.size() > 2 && !option.takesValue)
        return nullptr;
      if (argument.size() > 2)
        *valueAt = 2;
      return &option;
    }
  }
  return nullptr;
}

std::string Spelling(const Option& option) {
  return std::string("--") + option.longName;
}

// The option as `argument` spells it, short or long, without its value.
std::string TypedSpelling(const Option& option, const std::string& argument) {
  if (argument.compare(0, 2, "--") == 0)
    return Spelling(option);
  return std::string("-") + option.shortName;
}

bool SetMode(Arguments* arguments, Mode mode, std::string* error) {
  const Mode now = arguments->mode;
  // --check with -o asks whether the output folder is current.
  const bool checkOutDir = (now == Mode::kCheck && mode == Mode::kOutDir) ||
                           (now == Mode::kOutDir && mode == Mode::kCheck) ||
                           (now == Mode::kCheckOutDir &&
                            (mode == Mode::kCheck || mode == Mode::kOutDir));
  if (checkOutDir) {
    arguments->mode = Mode::kCheckOutDir;
    return true;
  }
  if (now != Mode::kPair && now != mode) {
    *error = "-o, --in-place and --check are modes of their own: give one";
    return false;
  }
  arguments->mode = mode;
  return true;
}

// A log's file: --sarif FILE, --junit FILE.
bool SetLog(const Option& option, const PathString& value, PathString* log,
            std::string* error) {
  const std::string spelling = Spelling(option);
  if (value.empty()) {
    *error = spelling + " needs a file";
    return false;
  }
  // Standard output holds the messages, or the pipe form's script.
  if (value == PathString(1, '-')) {
    *error = spelling + " takes a file, not standard output; write " + spelling +
             " ./- for a file named -";
    return false;
  }
  *log = value;
  return true;
}

bool Apply(const Option& option, const PathString& value, Arguments* arguments,
           bool* suiteOption, std::string* error) {
  switch (option.name) {
    case Name::kOutDir:
      arguments->outDir = value;
      return SetMode(arguments, Mode::kOutDir, error);
    case Name::kInPlace:
      return SetMode(arguments, Mode::kInPlace, error);
    case Name::kCheck:
      return SetMode(arguments, Mode::kCheck, error);
    case Name::kJobs: {
      std::string text = ShownArgument(value);
      char* end = nullptr;
      long jobs = strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || jobs < 1 || jobs > 1024) {
        *error = "--jobs takes a number from 1 to 1024, not \"" + text + "\"";
        return false;
      }
      arguments->jobs = static_cast<int>(jobs);
      *suiteOption = true;
      return true;
    }
    case Name::kOrphans:
      arguments->orphans = true;
      return true;
    case Name::kPrune:
      arguments->prune = true;
      return true;
    case Name::kFailFast:
      arguments->failFast = true;
      *suiteOption = true;
      return true;
    case Name::kInclude:
      arguments->include.push_back(value);
      *suiteOption = true;
      return true;
    case Name::kExclude:
      arguments->exclude.push_back(value);
      *suiteOption = true;
      return true;
    case Name::kForceExclude:
      arguments->forceExclude = true;
      return true;
    case Name::kProgress: {
      std::string text = ShownArgument(value);
      if (text == "auto") {
        arguments->progress = ProgressShown::kAuto;
      } else if (text == "always") {
        arguments->progress = ProgressShown::kAlways;
      } else if (text == "never") {
        arguments->progress = ProgressShown::kNever;
      } else {
        *error = "--progress takes auto, always or never, not \"" + text + "\"";
        return false;
      }
      *suiteOption = true;
      return true;
    }
    case Name::kSarif:
      return SetLog(option, value, &arguments->sarif, error);
    case Name::kSarifRoot:
      if (value.empty()) {
        *error = "--sarif-root needs a folder";
        return false;
      }
      arguments->sarifRoot = value;
      return true;
    case Name::kSarifCategory:
      if (value.empty()) {
        *error = "--sarif-category needs a name";
        return false;
      }
      arguments->sarifCategory = ShownArgument(value);
      return true;
    case Name::kStdinFilename:
      if (value.empty()) {
        *error = "--stdin-filename needs a name";
        return false;
      }
      arguments->stdinName = value;
      return true;
    case Name::kJUnit:
      return SetLog(option, value, &arguments->junit, error);
    case Name::kQuiet:
      arguments->quiet = true;
      return true;
    case Name::kStrict:
      arguments->strict = true;
      return true;
    case Name::kEol: {
      std::string text = ShownArgument(value);
      for (const char* eol : {"lf", "crlf", "native"}) {
        if (text == eol)
          arguments->eol = eol;
      }
      if (arguments->eol == nullptr) {
        *error = "--eol takes lf, crlf or native, not \"" + text + "\"";
        return false;
      }
      return true;
    }
    case Name::kDiff:
      arguments->diff = true;
      return true;
    case Name::kHelp:
    case Name::kVersion:
      return true;
  }
  return true;
}

}  // namespace

std::string NearestOption(const std::string& word) {
  size_t start = word.find_first_not_of('-');
  std::string bare = word.substr(start == std::string::npos ? word.size() : start);
  size_t equals = bare.find('=');
  if (equals != std::string::npos)
    bare.resize(equals);
  const size_t limit = MaxSuggestionDistance(bare.size());
  std::string best;
  size_t bestDistance = limit + 1;
  bool tie = false;
  for (const Option& option : kOptions) {
    size_t distance = EditDistance(bare, option.longName);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = Spelling(option);
      tie = false;
    } else if (distance == bestDistance) {
      tie = true;
    }
  }
  return bestDistance <= limit && !tie ? best : std::string();
}

namespace {

// What a whole command line holds, before its rules are applied.
struct Line {
  std::vector<std::string> unknown;  // words that look like options
  bool help = false;
  bool version = false;
  bool suiteOption = false;  // an option that needs a suite's mode
  // The first value of each option of one value, as typed.
  std::map<Name, PathString> given;
  // An error does not end the reading: --help or --version later in the
  // line still wins over it, and a --sarif log over a file of the line is
  // still found.  The first error is the one told.
  std::string error;
};

Line ReadLine(int argc, const PathChar* const* argv, Arguments* arguments) {
  Line line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const PathString argument = argv[i];
    const std::string text = ShownArgument(argument);
    if (optionsEnded) {
      arguments->paths.push_back(argument);
      continue;
    }
    if (text == "--") {
      optionsEnded = true;
      arguments->anyOption = true;
      continue;
    }
    size_t valueAt;
    const Option* option = Recognise(text, &valueAt);
    if (option == nullptr) {
      if (text.size() > 1 && text[0] == '-')
        line.unknown.push_back(text);
      arguments->paths.push_back(argument);
      continue;
    }
    arguments->anyOption = true;
    PathString value;
    if (option->takesValue) {
      if (valueAt != std::string::npos) {
        // The value as the system gave it, past the option's spelling.
        value = valueAt == 2 ? argument.substr(2)
                             : argument.substr(argument.find(PathChar('=')) + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        // Only the last argument lacks a value: nothing is left to read.
        if (line.error.empty())
          line.error = Spelling(*option) + " needs a value";
        break;
      }
    }
    line.help = line.help || option->name == Name::kHelp;
    line.version = line.version || option->name == Name::kVersion;
    if (option->takesValue && !option->repeatable) {
      // The first value stands: a line that gives two is refused, not read
      // as whichever came last.
      auto first = line.given.emplace(option->name, value);
      if (!first.second && first.first->second != value) {
        if (line.error.empty())
          line.error = TypedSpelling(*option, text) + " given twice (" +
                       ShownArgument(first.first->second) + " and " + ShownArgument(value) + ")";
        continue;
      }
    }
    std::string optionError;
    if (!Apply(*option, value, arguments, &line.suiteOption, &optionError) &&
        line.error.empty())
      line.error = optionError;
  }
  return line;
}

// A lone "-": standard input as a PATH, standard output as -o's folder.
bool IsStream(const PathString& path) {
  return path.size() == 1 && path[0] == '-';
}

// What the modes allow of standard input and standard output.
std::string ErrorOfStreams(const Arguments& arguments) {
  bool standardInput = false;
  for (const PathString& path : arguments.paths)
    standardInput = standardInput || IsStream(path);
  const bool toStandardOutput = IsStream(arguments.outDir);
  if (arguments.mode == Mode::kCheckOutDir && toStandardOutput)
    return "--check -o - has nothing to compare: standard output is not read";
  if (toStandardOutput && arguments.paths.size() != 1)
    return "-o - takes one script, or - for standard input";
  if (toStandardOutput)
    return "";
  if (standardInput && arguments.mode == Mode::kInPlace)
    return "--in-place cannot replace standard input";
  if (standardInput && arguments.mode != Mode::kCheck)
    return "-o DIR cannot take -: standard input has no name to be written "
           "under; use -o -";
  return "";
}

// --orphans and --prune look at a whole output folder: only its own form
// has one.  That each PATH is a folder is the plan's to tell.
std::string ErrorOfOrphans(const Arguments& arguments) {
  if (arguments.orphans && arguments.mode != Mode::kCheckOutDir)
    return "--orphans needs --check -o DIR";
  if (arguments.prune &&
      (arguments.mode != Mode::kOutDir || IsStream(arguments.outDir)))
    return "--prune needs -o DIR";
  return "";
}

// The options that shape the log, and the name of standard input, need
// what they are about.
std::string ErrorOfLogOptions(const Arguments& arguments) {
  if (arguments.sarif.empty() && !arguments.sarifRoot.empty())
    return "--sarif-root needs --sarif FILE";
  if (arguments.sarif.empty() && !arguments.sarifCategory.empty())
    return "--sarif-category needs --sarif FILE";
  if (!arguments.sarifRoot.empty() &&
      !IdentityOfPath(arguments.sarifRoot.c_str(), Links::kFollow).isFolder)
    return "--sarif-root takes a folder, and " + ShownArgument(arguments.sarifRoot) +
           " is none";
  if (arguments.stdinName.empty())
    return "";
  bool standardInput = false;
  for (const PathString& path : arguments.paths)
    standardInput = standardInput || IsStream(path);
  if (!standardInput || arguments.mode == Mode::kPair)
    return "--stdin-filename names standard input, which is read as a PATH of - "
           "(--check - or -o - -)";
  return "";
}

// What --diff allows: a patch names files below the current folder, as
// git apply and patch take them.
std::string ErrorOfDiff(const Arguments& arguments) {
  if (arguments.mode != Mode::kCheck && arguments.mode != Mode::kCheckOutDir)
    return "--diff goes with --check: --check -o DIR --diff shows what -o DIR "
           "would change, --check --diff what --in-place would";
  std::vector<PathString> paths = arguments.paths;
  if (arguments.mode == Mode::kCheckOutDir)
    paths.insert(paths.begin(), arguments.outDir);
  const std::string folder = CurrentFolderShown();
  for (const PathString& path : paths) {
    if (IsStream(path))
      return "--diff cannot take -: standard input has no file for a patch to name";
    std::string below;
    if (folder.empty() || !PathBelow(ShownArgument(path), folder, &below))
      return "--diff takes folders and scripts below the current folder, as "
             "git apply and patch do, not " + ShownArgument(path);
  }
  return "";
}

// What is wrong with a line that was read whole, or empty.
std::string ErrorOf(const Line& line, const Arguments& arguments) {
  if (!line.error.empty())
    return line.error;
  if (!arguments.anyOption)
    return "";  // the two-argument form, whatever the arguments look like
  if (!line.unknown.empty()) {
    std::string nearest = NearestOption(line.unknown[0]);
    return "unknown option " + line.unknown[0] +
           (nearest.empty() ? "" : "; did you mean " + nearest + "?");
  }
  const std::string orphans = ErrorOfOrphans(arguments);
  if (!orphans.empty())
    return orphans;
  const std::string log = ErrorOfLogOptions(arguments);
  if (!log.empty())
    return log;
  if (arguments.mode == Mode::kPair) {
    if (line.suiteOption)
      return "-j, --fail-fast, --include, --exclude and --progress need a "
             "mode: -o DIR, --in-place or --check";
    if (arguments.forceExclude)
      return "--force-exclude needs a mode: -o DIR, --in-place or --check; "
             "two files take no patterns";
    if (arguments.diff)
      return ErrorOfDiff(arguments);
    // Two files take -q, --strict and --eol as they are; anything else is
    // a suite without a mode.
    if ((arguments.quiet || arguments.strict || arguments.eol != nullptr) &&
        arguments.paths.size() != 2)
      return std::string(arguments.quiet    ? "-q"
                         : arguments.strict ? "--strict"
                                            : "--eol") +
             " takes two files, or a mode: -o DIR, --in-place or --check";
    return "";
  }
  if (arguments.paths.empty())
    return "no script or folder to convert";
  if ((arguments.mode == Mode::kOutDir || arguments.mode == Mode::kCheckOutDir) &&
      arguments.outDir.empty())
    return "-o needs a folder";
  const std::string streams = ErrorOfStreams(arguments);
  if (!streams.empty() || !arguments.diff)
    return streams;
  return ErrorOfDiff(arguments);
}

}  // namespace

ParsedArguments ParseArguments(int argc, const PathChar* const* argv) {
  ParsedArguments parsed;
  Arguments& arguments = parsed.arguments;
  // The paths are kept whatever the line asks for, so that a log is never
  // written over one of its files.
  const Line line = ReadLine(argc, argv, &arguments);
  if (line.help)
    arguments.mode = Mode::kHelp;
  else if (line.version)
    arguments.mode = Mode::kVersion;
  else
    parsed.error = ErrorOf(line, arguments);
  if (parsed.error.empty() && arguments.mode == Mode::kOutDir &&
      IsStream(arguments.outDir))
    arguments.mode = Mode::kPipe;
  return parsed;
}

namespace {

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

// A replacement that waits holds three descriptors (its file, its
// folder's and the script's), beside the five of each script in flight.
// Those that wait are flushed together (suite/conversion.cc): on ext4,
// 1,000 scripts of 10 KiB at -j4 took 0.43 s waiting 31 each, 0.39 s 63,
// 0.36 s all at once; a few more than 32 gain little and hold more files.
size_t WaitingDepth(int jobs) {
#ifdef _WIN32
  (void)jobs;
  return 0;  // FlushFileBuffers has no start of a write-back to wait on
#else
  const size_t kMost = 32;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  if (limit.rlim_cur == RLIM_INFINITY)
    return kMost;
  const rlim_t used = 8 + 5 * static_cast<rlim_t>(jobs);
  if (limit.rlim_cur <= used)
    return 0;
  return std::min<size_t>(kMost, static_cast<size_t>((limit.rlim_cur - used) /
                                                     (3 * static_cast<rlim_t>(jobs))));
#endif
}

Output OutputOf(Mode mode) {
  switch (mode) {
    case Mode::kOutDir:
      return Output::kFolder;
    case Mode::kInPlace:
      return Output::kInPlace;
    case Mode::kCheck:
      return Output::kNothing;
    case Mode::kCheckOutDir:
      return Output::kCompare;
    case Mode::kPipe:
      return Output::kStandardOutput;
    case Mode::kPair:
    case Mode::kHelp:
    case Mode::kVersion:
      break;
  }
  return Output::kPath;
}

Settings SettingsOf(const Arguments& arguments, bool standardInputClosed) {
  const Mode mode = arguments.mode;
  const bool suite = mode == Mode::kOutDir || mode == Mode::kInPlace ||
                     mode == Mode::kCheck || mode == Mode::kCheckOutDir;
  Settings settings;
  settings.output = OutputOf(mode);
  settings.paths = arguments.paths;
  settings.outDir = arguments.outDir;
  settings.include = arguments.include;
  settings.exclude = arguments.exclude;
  settings.forceExclude = arguments.forceExclude;
  settings.sarif = arguments.sarif;
  settings.sarifRoot = arguments.sarifRoot;
  settings.sarifCategory = arguments.sarifCategory;
  settings.stdinName = arguments.stdinName;
  settings.junit = arguments.junit;

  settings.walks = suite;
  settings.check = mode == Mode::kCheck || mode == Mode::kCheckOutDir;
  settings.intoFolder = mode == Mode::kOutDir || mode == Mode::kCheckOutDir;
  settings.removeEmptyFolders = mode == Mode::kOutDir;
  settings.keepNewStyle = suite;
  settings.orphans = arguments.orphans;
  settings.prune = arguments.prune;

  settings.jobs = arguments.jobs;
  if (settings.jobs == 0) {
    unsigned cores = CountCores();
    settings.jobs = std::min(cores == 0 ? 1 : static_cast<int>(cores),
                             JobsForDescriptors());
  }
  // In place, a thread mostly waits for its files' flushes, which more
  // threads share: 1,000 scripts of 10 KiB at -j15 take 0.935 of -j4.
  settings.jobsFromScripts =
      suite && arguments.jobs == 0 && mode != Mode::kInPlace;
  settings.onCallingThread = !suite;
  settings.failFast = arguments.failFast;
  settings.waitingDepth =
      mode == Mode::kInPlace ? WaitingDepth(settings.jobs) : 0;

  settings.logging = !arguments.sarif.empty();
  settings.quiet = arguments.quiet;
  settings.strict = arguments.strict;
  settings.eolGiven = arguments.eol;
  if (arguments.eol != nullptr && strcmp(arguments.eol, "native") != 0)
    settings.crlf = strcmp(arguments.eol, "crlf") == 0;
  settings.progress = suite && arguments.progress != ProgressShown::kNever;
  settings.alwaysProgress = arguments.progress == ProgressShown::kAlways;
  settings.oldConverterTexts = mode == Mode::kPair;
  // With --diff, standard output is the diff alone.
  settings.textsToStandardError = mode == Mode::kPipe || arguments.diff;
  settings.diff = arguments.diff;
  if (arguments.diff)
    settings.currentFolder = CurrentFolderShown();
  settings.summary = suite;
  settings.outputChecked = suite                ? OutputChecked::kAlways
                           : mode == Mode::kPair ? OutputChecked::kAfterSuccess
                                                 : OutputChecked::kNever;
  settings.interruptsSaid = suite;
  settings.dashIsStandardInput = mode != Mode::kPair;
  settings.standardInputClosed = standardInputClosed;
  return settings;
}

}  // namespace

Command CommandOf(const ParsedArguments& parsed, bool standardInputClosed) {
  Command command;
  command.error = parsed.error;
  if (parsed.error.empty() && parsed.arguments.mode == Mode::kHelp)
    command.task = Task::kHelp;
  else if (parsed.error.empty() && parsed.arguments.mode == Mode::kVersion)
    command.task = Task::kVersion;
  command.settings = SettingsOf(parsed.arguments, standardInputClosed);
  return command;
}
