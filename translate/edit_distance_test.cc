/*
 * Runs a table of word pairs through EditDistance in both directions, then checks
 * MaxSuggestionDistance on short and longer lengths.
 */
#include "translate/edit_distance.h"

#include <gtest/gtest.h>

namespace {

struct DistanceCase {
  const char* a;
  const char* b;
  size_t distance;
};

// From "ca" to "abc", a swap and then a "b" put between would cost 2, but a swapped pair is not
// edited again.
const DistanceCase kDistances[] = {
    // Nothing to do, and everything.
    {"", "", 0},
    {"check", "check", 0},
    {"", "abc", 3},
    {"abc", "", 3},
    // One of each edit.
    {"chek", "check", 1},
    {"checkk", "check", 1},
    {"chuck", "check", 1},
    {"chekc", "check", 1},  // neighbours swapped
    // Transpositions are not applied twice to one place.
    {"ca", "abc", 3},
    {"inplace", "in-place", 1},
    {"GTE", "GET", 1},
    {"SSLKEEPALIVE", "GETKEEPALIVE", 3},
};

TEST(EditDistanceTest, CountsTheFewestEdits) {
  for (const DistanceCase& c : kDistances) {
    EXPECT_EQ(c.distance, EditDistance(c.a, c.b)) << c.a << " to " << c.b;
    // Reversed arguments turn insertions into deletions, so the count must stay equal.
    EXPECT_EQ(c.distance, EditDistance(c.b, c.a)) << c.b << " to " << c.a;
  }
}

TEST(EditDistanceTest, AllowsAnEditForEveryThreeCharacters) {
  // max(1, 3) / 3 = 1; without the minimum, 1 / 3 would allow no edit.
  EXPECT_EQ(1u, MaxSuggestionDistance(1));
  EXPECT_EQ(1u, MaxSuggestionDistance(5));
  EXPECT_EQ(2u, MaxSuggestionDistance(6));
  EXPECT_EQ(4u, MaxSuggestionDistance(12));
}

}  // namespace
