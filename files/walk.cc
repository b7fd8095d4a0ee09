// What the walk is on every platform: the glob rules, each file once, and
// the frame of CollectScripts.  How a folder is walked, and what a path
// named is, is each platform's half: walk-linux.cc, walk-win32.cc.

#include "files/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/walk_internal.h"
#include "translate/edit_distance.h"

namespace {

// Names match without letter case on every platform, so that a suite has
// the same scripts wherever it is converted, as Windows has always taken
// them.  ASCII letters only: folding beyond them takes tables that each
// system has its own of.
PathChar Fold(PathChar c) {
  if (c >= 'A' && c <= 'Z')
    return static_cast<PathChar>(c - 'A' + 'a');
  return c;
}

// One element of a pattern: a run of stars, a "?", a closed set, or a
// character (an unclosed "[" among them).
struct GlobToken {
  enum Kind { kStar, kAny, kSet, kChar } kind;
  size_t begin;  // a set's members, between its "[" (and "!") and its "]"
  size_t end;
  bool negated;
  PathChar c;
};

std::vector<GlobToken> ParseGlob(const PathString& pattern) {
  std::vector<GlobToken> tokens;
  const size_t size = pattern.size();
  for (size_t at = 0; at < size; ++at) {
    const PathChar c = pattern[at];
    if (c == '*') {
      if (tokens.empty() || tokens.back().kind != GlobToken::kStar)
        tokens.push_back(GlobToken{GlobToken::kStar, 0, 0, false, c});
      continue;
    }
    if (c == '?') {
      tokens.push_back(GlobToken{GlobToken::kAny, 0, 0, false, c});
      continue;
    }
    if (c == '[') {
      size_t member = at + 1;
      const bool negated =
          member < size && (pattern[member] == '!' || pattern[member] == '^');
      if (negated)
        ++member;
      // A "]" right after the "[" is a member of the set.
      size_t close = member;
      while (close < size && (pattern[close] != ']' || close == member)) {
        if (close + 2 < size && pattern[close + 1] == '-' &&
            pattern[close + 2] != ']')
          close += 3;
        else
          ++close;
      }
      if (close < size) {
        tokens.push_back(GlobToken{GlobToken::kSet, member, close, negated, c});
        at = close;
        continue;
      }
      // No closing "]": the "[" is a character of its own.
    }
    tokens.push_back(GlobToken{GlobToken::kChar, 0, 0, false, c});
  }
  return tokens;
}

bool InSet(const PathString& pattern, const GlobToken& set, PathChar c) {
  const PathChar folded = Fold(c);
  for (size_t at = set.begin; at < set.end;) {
    // The parse kept each range whole before the closing "]".
    if (at + 2 < set.end && pattern[at + 1] == '-') {
      if (Fold(pattern[at]) <= folded && folded <= Fold(pattern[at + 2]))
        return true;
      at += 3;
    } else {
      if (Fold(pattern[at]) == folded)
        return true;
      ++at;
    }
  }
  return false;
}

bool TokenTakes(const PathString& pattern, const GlobToken& token, PathChar c) {
  switch (token.kind) {
    case GlobToken::kAny:
      return c != '/';
    case GlobToken::kSet:
      return InSet(pattern, token, c) != token.negated;
    case GlobToken::kChar:
      return Fold(token.c) == Fold(c);
    case GlobToken::kStar:
      break;
  }
  return false;
}

// A star may match nothing: to be before it is to be after it too.
void FollowStars(const std::vector<GlobToken>& tokens, std::vector<char>* states) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if ((*states)[i] && tokens[i].kind == GlobToken::kStar)
      (*states)[i + 1] = 1;
  }
}

bool HoldsSlash(const PathString& pattern) {
  return pattern.find(PathChar('/')) != PathString::npos;
}

// `below` with "/" between its parts, as the patterns have them.
PathString WithSlashes(PathString below) {
  std::replace(below.begin(), below.end(), kPathSeparator, PathChar('/'));
  return below;
}

// What follows the leading "./" of `pattern` (each of them, and the
// separators after them): the folder named is where a pattern starts, so
// `./a/*.txt` is `a/*.txt`.
size_t AfterCurrentFolder(const PathString& pattern) {
  size_t at = 0;
  while (at + 1 < pattern.size() && pattern[at] == '.' &&
         IsSeparator(pattern[at + 1])) {
    at += 2;
    while (at < pattern.size() && IsSeparator(pattern[at]))
      ++at;
  }
  return at;
}

