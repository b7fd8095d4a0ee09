#include "suite/plan.h"

#include <map>

namespace {

// The order of destinations, in which two names of one file are equal.  On
// Windows it is NTFS's: each UTF-16 unit upcased through the system's
// table, as CompareStringOrdinal ignoring case does, so Ä.txt and ä.txt
// collide (towlower folds only ASCII there).  A comparison rather than a
// key made by LCMapStringEx's uppercase, which also folds surrogate pairs
// (wine's does) where NTFS does not, and would refuse a run that can be
// written.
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
  plan->outputs.clear();
  plan->inputs.clear();
  for (size_t i = 0; i < count; ++i) {
    const Script& script = plan->scripts[i];
    plan->inputs.push_back(script.identity);
    ScriptNames names;
    names.in = script.standardInput ? kStandardInputName
                                    : DisplayPath(script.path.c_str());
    if (outDir == nullptr) {
      names.out = names.in;
      plan->names.push_back(names);
      continue;
    }
    PathString out = *outDir;
    if (out.empty() || (out.back() != '/' && out.back() != kPathSeparator))
      out += kPathSeparator;
    out += script.below;
    plan->outputs.push_back(out);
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

std::string MakePlan(const Arguments& arguments, Plan* plan) {
  WalkRules rules;
  rules.include = arguments.include;
  rules.exclude = arguments.exclude;
  rules.skipped.push_back(IdentityOfStandardOutput());
  rules.skipped.push_back(IdentityOfStandardError());
  const bool intoFolder = arguments.mode == Mode::kOutDir ||
                          arguments.mode == Mode::kCheckOutDir;
  if (intoFolder) {
    FileIdentity& outDir = plan->outDir;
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
  if (!CollectScripts(arguments.paths, rules, &plan->scripts, &plan->faults,
                      &error, &plan->unmatched))
    return error;
  return PlaceScripts(intoFolder ? &arguments.outDir : nullptr, plan);
}
