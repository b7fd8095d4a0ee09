/*
 * Computes edit distances with only three table rows in memory, and separately sets the edit limit
 * for suggestions.
 */
#include "translate/edit_distance.h"

#include <algorithm>
#include <vector>

size_t EditDistance(const std::string& a, const std::string& b) {
  // Three rows of the table: the one before the previous is what a
  // transposition looks back to.
  const size_t width = b.size() + 1;
  std::vector<size_t> twoBack(width), previous(width), current(width);
  for (size_t j = 0; j < width; ++j)
    previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j < width; ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                             previous[j - 1] + cost});
      // For "ca" to "ac" this lowers the last cell from 2 to twoBack[0] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], twoBack[j - 2] + 1);
    }
    // Previous must move to twoBack before current replaces it.
    twoBack.swap(previous);
    previous.swap(current);
  }
  // The last swap put the final row here; for an empty a it is still row zero.
  return previous[b.size()];
}

size_t MaxSuggestionDistance(size_t length) {
  return std::max<size_t>(length, 3) / 3;
}