// A trailing "/" is a folder's, as a shell completes it: `checkout/` is
// the folder checkout and all below it, never a file of that name.  A
// pattern that is nothing but "./" or "/" is the folder named itself: it
// matches every entry below it (`--include ./` takes every file, whatever
// its name; `--exclude ./` leaves everything out).  A "/" inside is kept
// as it was: the pattern is matched against the path below the folder
// named.
Pattern CompilePattern(const PathString& given) {
  const size_t start = AfterCurrentFolder(given);
  PathString text = WithSlashes(given.substr(start));
  bool folders = false;
  while (!text.empty() && text.back() == '/') {
    text.pop_back();
    folders = true;
  }
  const bool everything = text.empty() && (folders || start > 0);
  return Pattern{text, HoldsSlash(text), folders, everything};
}

std::vector<Pattern> CompilePatterns(const std::vector<PathString>& given) {
  std::vector<Pattern> patterns;
  for (const PathString& pattern : given)
    patterns.push_back(CompilePattern(pattern));
  return patterns;
}

// Whether `pattern` names the entry itself (not a folder above it).
bool NamesEntry(const Pattern& pattern, const PathString& name,
                const PathString& below, bool folder) {
  if (pattern.everything)
    return true;
  if (pattern.folders && !folder)
    return false;
  return MatchGlob(pattern.text, pattern.onPath ? WithSlashes(below) : name);
}

// Whether `pattern`, which ends with a "/", names one of the folders from
// the folder named down to `within` (a file's folder below it).
bool NamesFolderAbove(const Pattern& pattern, const PathString& within) {
  if (pattern.everything)
    return true;
  const PathString path = WithSlashes(within);
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(PathChar('/'), start);
    if (end == PathString::npos)
      end = path.size();
    if (MatchGlob(pattern.text, pattern.onPath ? path.substr(0, end)
                                               : path.substr(start, end - start)))
      return true;
    start = end + 1;
  }
  return false;
}

// A file's folder below the folder named: `below` but its name.
PathString FolderOfBelow(const PathString& below) {
  const size_t separator = below.rfind(kPathSeparator);
  return separator == PathString::npos ? PathString() : below.substr(0, separator);
}

// Once one pattern matched, those that never did yet are still tried: one
// said to have matched nothing must not have.
bool ExcludedBy(Walk* walk, const PathString& name, const PathString& below,
                bool folder) {
  bool any = false;
  for (size_t i = 0; i < walk->exclude.size(); ++i) {
    if (any && walk->excluded[i])
      continue;
    if (NamesEntry(walk->exclude[i], name, below, folder)) {
      walk->excluded[i] = 1;
      any = true;
    }
  }
  return any;
}

bool IncludedBy(Walk* walk, const PathString& name, const PathString& below) {
  const PathString within = FolderOfBelow(below);
  if (within != walk->folderTried || walk->folderIncluded.empty()) {
    walk->folderTried = within;
    walk->folderIncluded.assign(walk->include.size(), 0);
    for (size_t i = 0; i < walk->include.size(); ++i) {
      const Pattern& pattern = walk->include[i];
      walk->folderIncluded[i] = pattern.folders && NamesFolderAbove(pattern, within);
    }
  }
  bool any = false;
  for (size_t i = 0; i < walk->include.size(); ++i) {
    if (any && walk->included[i])
      continue;
    const Pattern& pattern = walk->include[i];
    if (pattern.folders ? walk->folderIncluded[i] != 0
                        : NamesEntry(pattern, name, below, false)) {
      walk->included[i] = 1;
      any = true;
    }
  }
  return any;
}

// A name or a pattern as a suggestion compares it: ASCII letters folded,
// as the patterns match, in UTF-8 on every platform, so that a suggestion
// is the same wherever it is made.
std::string Compared(const PathString& text) {
  PathString folded = text;
  for (PathChar& c : folded)
    c = Fold(c);
  return DisplayPath(folded.c_str());
}

