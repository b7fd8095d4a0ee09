/*
 * Matches a field against kRequestKinds in passes from strict to loose and returns at the first
 * that settles it, so a loose match can't override a strict one. Field and kind names go through
 * the same normalising before they are compared, which makes case and separators irrelevant
 * throughout.
 */
#include "translate/suggestion.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "translate/edit_distance.h"
#include "translate/request_kind.h"

namespace {


bool IsWordSeparator(char c) {
  return c == '_' || c == '-' || c == '.' || c == ' ';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Upper case, without separators.
std::string Normalise(const std::string& text) {
  std::string normal;
  for (char c : text) {
    if (!IsWordSeparator(c))
      normal += Upper(c);
  }
  return normal;
}

// The words between separators, upper-cased and sorted.
std::vector<std::string> SortedWords(const std::string& text) {
  // One empty word to begin with keeps back() valid. A separator opens a new word only after
  // letters, so leading or doubled separators add none, and an empty last word is popped below.
  std::vector<std::string> words(1);
  for (char c : text) {
    if (!IsWordSeparator(c))
      words.back() += Upper(c);
    else if (!words.back().empty())
      words.emplace_back();
  }
  if (words.back().empty())
    words.pop_back();
  std::sort(words.begin(), words.end());
  return words;
}

std::string Either(const std::vector<const char*>& kinds) {
  if (kinds.size() == 1)
    return kinds[0];
  if (kinds.size() == 2)
    return std::string(kinds[0]) + " or " + kinds[1];
  return std::string();
}

}  // namespace

std::string SuggestRequestKind(const char* field, size_t length) {
  const std::string text(field, length);
  if (text.find('/') != std::string::npos)
    return std::string();
  const std::string normal = Normalise(text);
  if (normal.empty())
    return std::string();
  for (const RequestKind& request : kRequestKinds) {
    const char* kind = request.name;
    if (normal == Normalise(kind))
      return kind;
  }
  const std::vector<std::string> words = SortedWords(text);
  // Sorting makes GET_SSL equal to SSL_GET, although no letter stands in the same place.
  for (const RequestKind& request : kRequestKinds) {
    const char* kind = request.name;
    if (words == SortedWords(kind))
      return kind;
  }
  const size_t limit = MaxSuggestionDistance(normal.size());
  // Kinds at exactly limit + 1 are gathered too, hence the second check of best below.
  // SSLKEEPALIVE is three edits from both GETKEEPALIVE and SSLGETKEEPALIVE, so both are named.
  size_t best = limit + 1;
  std::vector<const char*> nearest;
  for (const RequestKind& request : kRequestKinds) {
    const char* kind = request.name;
    size_t distance = EditDistance(normal, Normalise(kind));
    if (distance < best) {
      best = distance;
      nearest.assign(1, kind);
    } else if (distance == best) {
      nearest.push_back(kind);
    }
  }
  if (best <= limit)
    return Either(nearest);
  // SSLGETKEEP starts one kind and is answered; SSLG starts two and gets nothing.
  if (normal.size() >= 4) {
    std::vector<const char*> extended;
    for (const RequestKind& request : kRequestKinds) {
      const char* kind = request.name;
      if (Normalise(kind).compare(0, normal.size(), normal) == 0)
        extended.push_back(kind);
    }
    if (extended.size() == 1)
      return extended[0];
  }
  return std::string();
}
