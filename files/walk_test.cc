#include "files/walk.h"

#include <string>

#include <gtest/gtest.h>

namespace {

PathString P(const char* text) {
  std::string narrow = text;
  return PathString(narrow.begin(), narrow.end());
}

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

const GlobCase kGlobs[] = {
    {"*.txt", "a.txt", true},
    {"*.txt", ".txt", true},
    {"*.txt", "a.txt1", false},
    {"*.txt", "dir/a.txt", false},  // "*" stops at "/"
    {"*/*.txt", "dir/a.txt", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"[ab]*", "bee", true},
    {"[!ab]*", "bee", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[]]", "]", true},
    {"[", "[", true},  // no closing "]": a plain character
    {"step*", "step3.txt", true},
    {"", "", true},
    {"**", "anything", true},
};

TEST(MatchGlobTest, MatchesAsAShellWould) {
  for (const GlobCase& c : kGlobs) {
    EXPECT_EQ(c.matches, MatchGlob(P(c.pattern), P(c.text)))
        << c.pattern << " against " << c.text;
  }
}

}  // namespace