// One edit for each three characters of the pattern, none under three.
std::vector<Nearest> StartNearest(const std::vector<Pattern>& patterns) {
  std::vector<Nearest> nearest;
  for (const Pattern& pattern : patterns) {
    Nearest near = Nearest();
    near.compared = Compared(pattern.text);
    const size_t length = near.compared.size();
    near.limit = pattern.everything || length < 3 ? 0 : MaxSuggestionDistance(length);
    near.distance = near.limit + 1;
    nearest.push_back(near);
  }
  return nearest;
}

// Whether `a` comes before `b` in a walk of one folder: name by name, each
// in the order of its UTF-8 bytes.  A folder's listing is not its walk's
// order: the POSIX half tries a folder's names before those below them.
bool WalkedBefore(const PathString& a, const PathString& b) {
  std::string first = DisplayPath(a.c_str());
  std::string second = DisplayPath(b.c_str());
  // Below every byte of a name: a folder's names come before its
  // neighbours with a longer name (a/z before a.b).
  std::replace(first.begin(), first.end(), static_cast<char>(kPathSeparator), '\0');
  std::replace(second.begin(), second.end(), static_cast<char>(kPathSeparator), '\0');
  return first < second;
}

// No more than the edits from `a` to `b`, in time linear in their lengths,
// where the distance takes their product: each edit adds at most one
// character that `b` has more of, and takes away at most one that `a`
// has more of (a transposition neither).
size_t FewestEdits(const std::string& a, const std::string& b) {
  int counts[256] = {};
  for (const char c : a)
    ++counts[static_cast<unsigned char>(c)];
  for (const char c : b)
    --counts[static_cast<unsigned char>(c)];
  size_t more = 0;
  size_t fewer = 0;
  for (const std::string* text : {&a, &b}) {
    for (const char c : *text) {
      int& count = counts[static_cast<unsigned char>(c)];
      if (count > 0)
        more += static_cast<size_t>(count);
      else
        fewer += static_cast<size_t>(-count);
      count = 0;
    }
  }
  return std::max(more, fewer);
}

// A pattern's "*", "?" or "[" in a name would not match the name itself.
bool SpellsItself(const PathString& name) {
  return name.find_first_of(PathString{'*', '?', '['}) == PathString::npos;
}

// Offers the entry `name` at `below` to each pattern of `patterns` that
// matched nothing so far, as what the user may have meant.  A folder is
// offered to a --include as itself with a "/" after it, which takes what
// is below it; to a pattern that ends with a "/" only a folder is.  What
// the pattern matches already is no suggestion.  Only names whose length
// and characters allow them to be near the pattern are compared at all.
void Offer(const Walk& walk, const std::vector<Pattern>& patterns,
           const std::vector<char>& matched, bool include,
           std::vector<Nearest>* nearest, const PathString& name,
           const PathString& below, bool folder) {
  // Each entry folded once, however many patterns it is offered to.
  std::string compared[2];
  bool folded[2] = {false, false};
  for (size_t i = 0; i < patterns.size(); ++i) {
    Nearest& near = (*nearest)[i];
    const Pattern& pattern = patterns[i];
    if (matched[i] || near.limit == 0 || (pattern.folders && !folder))
      continue;
    const PathString& seen = pattern.onPath ? below : name;
    if (!SpellsItself(seen))
      continue;
    const size_t which = pattern.onPath ? 1 : 0;
    if (!folded[which]) {
      compared[which] = Compared(seen);
      folded[which] = true;
    }
    const std::string& text = compared[which];
    const size_t within = std::min(near.distance, near.limit);
    const size_t longer = std::max(text.size(), near.compared.size());
    const size_t shorter = std::min(text.size(), near.compared.size());
    if (longer - shorter > within || FewestEdits(near.compared, text) > within)
      continue;
    const bool withSlash = folder && (include || pattern.folders);
    if (withSlash == pattern.folders && MatchGlob(pattern.text, WithSlashes(seen)))
      continue;
    const size_t distance = near.distance == 0 ? (text == near.compared ? 0 : 1)
                                               : EditDistance(near.compared, text);
    const bool tie = distance == near.distance && distance <= near.limit &&
                     walk.top == near.top && WalkedBefore(below, near.below);
    if (distance < near.distance || tie) {
      near.distance = distance;
      near.seen = seen;
      near.folder = withSlash;
      near.top = walk.top;
      near.below = below;
    }
  }
}

