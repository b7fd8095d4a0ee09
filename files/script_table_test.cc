/*
 * Builds a small table through AddFolder, AddFound and AddWhole, then reads each script back
 * through ScriptAt, PathAt, BelowAt and BelowPartsAt. The rows serve both as what is put in and as
 * what is expected, so row i must become entry i.
 */
#include "files/script_table.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// `text` with the platform's separator, as the walk joins names.
PathString P(const std::string& text) {
  PathString path(text.begin(), text.end());
  for (PathChar& c : path) {
    if (c == '/')
      c = kPathSeparator;
  }
  return path;
}

// What a script of a folder is made back into, beside one kept whole: the
// fields a walk would have given it.
TEST(ScriptTableTest, MakesEachScriptWholeAgain) {
  struct Row {
    const char* name;
    const char* within;  // of the folder; null: the script is kept whole
    const char* leaf;
    const char* path;
    const char* below;
  };
  const Row rows[] = {
      {"InTheFolderNamed", "", "a.txt", "top/a.txt", "a.txt"},
      {"BelowIt", "sub", "b.txt", "top/sub/b.txt", "sub/b.txt"},
      {"Whole", nullptr, "c.txt", "else/c.txt", "c.txt"},
      {"SecondInAFolder", "sub", "d.txt", "top/sub/d.txt", "sub/d.txt"},
  };
  ScriptTable table;
  // kWholeScript is no folder's index, so here it stands for "sub" not having been added yet.
  uint32_t sub = kWholeScript;
  for (const Row& row : rows) {
    FileIdentity identity = FileIdentity();
    identity.present = true;
    identity.isRegular = true;
    identity.volume = 7;
    // Numbers the scripts 1 to 4 in the order added, which the check against i + 1 below relies on
    // to catch entries mixed up.
    identity.index = ScriptCount(table) + 1;
    identity.size = 200;
    if (row.within == nullptr) {
      // The parentheses matter: `walked` has no initializer of its own, and this form zeroes it,
      // so it is false for the check below.
      Script script = Script();
      script.path = P(row.path);
      script.below = P(row.below);
      script.identity = identity;
      script.top = P("else");
      script.name = P(row.leaf);
      AddWhole(&table, script);
      continue;
    }
    ScriptFolder folder;
    folder.within = P(row.within);
    folder.shown = folder.within.empty() ? P("top") : JoinPath(P("top"), folder.within);
    folder.top = P("top");
    folder.topKnown = true;
    folder.topIndex = 9;
    uint32_t at = sub;
    // The first "sub" row adds the folder and the last row takes its index again, with a whole
    // script added in between. That shows an index outlasts other adds.
    if (folder.within.empty() || sub == kWholeScript)
      at = AddFolder(&table, folder);
    if (!folder.within.empty())
      sub = at;
    AddFound(&table, at, P(row.leaf), identity);
  }
  ASSERT_EQ(4u, ScriptCount(table));
  // One folder for the empty `within` and one shared by both "sub" rows; the whole script adds
  // none.
  EXPECT_EQ(2u, table.folders.size());
  for (size_t i = 0; i < ScriptCount(table); ++i) {
    const Row& row = rows[i];
    const Script script = ScriptAt(table, i);
    EXPECT_EQ(P(row.path), script.path) << row.name;
    EXPECT_EQ(P(row.path), PathAt(table, i)) << row.name;
    EXPECT_EQ(P(row.below), script.below) << row.name;
    EXPECT_EQ(P(row.below), BelowAt(table, i)) << row.name;
    EXPECT_EQ(P(row.leaf), script.name) << row.name;
    EXPECT_EQ(P(row.leaf), PathString(BelowPartsAt(table, i).name)) << row.name;
    EXPECT_EQ(row.within != nullptr, script.walked) << row.name;
    // The whole script was given no `within`, so it comes back empty.
    EXPECT_EQ(row.within != nullptr ? P(row.within) : PathString(), script.within)
        << row.name;
    EXPECT_EQ(i + 1, script.identity.index) << row.name;
    EXPECT_TRUE(script.identity.isRegular) << row.name;
    EXPECT_EQ(200, script.identity.size) << row.name;
    EXPECT_EQ(row.within != nullptr, script.topKnown) << row.name;
  }
}

}  // namespace
