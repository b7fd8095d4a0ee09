/*
 * Sorts a copy of one list of made-up identities and puts the same questions to both lookups, the
 * plain scan over the unsorted list serving as reference.
 */
#include "files/identity.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

FileIdentity File(uint64_t volume, uint64_t index, bool present = true) {
  FileIdentity file = UnknownIdentity();
  file.volume = volume;
  file.index = index;
  file.present = present;
  return file;
}

// The sorted lookup answers as the one that asks each file in turn.
TEST(IdentityTest, SortedLookupFindsWhatALinearOneFinds) {
  // Out of order, with (2, 7) twice and (3, 0) both present and not, so sorting meets ties.
  const std::vector<FileIdentity> files = {
      File(2, 7), File(1, 9), File(1, 3), File(3, 0, false), File(3, 0),
      File(1, 5, false), File(2, 7)};
  std::vector<FileIdentity> sorted = files;
  SortFiles(&sorted);
  struct Case {
    const char* name;
    FileIdentity asked;
  };
  const Case cases[] = {
      {"the first", File(1, 3)},
      {"the last", File(2, 7)},
      {"one of two under the same numbers, the other not there", File(3, 0)},
      {"only a file not there has its numbers", File(1, 5)},
      {"another volume's file of the same index", File(9, 3)},
      {"between two", File(1, 4)},
      {"before every one", File(0, 0)},
      {"asked as not there", File(1, 3, false)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsOneOf(c.asked, files), IsOneOfSorted(c.asked, sorted)) << c.name;
  // The loop proves only that the lookups agree, even if both were wrong; these fix the answers:
  // an absent twin does not hide (3, 0), and (1, 5), only ever absent, is not found.
  EXPECT_TRUE(IsOneOfSorted(File(3, 0), sorted));
  EXPECT_FALSE(IsOneOfSorted(File(1, 5), sorted));
  EXPECT_FALSE(IsOneOfSorted(File(1, 3), {}));
}

}  // namespace
