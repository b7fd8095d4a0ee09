#include "suite/plan.h"


#include <algorithm>

namespace {

// The number of the folder that script `index` goes to, and its name.
uint32_t FolderNumberOf(const Plan& plan, uint32_t index) {
  const ScriptEntry& entry = plan.scripts.entries[index];
  return entry.folder == kWholeScript ? plan.destinations.ofWhole[entry.name]
                                      : plan.destinations.ofFolder[entry.folder];
}

// Script `index` against the destination of folder number `folder` and
// name `name`: below 0, 0 or above it.
int CompareDestination(const Plan& plan, uint32_t index, uint32_t folder,
                       PathStringView name) {
  const uint32_t own = FolderNumberOf(plan, index);
  if (own != folder)
    return own < folder ? -1 : 1;
  return CompareNames(BelowPartsAt(plan.scripts, index).name, name);
}

struct DestinationOrder {
  const Plan* plan;
  bool operator()(uint32_t a, uint32_t b) const {
    const int order = CompareDestination(*plan, a, FolderNumberOf(*plan, b),
                                         BelowPartsAt(plan->scripts, b).name);
    return order != 0 ? order < 0 : a < b;
  }
};

bool SameDestination(const Plan& plan, uint32_t a, uint32_t b) {
  return CompareDestination(plan, a, FolderNumberOf(plan, b),
                            BelowPartsAt(plan.scripts, b).name) == 0;
}

// The number of a folder below the output folder, added when new.
uint32_t NumberFolder(Destinations* destinations, PathStringView folder) {
  const auto added = destinations->folders.emplace(
      PathString(folder), static_cast<uint32_t>(destinations->folders.size()));
  return added.first->second;
}

// The script whose destination is `below`, or null.
const uint32_t* FindDestination(const Plan& plan, const PathString& below) {
  const size_t at = below.rfind(kPathSeparator);
  const PathString folder = at == PathString::npos ? PathString() : below.substr(0, at);
  const PathStringView name = at == PathString::npos
                                  ? PathStringView(below)
                                  : PathStringView(below).substr(at + 1);
  const auto number = plan.destinations.folders.find(folder);
  if (number == plan.destinations.folders.end())
    return nullptr;
  const std::vector<uint32_t>& sorted = plan.destinations.sorted;
  auto found = std::lower_bound(sorted.begin(), sorted.end(), name,
                                [&](uint32_t index, PathStringView key) {
                                  return CompareDestination(plan, index,
                                                            number->second, key) < 0;
                                });
  if (found == sorted.end() ||
      CompareDestination(plan, *found, number->second, name) != 0)
    return nullptr;
  return &*found;
}

// Two scripts of one destination: of all such pairs, the one whose later
// script comes first, with the first script of that destination.
std::string ErrorOfSharedDestination(const Plan& plan) {
  const std::vector<uint32_t>& sorted = plan.destinations.sorted;
  size_t found = sorted.size();
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (!SameDestination(plan, sorted[i - 1], sorted[i]))
      continue;
    if (found == sorted.size() || sorted[i] < sorted[found])
      found = i;
    while (i + 1 < sorted.size() && SameDestination(plan, sorted[i], sorted[i + 1]))
      ++i;
  }
  if (found == sorted.size())
    return std::string();
  const ScriptNames first = NamesOf(plan, sorted[found - 1]);
  const ScriptNames second = NamesOf(plan, sorted[found]);
  return first.in + " and " + second.in + " would both be written to " +
         second.out;
}

// The shortest of the folders on the way to `below` that is the
// destination of a script, or null.
const uint32_t* FileOnTheWay(const Plan& plan, const PathString& below) {
  for (size_t at = below.find(kPathSeparator); at != PathString::npos;
       at = below.find(kPathSeparator, at + 1)) {
    const uint32_t* file = FindDestination(plan, below.substr(0, at));
    if (file != nullptr)
      return file;
  }
  return nullptr;
}