// Without letter case, as a pattern matches a name: not whether the two
// are one file's names (SameName), but whether a pattern spells a name.
bool EqualAsPatterns(const PathString& a, const PathString& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i]))
      return false;
  }
  return true;
}

// The rest of `pattern` after its first component, when it has a rest and
// that component is the name of one of `folders`: the folder named is
// above what a pattern with a "/" is matched against, so a user who wrote
// it in meant the rest.
PathString BelowFolderNamed(const PathString& given,
                            const std::vector<PathString>& folders) {
  const PathString pattern = given.substr(AfterCurrentFolder(given));
  size_t end = 0;
  while (end < pattern.size() && !IsSeparator(pattern[end]))
    ++end;
  size_t rest = end;
  while (rest < pattern.size() && IsSeparator(pattern[rest]))
    ++rest;
  if (end == pattern.size() || rest == pattern.size())
    return PathString();
  const PathString first = pattern.substr(0, end);
  for (const PathString& folder : folders) {
    if (EqualAsPatterns(first, LastComponent(folder)))
      return pattern.substr(rest);
  }
  return PathString();
}

// The suggestion for a pattern, as a pattern: none that only says again
// what the reading below the folder named says.
PathString Suggestion(const Nearest* near, const PathString& below) {
  if (near == nullptr || near->distance > near->limit)
    return PathString();
  PathString suggested = near->seen;
  if (near->folder)
    suggested += kPathSeparator;
  if (EqualAsPatterns(WithSlashes(suggested), WithSlashes(below)))
    return PathString();
  return suggested;
}

void NoteUnmatched(const std::vector<PathString>& patterns,
                   const std::vector<char>& matched,
                   const std::vector<Nearest>& nearest, bool exclude,
                   const std::vector<PathString>& folders,
                   std::vector<UnmatchedPattern>* unmatched) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (matched[i])
      continue;
    const PathString& pattern = patterns[i];
    const bool said = std::any_of(
        unmatched->begin(), unmatched->end(), [&](const UnmatchedPattern& other) {
          return other.exclude == exclude && other.pattern == pattern;
        });
    if (said)
      continue;
    const PathString below = BelowFolderNamed(pattern, folders);
    const Nearest* near = nearest.empty() ? nullptr : &nearest[i];
    unmatched->push_back(
        UnmatchedPattern{exclude, pattern, below, Suggestion(near, below)});
  }
}

// Why a folder named gave no script, after "no script in the folder":
// the --include patterns that took none of the `tried` files it holds,
// and, for one that matched nothing yet, the name nearest to it.  Empty
// where they are not what left it empty.
std::string LeftEmptyBy(const Walk& walk, size_t tried,
                        const std::vector<PathString>& folders) {
  const std::vector<PathString>& include = walk.rules->include;
  if (include.empty() || tried == 0)
    return std::string();
  std::vector<PathString> once;
  for (const PathString& pattern : include) {
    if (std::find(once.begin(), once.end(), pattern) == once.end())
      once.push_back(pattern);
  }
  std::string said = ": ";
  for (size_t i = 0; i < once.size(); ++i) {
    if (i > 0)
      said += i + 1 == once.size() ? " and " : ", ";
    said += "--include " + DisplayPath(once[i].c_str());
  }
  said += tried == 1 ? " did not take its one file"
                     : " took none of its " + std::to_string(tried) + " files";
  if (once.size() == 1 && !walk.included[0] && !walk.includeNearest.empty()) {
    const PathString nearest = Suggestion(&walk.includeNearest[0],
                                          BelowFolderNamed(include[0], folders));
    if (!nearest.empty())
      said += "; did you mean " + DisplayPath(nearest.c_str()) + "?";
  }
  return said;
}

// A path named, as the patterns see it: its names as typed, and for each
// of them the path up to it, from the root it starts at ("/", "C:/" on
// Windows) with "/" between names.  "." names no entry, only the way to
// one, and goes, as a pattern's leading "./" does.
struct NamedPath {
  std::vector<PathString> names;
  std::vector<PathString> leading;
  bool folder;  // the last name is a folder's
};

