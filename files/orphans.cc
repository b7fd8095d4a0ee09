// What tells an orphan on every platform: its head, its name, and that no
// script of the run maps to it.  How a folder is walked and a file opened,
// judged and removed is each platform's half: orphans-linux.cc,
// orphans-win32.cc.

#include "files/orphans.h"

#include "files/orphans_internal.h"
#include "translate/new_style.h"

bool BeginsWithQueltsHeader(const char* head, size_t size) {
  // Not `whole`: a file cut inside the header is not known to be quelt's.
  return LooksWrittenByQuelt(head, size, false);
}

PathString WithinOf(const PathString& below) {
  const size_t at = below.rfind(kPathSeparator);
  return at == PathString::npos ? PathString() : below.substr(0, at);
}

PathString LeafOf(const PathString& below) {
  const size_t at = below.rfind(kPathSeparator);
  return at == PathString::npos ? below : below.substr(at + 1);
}

bool WalksInto(OrphanSearch* search, const PathString& name,
               const PathString& below, const FileIdentity& identity) {
  return name[0] != '.' && !Excluded(&search->walk, name, below, identity);
}

bool MayBeOrphan(OrphanSearch* search, const PathString& name,
                 const PathString& below, const FileIdentity& identity) {
  if (name[0] == '.' || Excluded(&search->walk, name, below, identity) ||
      !Included(&search->walk, name, below))
    return false;
  if (search->kept.count(std::make_pair(identity.volume, identity.index)) != 0 ||
      (identity.present &&
       search->scripts->isScript(search->scripts->context, identity)))
    return false;
  return !search->scripts->mapsTo(search->scripts->context, below);
}

void FindOrphans(const PathString& outDir, const OrphanRules& rules,
                 std::vector<PathString>* orphans, std::vector<WalkFault>* faults) {
  OrphanSearch search;
  PrepareWalk(*rules.walk, &search.walk);
  search.scripts = rules.scripts;
  for (const FileIdentity& kept : rules.walk->skipped) {
    if (kept.present)
      search.kept.insert(std::make_pair(kept.volume, kept.index));
  }
  search.orphans = orphans;
  search.faults = faults;
  search.contents = rules.contents;
  search.planned = rules.planned;
  WalkForOrphans(outDir, &search);
}