// A destination where another needs a folder: a.txt and a.txt/x.txt.
// Looked for by folder, each once; what is said, of the first of those
// that need a folder in the order of whole paths (CompareNames), by
// script.
std::string ErrorOfFileForFolder(const Plan& plan) {
  bool any = false;
  for (const auto& folder : plan.destinations.folders) {
    if (!folder.first.empty() &&
        (FindDestination(plan, folder.first) != nullptr ||
         FileOnTheWay(plan, folder.first) != nullptr))
      any = true;
  }
  if (!any)
    return std::string();
  size_t first = ScriptCount(plan.scripts);
  PathString firstBelow;
  const uint32_t* file = nullptr;
  for (size_t i = 0; i < ScriptCount(plan.scripts); ++i) {
    const PathString below = BelowAt(plan.scripts, i);
    const uint32_t* found = FileOnTheWay(plan, below);
    if (found == nullptr)
      continue;
    if (first == ScriptCount(plan.scripts) || CompareNames(below, firstBelow) < 0) {
      first = i;
      firstBelow = below;
      file = found;
    }
  }
  const ScriptNames names = NamesOf(plan, *file);
  return names.in + " would be written to " + names.out + ", where " +
         NamesOf(plan, first).in + " needs a folder";
}

// Numbers each folder that the scripts go to and sorts the scripts by
// destination.
void SortByDestination(Plan* plan) {
  Destinations& destinations = plan->destinations;
  const ScriptTable& table = plan->scripts;
  for (const ScriptFolder& folder : table.folders)
    destinations.ofFolder.push_back(NumberFolder(&destinations, folder.within));
  for (size_t i = 0; i < ScriptCount(table); ++i) {
    const ScriptEntry& entry = table.entries[i];
    if (entry.folder == kWholeScript)
      destinations.ofWhole.push_back(
          NumberFolder(&destinations, BelowPartsAt(table, i).folder));
  }
  destinations.sorted.resize(ScriptCount(table));
  for (size_t i = 0; i < destinations.sorted.size(); ++i)
    destinations.sorted[i] = static_cast<uint32_t>(i);
  std::sort(destinations.sorted.begin(), destinations.sorted.end(),
            DestinationOrder{plan});
}

}  // namespace

ScriptNames NamesOf(const Plan& plan, size_t index) {
  if (plan.oneScript)
    return plan.oneNames;
  ScriptNames names;
  names.standardInput = IsStandardInputAt(plan.scripts, index);
  names.in = names.standardInput ? plan.standardInputName
                                 : DisplayPath(PathAt(plan.scripts, index).c_str());
  names.out = plan.intoFolder ? DisplayPath(PathWrittenOf(plan, index).c_str())
                              : names.in;
  return names;
}

PathString DestinationOf(const Plan& plan, size_t index) {
  if (plan.oneScript)
    return plan.oneDestination;
  return plan.intoFolder ? BelowAt(plan.scripts, index) : PathString();
}

PathString PathWrittenOf(const Plan& plan, size_t index) {
  if (plan.oneScript || !plan.intoFolder)
    return PathString();
  return JoinPath(plan.outFolder, BelowAt(plan.scripts, index));
}

bool IsDestination(const Plan& plan, const PathString& below) {
  return FindDestination(plan, below) != nullptr;
}

std::string PlaceScripts(const PathString* outDir, Plan* plan) {
  const size_t count = ScriptCount(plan->scripts);
  plan->inputs.clear();
  plan->destinations = Destinations();
  plan->intoFolder = outDir != nullptr;
  plan->outFolder = outDir != nullptr ? *outDir : PathString();
  plan->inputs.reserve(count);
  for (size_t i = 0; i < count; ++i)
    plan->inputs.push_back(IdentityAt(plan->scripts, i));
  SortFiles(&plan->inputs);
  if (outDir == nullptr)
    return std::string();
  SortByDestination(plan);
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
  AddWhole(&plan->scripts, script);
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
