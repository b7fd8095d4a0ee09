// How far one word is from another, for "did you mean" suggestions.

#ifndef QUELT_TRANSLATE_EDIT_DISTANCE_H_
#define QUELT_TRANSLATE_EDIT_DISTANCE_H_

#include <cstddef>
#include <string>

// The Damerau-Levenshtein distance (optimal string alignment): insertions,
// deletions, substitutions and transpositions of neighbours, each costing
// 1.  Bytes are compared as they are.
size_t EditDistance(const std::string& a, const std::string& b);

// The furthest a suggestion may be from a word of `length` characters:
// max(length, 3) / 3, so one edit for a short word.
size_t MaxSuggestionDistance(size_t length);

#endif  // QUELT_TRANSLATE_EDIT_DISTANCE_H_
