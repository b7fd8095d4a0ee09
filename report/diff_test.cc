/*
 * Exercises the two steps of a patch, PlanDiff and then WriteDiff, on texts held in memory, along
 * with the name helpers GitQuoted and PathBelow. DiffOf runs both steps over one pair of texts and
 * hands the patch back, so most tables need no more than the texts and the expected bytes. The
 * tables compare whole outputs, which makes a changed count, blank or tab a failure.
 */
#include "report/diff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The diff of `old` (missing: /dev/null) and `now` under the name "d/a.txt".
std::string DiffOf(const std::string& old, const std::string& now, bool missing,
                   bool colour = false) {
  DiffSide oldSide = MemorySide(&old);
  // The missing side is told in two places, by a size of -1 here and by oldMissing in the names.
  // Both come from one flag, so they agree.
  if (missing)
    oldSide.size = -1;
  const DiffSide newSide = MemorySide(&now);
  DiffNames names;
  names.path = "d/a.txt";
  names.oldMissing = missing;
  names.colour = colour;
  DiffPlan plan;
  // EXPECT and not ASSERT: an ASSERT returns from its function without a value, which one that
  // returns a string cannot do.
  EXPECT_TRUE(PlanDiff(oldSide, newSide, names, &plan));
  std::string text;
  EXPECT_TRUE(WriteDiff(oldSide, newSide, names, plan, AppendTo(&text)));
  // The planned size must be the written size to the byte, colour sequences included. A plan that
  // found the sides the same counts as 0, so its patch has to be empty.
  EXPECT_EQ(plan.same ? 0 : plan.bytes, static_cast<int64_t>(text.size()));
  return text;
}

const char kHeaders[] = "--- a/d/a.txt\n+++ b/d/a.txt\n";

