#include "suite/plan.h"


#include <algorithm>

namespace {

const PathString& BelowOf(const Plan& plan, uint32_t index) {
  return plan.scripts[index].below;
}

// The order of destinations, in which two names of one file are equal
// (files/path.h: NTFS's rule on Windows, so Ä.txt and ä.txt collide), and
// of scripts of one destination, their input order.
struct DestinationOrder {
  const Plan* plan;
  bool operator()(uint32_t a, uint32_t b) const {
    const int order = CompareNames(BelowOf(*plan, a), BelowOf(*plan, b));
    return order != 0 ? order < 0 : a < b;
  }
};

// Where `below` is, or would be, among the destinations of `plan`.
std::vector<uint32_t>::const_iterator FindDestination(const Plan& plan,
                                                      const PathString& below) {
  return std::lower_bound(plan.byDestination.begin(), plan.byDestination.end(),
                          below, [&](uint32_t index, const PathString& name) {
                            return CompareNames(BelowOf(plan, index), name) < 0;
                          });
}

// Two scripts of one destination: of all such pairs, the one whose later
// script comes first, with the first script of that destination.
std::string ErrorOfSharedDestination(const Plan& plan) {
  const std::vector<uint32_t>& sorted = plan.byDestination;
  size_t found = sorted.size();
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (!SameName(BelowOf(plan, sorted[i - 1]), BelowOf(plan, sorted[i])))
      continue;
    if (found == sorted.size() || sorted[i] < sorted[found])
      found = i;
    while (i + 1 < sorted.size() &&
           SameName(BelowOf(plan, sorted[i]), BelowOf(plan, sorted[i + 1])))
      ++i;
  }
  if (found == sorted.size())
    return std::string();
  const ScriptNames first = NamesOf(plan, sorted[found - 1]);
  const ScriptNames second = NamesOf(plan, sorted[found]);
  return first.in + " and " + second.in + " would both be written to " +
         second.out;
}

// A destination where another needs a folder: a.txt and a.txt/x.txt.
std::string ErrorOfFileForFolder(const Plan& plan) {
  for (const uint32_t index : plan.byDestination) {
    const PathString& key = BelowOf(plan, index);
    for (size_t at = key.find(kPathSeparator); at != PathString::npos;
         at = key.find(kPathSeparator, at + 1)) {
      const PathString folder = key.substr(0, at);
      auto file = FindDestination(plan, folder);
      if (file == plan.byDestination.end() || !SameName(BelowOf(plan, *file), folder))
        continue;
      const ScriptNames names = NamesOf(plan, *file);
      return names.in + " would be written to " + names.out + ", where " +
             NamesOf(plan, index).in + " needs a folder";
    }
  }
  return std::string();
}

}  // namespace

ScriptNames NamesOf(const Plan& plan, size_t index) {
  if (plan.oneScript)
    return plan.oneNames;
  const Script& script = plan.scripts[index];
  ScriptNames names;
  names.in = script.standardInput ? plan.standardInputName
                                  : DisplayPath(script.path.c_str());
  names.standardInput = script.standardInput;
  names.out = plan.intoFolder ? DisplayPath(PathWrittenOf(plan, index).c_str())
                              : names.in;
  return names;
}

PathString DestinationOf(const Plan& plan, size_t index) {
  if (plan.oneScript)
    return plan.oneDestination;
  return plan.intoFolder ? plan.scripts[index].below : PathString();
}

PathString PathWrittenOf(const Plan& plan, size_t index) {
  if (plan.oneScript || !plan.intoFolder)
    return PathString();
  return JoinPath(plan.outFolder, plan.scripts[index].below);
}

bool IsDestination(const Plan& plan, const PathString& below) {
  auto found = FindDestination(plan, below);
  return found != plan.byDestination.end() && SameName(BelowOf(plan, *found), below);
}

std::string PlaceScripts(const PathString* outDir, Plan* plan) {
  const size_t count = plan->scripts.size();
  plan->inputs.clear();
  plan->byDestination.clear();
  plan->intoFolder = outDir != nullptr;
  plan->outFolder = outDir != nullptr ? *outDir : PathString();
  for (size_t i = 0; i < count; ++i)
    plan->inputs.push_back(plan->scripts[i].identity);
  if (outDir == nullptr)
    return std::string();
  plan->byDestination.resize(count);
  for (size_t i = 0; i < count; ++i)
    plan->byDestination[i] = static_cast<uint32_t>(i);
  std::sort(plan->byDestination.begin(), plan->byDestination.end(),
            DestinationOrder{plan});
  const std::string shared = ErrorOfSharedDestination(*plan);
  return shared.empty() ? ErrorOfFileForFolder(*plan) : shared;
}

