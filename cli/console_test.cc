/*
 * Checks the rules for colour and for the progress line without needing a terminal: the functions
 * under test take what they look at as arguments, so tables of rows can feed them widths,
 * variables and byte counts. The tests share no state, and a failing row names itself or prints
 * its inputs, since the expectations sit in loops.
 */
#include "cli/console.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// A null noColour or term stands for an unset variable. An empty noColour counts as unset, and a
// null term does not rule colour out.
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

// A terminal's width wins over COLUMNS: 120 with "40" gives 119. A width of 1 leaves 0, which is a
// real limit, while COLUMNS of 0, or with a character that is no digit, gives no limit. The long
// run of nines is held at 1000000 as it is read, so the answer is 999999 and nothing overflows.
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

TEST(ProgressLineTest, KeepsTheCounterTheBytesAndTheEndOfThePath) {
  const std::string kEllipsis = "\xE2\x80\xA6";
  const std::string kLong = "scripts/nightly/checkout/step3.txt";
  const int64_t kMiB = 1024 * 1024;
  const AwaitedBytes kLarge = {61000000, 120000000, 310000000, 480000000};
  // 36 columns: 10 for the counter with its space, 25 for the bytes and 1 for the last space. The
  // widths 45, 37 and 36 below are chosen around it.
  const std::string kLargeBytes = "[215/600] 61/120 MB, run 310/480 MB ";
  struct Row {
    const char* name;
    std::string path;
    size_t width;
    std::string line;
    // A small regular file's, unless said.
    AwaitedBytes bytes = {0, 1000, 5000, 90000};
  };
  // At 37 the counter and the ellipsis take 11 columns, which leaves 26 for
  // nightly/checkout/step3.txt. With kLarge at 36, the full head and the ellipsis need 37, so the
  // run's bytes go: the shorter head and the ellipsis take 21 and leave 15 of the path. At 20 that
  // head is too wide as well, and the counter leaves 9, just step3.txt.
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
      {"a script of 8 MiB shows no bytes", "a/b.txt", 79, "[215/600] a/b.txt",
       {kMiB, 8 * kMiB, kMiB, 8 * kMiB}},
      {"no regular file shows no bytes", "a/b.txt", 79, "[215/600] a/b.txt",
       {20 * kMiB, -1, 0, 0}},
      {"one byte more shows them", "a/b.txt", 79,
       "[215/600] 0/8 MB, run 0/8 MB a/b.txt", {0, 8 * kMiB + 1, 0, 8 * kMiB + 1}},
      {"MB below a GB", "a/big.txt", 79, kLargeBytes + "a/big.txt", kLarge},
      {"GB from one GB, to hundredths", "a/big.txt", 79,
       "[215/600] 999/999 MB, run 1.00/1.00 GB a/big.txt",
       {999999999, 999999999, 1009999999, 1000000000}},
      {"GB with a hundredth below ten", "a/big.txt", 79,
       "[215/600] 1.05/12.34 GB, run 1.05/12.34 GB a/big.txt",
       {1059999999, 12345678901, 1059999999, 12345678901}},
      {"a file that grew shows as done", "a/big.txt", 79,
       "[215/600] 120/120 MB, run 480/480 MB a/big.txt",
       {130000000, 120000000, 490000000, 480000000}},
      {"exactly the width with the bytes", "a/big.txt", 45,
       kLargeBytes + "a/big.txt", kLarge},
      {"the bytes whole, the path cut", kLong, 46,
       kLargeBytes + kEllipsis + "step3.txt", kLarge},
      {"the bytes and the ellipsis alone", kLong, 37, kLargeBytes + kEllipsis,
       kLarge},
      {"the run's bytes go first", kLong, 36,
       "[215/600] 61/120 MB " + kEllipsis + "ckout/step3.txt", kLarge},
      {"then the script's", kLong, 20, "[215/600] " + kEllipsis + "step3.txt",
       kLarge},
      {"then the counter is cut", kLong, 4, "[215", kLarge},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.line, ProgressText(215, 600, row.path, row.bytes, row.width))
        << row.name;
  }
}

}  // namespace