NamedPath PartsOfNamed(const PathString& path, bool folder) {
  NamedPath named;
  named.folder = folder;
  const size_t size = path.size();
  size_t at = size >= 2 && EndsWithDrive(path, 2) ? 2 : 0;
  PathString upTo = path.substr(0, at);
  if (at < size && IsSeparator(path[at]))
    upTo += PathChar('/');
  for (;;) {
    while (at < size && IsSeparator(path[at]))
      ++at;
    size_t end = at;
    while (end < size && !IsSeparator(path[end]))
      ++end;
    if (end == at)
      break;
    const PathString name = path.substr(at, end - at);
    at = end;
    if (name.size() == 1 && name[0] == '.')
      continue;
    if (!named.names.empty())
      upTo += PathChar('/');
    upTo += name;
    named.names.push_back(name);
    named.leading.push_back(upTo);
  }
  return named;
}

bool IsParent(const PathString& name) {
  return name.size() == 2 && name[0] == '.' && name[1] == '.';
}

// Whether `pattern` names the path named or a folder on its way.  ".."
// is where a path goes, not a name it has: `.*` leaves out no ../a.txt.
bool NamesNamedPath(const Pattern& pattern, const NamedPath& path) {
  if (pattern.everything)
    return true;
  const size_t count = path.names.size();
  for (size_t i = 0; i < count; ++i) {
    if (pattern.folders && i + 1 == count && !path.folder)
      continue;
    if (pattern.onPath ? MatchGlob(pattern.text, path.leading[i])
                       : !IsParent(path.names[i]) &&
                             MatchGlob(pattern.text, path.names[i]))
      return true;
  }
  return false;
}

// Whether an --include pattern takes the file named, as a walk takes a
// file: by its name or its whole path, or, ending with a "/", by a folder
// on its way.
bool TakesNamedFile(const Pattern& pattern, const NamedPath& path) {
  if (pattern.folders || pattern.everything)
    return NamesNamedPath(pattern, path);
  if (path.names.empty())
    return false;
  return MatchGlob(pattern.text,
                   pattern.onPath ? path.leading.back() : path.names.back());
}

// Each pattern that names the path is marked as matched, as ExcludedBy
// marks them.
bool AnyNamesPath(const std::vector<Pattern>& patterns, bool include,
                  const NamedPath& path, std::vector<char>* matched) {
  bool any = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (any && (*matched)[i])
      continue;
    if (include ? TakesNamedFile(patterns[i], path)
                : NamesNamedPath(patterns[i], path)) {
      (*matched)[i] = 1;
      any = true;
    }
  }
  return any;
}

// A folder named is walked whatever --include says: it holds the files.
// A path that is not there is not a file to take or leave by its name:
// it is an error, unless an --exclude leaves it out.
bool LeftOutNamed(Walk* walk, const PathString& path, const FileIdentity& identity) {
  const NamedPath named = PartsOfNamed(path, identity.isFolder);
  if (AnyNamesPath(walk->exclude, false, named, &walk->excluded))
    return true;
  if (identity.isFolder || !identity.present)
    return false;
  return !AnyNamesPath(walk->include, true, named, &walk->included);
}

}  // namespace

bool NamedLeftOut(const WalkRules& rules, const PathString& path,
                  const FileIdentity& identity) {
  Walk walk;
  PrepareWalk(rules, &walk);
  return LeftOutNamed(&walk, path, identity);
}

bool Excluded(Walk* walk, const PathString& name, const PathString& below,
              const FileIdentity& identity) {
  const bool folder = identity.isFolder;
  const bool out = ExcludedBy(walk, name, below, folder);
  if (!walk->excludeNearest.empty())
    Offer(*walk, walk->exclude, walk->excluded, false, &walk->excludeNearest, name,
          below, folder);
  if (!out && folder && !walk->includeNearest.empty() && !Skipped(*walk, identity))
    Offer(*walk, walk->include, walk->included, true, &walk->includeNearest, name,
          below, true);
  return out;
}

bool Included(Walk* walk, const PathString& name, const PathString& below) {
  ++walk->tried;
  const bool in = IncludedBy(walk, name, below);
  if (in)
    ++walk->taken;
  if (!walk->includeNearest.empty())
    Offer(*walk, walk->include, walk->included, true, &walk->includeNearest, name,
          below, false);
  return in;
}