namespace {

// A folder given to the pipe form is a command line that cannot run, found
// before anything is opened for writing: its scripts have no one standard
// output to go to.
std::string ErrorOfPipe(const PathString& path) {
  if (path == PathString(1, '-') ||
      !IdentityOfPath(path.c_str(), Links::kFollow).isFolder)
    return std::string();
  return DisplayPath(path.c_str()) + ": -o - takes one script, not a folder";
}

// The one script of the two-argument form, or of the pipe form.
std::string PlanOneScript(const Settings& settings, Plan* plan) {
  const std::vector<PathString>& paths = settings.paths;
  plan->namesOfRun = paths;
  const bool pair = settings.output == Output::kPath;
  if (pair && paths.size() != 2) {
    plan->failure = "quelt: expected 2 arguments (input file, output file), got " +
                    std::to_string(paths.size()) + "\n";
    return std::string();
  }
  if (!pair) {
    const std::string error = ErrorOfPipe(paths[0]);
    if (!error.empty())
      return error;
  }
  Script script = Script();
  script.path = paths[0];
  script.standardInput =
      settings.dashIsStandardInput && paths[0] == PathString(1, '-');
  ScriptNames names;
  names.in = script.standardInput ? plan->standardInputName
                                  : DisplayPath(script.path.c_str());
  names.standardInput = script.standardInput;
  plan->oneScript = true;
  if (pair) {
    plan->oneDestination = paths[1];
    names.out = DisplayPath(paths[1].c_str());
    names.samePath = paths[0] == paths[1];
  } else {
    names.out = kStandardOutputName;
    names.standardOutput = true;
  }
  plan->scripts.push_back(script);
  plan->oneNames = names;
  return std::string();
}

// A file named maps to one destination of the folder, and leaves every
// other one without a script: --orphans would name them all, --prune
// remove them.  So does a folder that the patterns leave out: its
// destinations are those of no script of the run, but they are not
// orphans.
std::string ErrorOfOrphanPaths(const Settings& settings, const WalkRules& rules) {
  if (!settings.orphans && !settings.prune)
    return std::string();
  const std::string option = settings.prune ? "--prune" : "--orphans";
  for (const PathString& path : settings.paths) {
    const FileIdentity identity = IdentityOfPath(path.c_str(), Links::kFollow);
    if (!identity.isFolder)
      return DisplayPath(path.c_str()) + ": " + option +
             " takes folders only; with a file named, every other file in " +
             DisplayPath(settings.outDir.c_str()) + " would have no script";
    if (rules.pathsNamedToo && NamedLeftOut(rules, path, identity))
      return DisplayPath(path.c_str()) + ": " + option +
             " cannot tell the orphans of a folder that --force-exclude leaves "
             "out: its files in " + DisplayPath(settings.outDir.c_str()) +
             " would have no script";
  }
  return std::string();
}

}  // namespace

std::string MakePlan(const Settings& settings, Plan* plan) {
  if (!settings.stdinName.empty())
    plan->standardInputName = DisplayPath(settings.stdinName.c_str());
  if (!settings.walks)
    return PlanOneScript(settings, plan);
  WalkRules rules;
  rules.include = settings.include;
  rules.exclude = settings.exclude;
  rules.pathsNamedToo = settings.forceExclude;
  const std::string notFolder = ErrorOfOrphanPaths(settings, rules);
  if (!notFolder.empty())
    return notFolder;
  rules.skipped.push_back(IdentityOfStandardOutput());
  rules.skipped.push_back(IdentityOfStandardError());
  const bool intoFolder = settings.intoFolder;
  if (intoFolder) {
    FileIdentity& outDir = plan->outDir;
    outDir = IdentityOfPath(settings.outDir.c_str(), Links::kFollow);
    if (outDir.present && !outDir.isFolder)
      return DisplayPath(settings.outDir.c_str()) +
             ": the output folder is not a folder";
    for (const PathString& path : settings.paths) {
      if (outDir.present &&
          SameFile(IdentityOfPath(path.c_str(), Links::kFollow), outDir))
        return DisplayPath(settings.outDir.c_str()) +
               ": the output folder is an input folder";
    }
    if (outDir.present)
      rules.skipped.push_back(outDir);
  }
  std::string error;
  if (!CollectScripts(settings.paths, rules, &plan->scripts, &plan->faults,
                      &error, &plan->unmatched))
    return error;
  return PlaceScripts(intoFolder ? &settings.outDir : nullptr, plan);
}
