// What the walk is on every platform: the glob rules, each file once, and
// the frame of CollectScripts.  How a folder is walked, and what a path
// named is, is each platform's half: walk-linux.cc, walk-win32.cc.

#include "files/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "files/walk_internal.h"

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

// A pattern's "\\" is a folder separator too on Windows, where paths are
// written with it.  Once one pattern matched, those that never did yet are
// still tried: one said to have matched nothing must not have.
bool Matches(const std::vector<PathString>& patterns, std::vector<char>* matched,
             const PathString& name, const PathString& below) {
  bool any = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (any && (*matched)[i])
      continue;
    const PathString pattern = WithSlashes(patterns[i]);
    if (MatchGlob(pattern, HoldsSlash(pattern) ? WithSlashes(below) : name)) {
      (*matched)[i] = 1;
      any = true;
    }
  }
  return any;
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
PathString BelowFolderNamed(const PathString& pattern,
                            const std::vector<PathString>& folders) {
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

void NoteUnmatched(const std::vector<PathString>& patterns,
                   const std::vector<char>& matched, bool exclude,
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
    if (!said)
      unmatched->push_back(
          UnmatchedPattern{exclude, pattern, BelowFolderNamed(pattern, folders)});
  }
}

}  // namespace

bool Excluded(Walk* walk, const PathString& name, const PathString& below) {
  return Matches(walk->rules->exclude, &walk->excluded, name, below);
}

bool Included(Walk* walk, const PathString& name, const PathString& below) {
  return Matches(walk->include, &walk->included, name, below);
}

bool Skipped(const Walk& walk, const FileIdentity& identity) {
  for (const FileIdentity& skipped : walk.rules->skipped) {
    if (SameFile(skipped, identity))
      return true;
  }
  return false;
}

// Takes a file once; answers whether it was new.
bool Take(Walk* walk, Script script) {
  ++walk->matched;
  const FileIdentity& identity = script.identity;
  if (identity.present &&
      !walk->seen.insert(std::make_pair(identity.volume, identity.index)).second)
    return false;
  walk->scripts->push_back(std::move(script));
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

bool CollectScripts(const std::vector<PathString>& paths, const WalkRules& rules,
                    std::vector<Script>* scripts, std::vector<WalkFault>* faults,
                    std::string* error, std::vector<UnmatchedPattern>* unmatched) {
  Walk walk;
  walk.rules = &rules;
  walk.scripts = scripts;
  walk.faults = faults;
  walk.matched = 0;
  walk.include = rules.include;
  if (walk.include.empty()) {
    const PathChar kScripts[] = {'*', '.', 't', 'x', 't', 0};
    walk.include.push_back(kScripts);
  }
  walk.included.assign(walk.include.size(), 0);
  walk.excluded.assign(rules.exclude.size(), 0);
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
      scripts->push_back(script);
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
      if (!identity.present) {
        *error = DisplayPath(path.shown.c_str()) + ": " +
                 strerror(identity.error != 0 ? identity.error : ENOENT);
        return false;
      }
      const size_t from = scripts->size();
      if (!identity.isFolder) {
        Take(&walk, NamedScript(path, identity));
        NoteTops(scripts, from, nullptr, nullptr);
        continue;
      }
      size_t matched = walk.matched;
      size_t folderFaults = faults->size();
      folders.push_back(path.shown);
      WalkNamedFolder(&walk, path);
      NoteTops(scripts, from, &path.system, &identity);
      // A fault, even an entry skipped with a warning, was said about the
      // folder: "no script in the folder" would contradict it.
      if (walk.matched == matched && faults->size() == folderFaults) {
        *error = DisplayPath(path.shown.c_str()) + ": no script in the folder";
        return false;
      }
    }
  }
  if (unmatched != nullptr) {
    if (!rules.include.empty())
      NoteUnmatched(rules.include, walk.included, false, folders, unmatched);
    NoteUnmatched(rules.exclude, walk.excluded, true, folders, unmatched);
  }
  return true;
}