bool Skipped(const Walk& walk, const FileIdentity& identity) {
  for (const FileIdentity& skipped : walk.rules->skipped) {
    if (SameFile(skipped, identity))
      return true;
  }
  return false;
}

namespace {

const uint32_t kNoScript = UINT32_MAX;

size_t SlotOf(uint64_t volume, uint64_t index, size_t slots) {
  uint64_t hash = (volume * 0x9E3779B97F4A7C15ull) ^ index;
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  return static_cast<size_t>(hash & (slots - 1));
}

// Where the script of `volume` and `index` is in `seen`, or the empty
// slot where it would go.
size_t FindSeen(const ScriptsSeen& seen, const ScriptTable& table, uint64_t volume,
                uint64_t index) {
  const size_t mask = seen.slots.size() - 1;
  for (size_t at = SlotOf(volume, index, seen.slots.size());; at = (at + 1) & mask) {
    const uint32_t script = seen.slots[at];
    if (script == kNoScript)
      return at;
    const ScriptEntry& entry = table.entries[script];
    if (entry.volume == volume && entry.index == index)
      return at;
  }
}

void GrowSeen(ScriptsSeen* seen, const ScriptTable& table) {
  std::vector<uint32_t> old(std::max<size_t>(64, seen->slots.size() * 2), kNoScript);
  old.swap(seen->slots);
  for (const uint32_t script : old) {
    if (script == kNoScript)
      continue;
    const ScriptEntry& entry = table.entries[script];
    seen->slots[FindSeen(*seen, table, entry.volume, entry.index)] = script;
  }
}

// Whether the file of `identity` is new to the walk, which takes it next.
bool FirstSeen(Walk* walk, const FileIdentity& identity) {
  if (!identity.present)
    return true;
  ScriptsSeen& seen = walk->seen;
  if ((seen.count + 1) * 2 > seen.slots.size())
    GrowSeen(&seen, *walk->scripts);
  const size_t at = FindSeen(seen, *walk->scripts, identity.volume, identity.index);
  if (seen.slots[at] != kNoScript)
    return false;
  seen.slots[at] = static_cast<uint32_t>(ScriptCount(*walk->scripts));
  ++seen.count;
  return true;
}

}  // namespace

bool Take(Walk* walk, Script script) {
  ++walk->matched;
  if (!FirstSeen(walk, script.identity))
    return false;
  AddWhole(walk->scripts, std::move(script));
  return true;
}

bool TakeFound(Walk* walk, uint32_t folder, const PathString& name,
               const FileIdentity& identity) {
  ++walk->matched;
  if (!FirstSeen(walk, identity))
    return false;
  AddFound(walk->scripts, folder, name, identity);
  return true;
}

void RecordWalkFault(Walk* walk, const PathString& path, int error, bool skipped) {
  walk->faults->push_back(WalkFault{path, error, skipped});
}

// The states of the pattern that the text read so far can be in, one
// character at a time: O(text × pattern), where trying each split at each
// star took exponential time (`*a*a*a*a*b` against 244 characters, 12 s).
// Remembering only the last star would not do: a set may match the "/"
// that stops a star (`*[!x]*` matches "a/").
bool MatchGlob(const PathString& pattern, const PathString& text) {
  const std::vector<GlobToken> tokens = ParseGlob(pattern);
  const size_t count = tokens.size();
  std::vector<char> states(count + 1, 0);
  std::vector<char> next(count + 1, 0);
  states[0] = 1;
  FollowStars(tokens, &states);
  for (const PathChar c : text) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
      if (!states[i])
        continue;
      const GlobToken& token = tokens[i];
      if (token.kind == GlobToken::kStar) {
        if (c != '/') {
          next[i] = 1;
          any = true;
        }
      } else if (TokenTakes(pattern, token, c)) {
        next[i + 1] = 1;
        any = true;
      }
    }
    if (!any)
      return false;
    FollowStars(tokens, &next);
    states.swap(next);
  }
  return states[count] != 0;
}

