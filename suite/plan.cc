#include "suite/plan.h"

#include <map>

namespace {

// The order of destinations, in which two names of one file are equal
// (files/path.h: NTFS's rule on Windows, so Ä.txt and ä.txt collide).
struct DestinationOrder {
  bool operator()(const PathString& a, const PathString& b) const {
    return CompareNames(a, b) < 0;
  }
};

}  // namespace

std::string PlaceScripts(const PathString* outDir, Plan* plan) {
  const size_t count = plan->scripts.size();
  std::map<PathString, size_t, DestinationOrder> destinations;
  plan->names.clear();
  plan->destinations.clear();
  plan->inputs.clear();
  for (size_t i = 0; i < count; ++i) {
    const Script& script = plan->scripts[i];
    plan->inputs.push_back(script.identity);
    ScriptNames names;
    names.in = script.standardInput ? plan->standardInputName
                                    : DisplayPath(script.path.c_str());
    names.standardInput = script.standardInput;
    if (outDir == nullptr) {
      names.out = names.in;
      plan->names.push_back(names);
      plan->destinations.emplace_back();
      continue;
    }
    const PathString out = JoinPath(*outDir, script.below);
    plan->destinations.push_back(script.below);
    plan->namesOfRun.push_back(out);
    names.out = DisplayPath(out.c_str());
    plan->names.push_back(names);
    auto taken = destinations.emplace(script.below, i);
    if (!taken.second) {
      return plan->names[taken.first->second].in + " and " + names.in +
             " would both be written to " + names.out;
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
      const ScriptNames& names = plan->names[file->second];
      return names.in + " would be written to " + names.out + ", where " +
             plan->names[destination.second].in + " needs a folder";
    }
  }
  return std::string();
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
  if (pair) {
    plan->destinations.push_back(paths[1]);
    names.out = DisplayPath(paths[1].c_str());
    names.samePath = paths[0] == paths[1];
  } else {
    plan->destinations.emplace_back();
    names.out = kStandardOutputName;
    names.standardOutput = true;
  }
  plan->scripts.push_back(script);
  plan->names.push_back(names);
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
