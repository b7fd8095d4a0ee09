#include "cli/console.h"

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

}  // namespace