void PrepareWalk(const WalkRules& rules, Walk* walk) {
  walk->rules = &rules;
  walk->scripts = nullptr;
  walk->faults = nullptr;
  walk->top = 0;
  walk->matched = 0;
  walk->tried = 0;
  walk->taken = 0;
  walk->include = CompilePatterns(rules.include);
  if (walk->include.empty()) {
    const PathChar kScripts[] = {'*', '.', 't', 'x', 't', 0};
    walk->include.push_back(CompilePattern(kScripts));
  }
  walk->exclude = CompilePatterns(rules.exclude);
  walk->included.assign(walk->include.size(), 0);
  walk->excluded.assign(walk->exclude.size(), 0);
}

bool CollectScripts(const std::vector<PathString>& paths, const WalkRules& rules,
                    std::vector<Script>* scripts, std::vector<WalkFault>* faults,
                    std::string* error, std::vector<UnmatchedPattern>* unmatched) {
  ScriptTable table;
  const bool collected = CollectScripts(paths, rules, &table, faults, error, unmatched);
  *scripts = ScriptsOf(table);
  return collected;
}

bool CollectScripts(const std::vector<PathString>& paths, const WalkRules& rules,
                    ScriptTable* scripts, std::vector<WalkFault>* faults,
                    std::string* error, std::vector<UnmatchedPattern>* unmatched) {
  Walk walk;
  PrepareWalk(rules, &walk);
  walk.scripts = scripts;
  walk.faults = faults;
  // What the suggestions keep is one name or path for each pattern given,
  // and nothing at all without one.
  if (unmatched != nullptr) {
    if (!rules.include.empty())
      walk.includeNearest = StartNearest(walk.include);
    walk.excludeNearest = StartNearest(walk.exclude);
  }
  std::vector<PathString> folders;  // as named, for the unmatched patterns
  for (const PathString& given : paths) {
    if (given.size() == 1 && given[0] == '-') {
      // Standard input, read as it comes: there is nothing to walk.
      Script script;
      script.path = given;
      script.below = given;
      script.identity = FileIdentity();
      script.walked = false;
      script.standardInput = true;
      AddWhole(scripts, script);
      continue;
    }
    std::vector<Named> named = Expand(given);
    if (named.empty()) {
      *error = DisplayPath(given.c_str()) +
               ": no file matches; wildcards work in the last part of a path only";
      return false;
    }
    for (const Named& path : named) {
      FileIdentity identity = IdentityOfPath(path.system.c_str(), Links::kFollow);
      if (rules.pathsNamedToo && LeftOutNamed(&walk, path.shown, identity))
        continue;
      if (!identity.present) {
        *error = DisplayPath(path.shown.c_str()) + ": " +
                 strerror(identity.error != 0 ? identity.error : ENOENT);
        return false;
      }
      const size_t from = ScriptCount(*scripts);
      const size_t foldersFrom = scripts->folders.size();
      if (!identity.isFolder) {
        Take(&walk, NamedScript(path, identity));
        NoteTops(scripts, from, foldersFrom, nullptr, nullptr);
        continue;
      }
      const size_t matched = walk.matched;
      const size_t folderFaults = faults->size();
      const size_t tried = walk.tried;
      const size_t taken = walk.taken;
      folders.push_back(path.shown);
      ++walk.top;
      WalkNamedFolder(&walk, path);
      NoteTops(scripts, from, foldersFrom, &path.system, &identity);
      // A fault, even an entry skipped with a warning, was said about the
      // folder: "no script in the folder" would contradict it.
      if (walk.matched == matched && faults->size() == folderFaults) {
        *error = DisplayPath(path.shown.c_str()) + ": no script in the folder" +
                 (walk.taken == taken
                      ? LeftEmptyBy(walk, walk.tried - tried, folders)
                      : std::string());
        return false;
      }
    }
  }
  // Patterns that sift files named one by one (a hook's) match nothing in
  // most runs: only a walk makes it worth a word.
  const bool sifted = rules.pathsNamedToo && folders.empty();
  if (unmatched != nullptr && !sifted) {
    if (!rules.include.empty())
      NoteUnmatched(rules.include, walk.included, walk.includeNearest, false,
                    folders, unmatched);
    NoteUnmatched(rules.exclude, walk.excluded, walk.excludeNearest, true, folders,
                  unmatched);
  }
  return true;
}
