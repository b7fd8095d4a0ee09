#include "cli/console.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ColourWantedTest, OnlyOnATerminalThatShowsIt) {
  struct Row {
    bool terminal;
    const char* noColour;
    const char* term;
    bool wanted;
  };
  const Row rows[] = {
      {true, nullptr, "xterm-256color", true},
      {true, "", nullptr, true},
      {false, nullptr, "xterm", false},
      {true, "1", "xterm", false},
      {true, nullptr, "dumb", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.wanted, ColourWanted(row.terminal, row.noColour, row.term))
        << row.terminal << " " << (row.noColour ? row.noColour : "(unset)")
        << " " << (row.term ? row.term : "(unset)");
  }
}

TEST(ProgressWidthTest, TheTerminalsOrOutsideOneColumnsOrNoLimit) {
  const size_t kNoLimit = std::numeric_limits<size_t>::max();
  struct Row {
    size_t terminal;
    const char* columns;
    size_t width;
  };
  const Row rows[] = {
      {80, nullptr, 79},
      {120, "40", 119},
      {1, nullptr, 0},
      {0, "40", 39},
      {0, "1", 0},
      {0, nullptr, kNoLimit},
      {0, "", kNoLimit},
      {0, "0", kNoLimit},
      {0, "-40", kNoLimit},
      {0, "+40", kNoLimit},
      {0, "40x", kNoLimit},
      {0, " 40", kNoLimit},
      {0, "99999999999999999999999", 999999},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.width, ProgressWidth(row.terminal, row.columns))
        << row.terminal << " " << (row.columns ? row.columns : "(unset)");
  }
}

TEST(ProgressLineTest, KeepsTheCounterAndTheEndOfThePath) {
  const std::string kEllipsis = "\xE2\x80\xA6";
  const std::string kLong = "scripts/nightly/checkout/step3.txt";
  struct Row {
    const char* name;
    std::string path;
    size_t width;
    std::string line;
  };
  const Row rows[] = {
      {"fits", "a/b.txt", 79, "[215/600] a/b.txt"},
      {"exactly the width", "a/b.txt", 17, "[215/600] a/b.txt"},
      {"no limit", kLong, std::numeric_limits<size_t>::max(),
       "[215/600] " + kLong},
      {"end of the path", kLong, 37,
       "[215/600] " + kEllipsis + "nightly/checkout/step3.txt"},
      {"one column short", "a/b.txt", 16, "[215/600] " + kEllipsis + "b.txt"},
      {"a wide character left out whole",
       "a/\xE6\x97\xA5\xE6\x9C\xAC", 14,
       "[215/600] " + kEllipsis + "\xE6\x9C\xAC"},
      {"cut after it is shown", "a/\x1B.txt", 19,
       "[215/600] " + kEllipsis + "\\x1B.txt"},
      {"the counter and the ellipsis alone", kLong, 11,
       "[215/600] " + kEllipsis},
      {"narrower than the counter", kLong, 4, "[215"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.line, ProgressText(215, 600, row.path, row.width)) << row.name;
}

}  // namespace