TEST(Diff, HunksAsDiffUMakesThem) {
  struct Case {
    const char* what;
    std::string old;
    std::string now;
    bool missing;
    std::string hunk;  // after the two headers; empty: no diff
  };
  const Case cases[] = {
      {"the same", "a\nb\n", "a\nb\n", false, ""},
      {"both empty", "", "", false, ""},
      {"every line changed", "a\nb\n", "A\nB\n", false,
       "@@ -1,2 +1,2 @@\n-a\n-b\n+A\n+B\n"},
      {"one line each: no count", "a\n", "b\n", false, "@@ -1 +1 @@\n-a\n+b\n"},
      {"three lines of context each side, no more",
       "1\n2\n3\n4\nx\n5\n6\n7\n8\n", "1\n2\n3\n4\ny\n5\n6\n7\n8\n", false,
       "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-x\n+y\n 5\n 6\n 7\n"},
      {"fewer lines of context at the ends", "1\nx\n2\n", "1\ny\n2\n", false,
       "@@ -1,3 +1,3 @@\n 1\n-x\n+y\n 2\n"},
      {"lines added at the end", "a\n", "a\nb\nc\n", false,
       "@@ -1 +1,3 @@\n a\n+b\n+c\n"},
      {"lines removed at the start", "a\nb\nc\n", "c\n", false,
       "@@ -1,3 +1 @@\n-a\n-b\n c\n"},
      {"a common part of a line is no context", "abc\n", "abd\n", false,
       "@@ -1 +1 @@\n-abc\n+abd\n"},
      {"the tail starts at a line start on both sides", "x\nab\n", "y\nb\n",
       false, "@@ -1,2 +1,2 @@\n-x\n-ab\n+y\n+b\n"},
      {"a newline added at the end", "a\nb", "a\nb\n", false,
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"a newline taken away at the end", "a\n", "a", false,
       "@@ -1 +1 @@\n-a\n+a\n\\ No newline at end of file\n"},
      {"context that has no newline", "x\nlast", "y\nlast", false,
       "@@ -1,2 +1,2 @@\n-x\n+y\n last\n\\ No newline at end of file\n"},
      {"an empty file filled", "", "a\n", false, "@@ -0,0 +1 @@\n+a\n"},
      {"emptied", "a\nb\n", "", false, "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"CR LF lines are lines", "a\r\nb\r\n", "a\r\nc\r\n", false,
       "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n"},
      {"a line longer than a read", std::string(200000, 'x') + "\n",
       std::string(200000, 'x') + "\ny\n", false,
       "@@ -1 +1,2 @@\n " + std::string(200000, 'x') + "\n+y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty hunk stands for an empty patch, so the headers are expected only where a hunk
    // follows them.
    EXPECT_EQ(c.hunk.empty() ? "" : kHeaders + c.hunk, DiffOf(c.old, c.now, c.missing));
  }
}

// The hunk counts a missing file as an empty one, with -0,0; only the first header differs, and
// /dev/null takes no a/ before it.
TEST(Diff, AMissingFileIsCreatedFromDevNull) {
  EXPECT_EQ("--- /dev/null\n+++ b/d/a.txt\n@@ -0,0 +1,2 @@\n+a\n+b\n",
            DiffOf("", "a\nb\n", true));
  // An empty file is not created by a patch with no hunk.
  EXPECT_EQ("", DiffOf("", "", true));
}

// Each colour is ended before the line's newline, not after it. Context lines and the mark for a
// missing newline stay plain.
TEST(Diff, ColoursAsGitDoes) {
  EXPECT_EQ(
      "\033[1m--- a/d/a.txt\033[m\n\033[1m+++ b/d/a.txt\033[m\n"
      "\033[36m@@ -1,2 +1,2 @@\033[m\n 1\n\033[31m-x\033[m\n"
      "\\ No newline at end of file\n\033[32m+y\033[m\n",
      DiffOf("1\nx", "1\ny\n", false, true));
}

// The old side claims 100 bytes and holds 4. Planning has to hand the failed read on and not take
// it for the end of the text.
TEST(Diff, ReadFailuresFailTheDiff) {
  const std::string old = "a\nb\n";
  const std::string now = "a\nc\n";
  DiffSide broken = MemorySide(&old);
  broken.size = 100;  // beyond what it holds: every read past it fails
  DiffNames names;
  names.path = "a";
  DiffPlan plan;
  EXPECT_FALSE(PlanDiff(broken, MemorySide(&now), names, &plan));
}

TEST(Diff, NamesQuotedAsGitQuotesThem) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  // Bytes outside ASCII become three octal digits each: C3 9C gives \303\234. A blank alone calls
  // for no quotes. The literals are split after \x9c and \xbc because a hex escape takes in every
  // hex digit that follows, and the b and f of the next letters are such digits.
  const Case cases[] = {
      {"new/a.txt", "new/a.txt"},
      {"with space.txt", "with space.txt"},
      {"\xc3\x9c" "berpr\xc3\xbc" "fung.txt", "\"\\303\\234berpr\\303\\274fung.txt\""},
      {"tab\there", "\"tab\\there\""},
      {"quote\"back\\slash", "\"quote\\\"back\\\\slash\""},
      {"bell\a\x01\x7f", "\"bell\\a\\001\\177\""},
      {"line\nend", "\"line\\nend\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.quoted, GitQuoted(c.path)) << c.path;
}

TEST(Diff, HeadersQuoteTheWholeNameAndMarkASpace) {
  const std::string old = "a\n";
  const std::string now = "b\n";
  struct Case {
    std::string path;
    std::string headers;
  };
  // The quotes enclose the a/ or b/ as well as the name. A name with a blank is not quoted but
  // followed by a tab, which shows a reader of the patch where the name ends.
  const Case cases[] = {
      {"n/\xc3\xbc.txt", "--- \"a/n/\\303\\274.txt\"\n+++ \"b/n/\\303\\274.txt\"\n"},
      {"n/a b.txt", "--- a/n/a b.txt\t\n+++ b/n/a b.txt\t\n"},
  };
  for (const Case& c : cases) {
    DiffNames names;
    names.path = c.path;
    DiffPlan plan;
    // A failed plan ends the test here, so WriteDiff does not run on a plan that was not made.
    ASSERT_TRUE(PlanDiff(MemorySide(&old), MemorySide(&now), names, &plan));
    std::string text;
    ASSERT_TRUE(WriteDiff(MemorySide(&old), MemorySide(&now), names, plan,
                          AppendTo(&text)));
    EXPECT_EQ(c.headers + "@@ -1 +1 @@\n-a\n+b\n", text);
  }
}

TEST(Diff, PathsBelowTheCurrentFolderAsAPatchNamesThem) {
  struct Case {
    const char* path;
    bool below;
    const char* relative;
  };
#ifdef _WIN32
  const char folder[] = "C:\\work\\here";
  // Case does not count in the drive or the folders. C:a.txt is relative to that drive's own
  // current folder and \a.txt to the root of the current drive, so neither is known to be below.
  const Case cases[] = {
      {"new\\a.txt", true, "new/a.txt"},
      {".\\new/./a.txt", true, "new/a.txt"},
      {"C:\\work\\here\\new\\a.txt", true, "new/a.txt"},
      {"c:\\WORK\\here\\a.txt", true, "a.txt"},
      {"D:\\work\\here\\a.txt", false, ""},
      {"C:a.txt", false, ""},
      {"\\a.txt", false, ""},
      {"..\\a.txt", false, ""},
  };
#else
  const char folder[] = "/work/here";
  // Dots are resolved before the comparison: new/../../a.txt goes back to the folder and then out
  // of it. Whole names are compared, so /work/hereafter is not below /work/here although it begins
  // with the same letters. The folder itself counts as below, with an empty relative path, and a
  // backslash is an ordinary character of a name.
  const Case cases[] = {
      {"new/a.txt", true, "new/a.txt"},
      {"./new//./a.txt", true, "new/a.txt"},
      {"new/../old/a.txt", true, "old/a.txt"},
      {".", true, ""},
      {"/work/here/new/a.txt", true, "new/a.txt"},
      {"/work/here", true, ""},
      {"/work/here/../here/a.txt", true, "a.txt"},
      {"/work/hereafter/a.txt", false, ""},
      {"/work/a.txt", false, ""},
      {"/elsewhere/a.txt", false, ""},
      {"../a.txt", false, ""},
      {"new/../../a.txt", false, ""},
      {"new\\a.txt", true, "new\\a.txt"},
  };
#endif
  for (const Case& c : cases) {
    // Starting from a word that no row expects shows that an empty result was really set. What is
    // left in it for a path that is not below is not checked.
    std::string relative = "unset";
    EXPECT_EQ(c.below, PathBelow(c.path, folder, &relative)) << c.path;
    if (c.below) {
      EXPECT_EQ(c.relative, relative) << c.path;
    }
  }
}

}  // namespace
