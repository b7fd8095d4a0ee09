#include "files/orphans.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "files/errors.h"
#include "files/identity.h"
#include "translate/new_style_internal.h"

namespace {

namespace fs = std::filesystem;

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  return crlf;
}

const std::string kQuelts = std::string(kHeader) + "NEW TRANSACTION\n";

// The rows of one folder, each a file and whether it is an orphan.
struct HeadCase {
  const char* name;
  std::string bytes;
  bool orphan;
};

const HeadCase kHeads[] = {
    {"lf.txt", kQuelts, true},
    {"crlf.txt", "\xEF\xBB\xBF" + WithCrLf(kQuelts), true},
    {"header-only.txt", kHeader, true},
    {"empty.txt", "", false},
    {"cut.txt", std::string(kHeader).substr(0, 100), false},
    {"mine.txt", "# my notes\n", false},
    {"late.txt", "\n" + kQuelts, false},
};

class OrphansTest : public testing::Test {
 protected:
  // A folder of its own, made afresh: tests run side by side, and a
  // fixture's address is the same in every process without ASLR (as under
  // AddressSanitizer).
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path name =
          fs::temp_directory_path() / ("quelt-orphans-" + std::to_string(random()));
      if (fs::create_directory(name))
        dir_ = name;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path At(const std::string& below) const { return dir_ / fs::u8path(below); }
  void Write(const std::string& below, const std::string& bytes) {
    fs::create_directories(At(below).parent_path());
    std::ofstream(At(below), std::ios::binary) << bytes;
  }
  PathString Below(const std::string& below) const {
    return fs::u8path(below).make_preferred().native();
  }

  std::vector<PathString> Find(const WalkRules& walk,
                               const std::vector<std::string>& destinations,
                               std::vector<WalkFault>* faults) {
    std::vector<PathString> mapped;
    for (const std::string& destination : destinations)
      mapped.push_back(Below(destination));
    const RunScripts scripts = {MapsTo, IsScript, &mapped};
    std::vector<PathString> orphans;
    FindOrphans(dir_.native(), OrphanRules{&walk, &scripts}, &orphans, faults);
    return orphans;
  }
  static bool MapsTo(const void* context, const PathString& below) {
    const auto* mapped = static_cast<const std::vector<PathString>*>(context);
    for (const PathString& name : *mapped) {
      if (SameName(name, below))
        return true;
    }
    return false;
  }
  static bool IsScript(const void*, const FileIdentity&) { return false; }

  static void Note(void* context, const Pruned& pruned) {
    static_cast<std::vector<Pruned>*>(context)->push_back(pruned);
  }
  std::vector<Pruned> Prune(const std::vector<PathString>& orphans) {
    std::vector<Pruned> said;
    PruneOrphans(dir_.native(), IdentityOfPath(dir_.c_str(), Links::kFollow),
                 orphans, Note, &said);
    return said;
  }

  fs::path dir_;
};

TEST_F(OrphansTest, OnlyAWholeHeaderMakesAnOrphan) {
  for (const HeadCase& c : kHeads)
    Write(c.name, c.bytes);
  std::vector<WalkFault> faults;
  const std::vector<PathString> orphans = Find(WalkRules(), {}, &faults);
  EXPECT_TRUE(faults.empty());
  std::vector<PathString> expected;
  for (const HeadCase& c : kHeads) {
    if (c.orphan)
      expected.push_back(Below(c.name));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, orphans);
}

// Whatever its head, a file is no orphan where a script maps to it, where
// a walk would not take its name, or where it is one of the run's files.
TEST_F(OrphansTest, NamesAWalkTakesAndNoScriptMapsTo) {
  for (const char* name :
       {"a.txt", "kept.txt", "notes.log", ".hidden/x.txt", ".quelt-0123", "skip/x.txt",
        "sub/deep.txt", "sub/mapped.txt", "input.txt", "z.txt"})
    Write(name, kQuelts);
  WalkRules walk;
  walk.exclude.push_back(Below("skip/"));
  walk.skipped.push_back(IdentityOfPath(At("input.txt").c_str(), Links::kFollow));
  std::vector<WalkFault> faults;
  EXPECT_EQ((std::vector<PathString>{Below("a.txt"), Below("sub/deep.txt"),
                                     Below("z.txt")}),
            Find(walk, {"kept.txt", "sub/mapped.txt"}, &faults));
  EXPECT_TRUE(faults.empty());
  walk.include.push_back(Below("*.log"));
  EXPECT_EQ(std::vector<PathString>{Below("notes.log")},
            Find(walk, {}, &faults));
}

// The folders the removals empty go, deepest first; one that keeps a file
// of someone else's stays, and so does the output folder itself.
TEST_F(OrphansTest, PruneRemovesTheOrphansAndTheFoldersTheyEmpty) {
  Write("a.txt", kQuelts);
  Write("gone/deeper/b.txt", kQuelts);
  Write("kept/c.txt", kQuelts);
  Write("kept/mine.txt", "# my notes\n");
  std::vector<WalkFault> faults;
  const std::vector<PathString> orphans = Find(WalkRules(), {}, &faults);
  ASSERT_EQ(3u, orphans.size());
  const std::vector<Pruned> said = Prune(orphans);
  std::vector<std::string> told;
  for (const Pruned& pruned : said)
    told.push_back(fs::path(pruned.below).generic_u8string() + " " +
                   std::to_string(static_cast<int>(pruned.end)));
  const std::string removed = std::to_string(static_cast<int>(PruneEnd::kRemoved));
  const std::string folder = std::to_string(static_cast<int>(PruneEnd::kFolderRemoved));
  EXPECT_EQ((std::vector<std::string>{"a.txt " + removed, "gone/deeper/b.txt " + removed,
                                      "kept/c.txt " + removed,
                                      "gone/deeper " + folder, "gone " + folder}),
            told);
  EXPECT_TRUE(fs::exists(dir_));
  EXPECT_TRUE(fs::exists(At("kept/mine.txt")));
  EXPECT_FALSE(fs::exists(At("gone")));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
}

// Found, then written over by someone else before the pruning: judged
// again on what is there, and left.
TEST_F(OrphansTest, PruneJudgesTheFileAgain) {
  Write("a.txt", kQuelts);
  Write("sub/b.txt", kQuelts);
  std::vector<WalkFault> faults;
  const std::vector<PathString> orphans = Find(WalkRules(), {}, &faults);
  ASSERT_EQ(2u, orphans.size());
  Write("a.txt", "# mine now\n");
  fs::remove(At("sub/b.txt"));
  const std::vector<Pruned> said = Prune(orphans);
  ASSERT_EQ(2u, said.size());
  EXPECT_EQ(PruneEnd::kNotOrphan, said[0].end);
  EXPECT_EQ(PruneEnd::kNotOrphan, said[1].end);
  EXPECT_TRUE(fs::exists(At("a.txt")));
  EXPECT_TRUE(fs::exists(At("sub")));  // the pruning did not empty it
}

#ifndef _WIN32
// A link is never followed: not to a file of quelt's, which is no orphan,
// nor to a folder, whose files are none either.
TEST_F(OrphansTest, LinksAreNeverOrphansNorFollowed) {
  Write("elsewhere/q.txt", kQuelts);
  fs::create_symlink("elsewhere/q.txt", At("link.txt"));
  fs::create_symlink("elsewhere", At("linked"));
  WalkRules walk;
  walk.exclude.push_back(Below("elsewhere/"));
  std::vector<WalkFault> faults;
  EXPECT_TRUE(Find(walk, {}, &faults).empty());
  EXPECT_TRUE(faults.empty());
}

// Found, then swapped for a link to a file of quelt's elsewhere: the
// link is left, and so is what it points to.
TEST_F(OrphansTest, PruneNeverRemovesThroughALink) {
  Write("a.txt", kQuelts);
  Write("sub/b.txt", kQuelts);
  Write("victim/v.txt", kQuelts);
  std::vector<WalkFault> faults;
  WalkRules walk;
  walk.exclude.push_back(Below("victim/"));
  const std::vector<PathString> orphans = Find(walk, {}, &faults);
  ASSERT_EQ(2u, orphans.size());
  fs::remove(At("a.txt"));
  fs::create_symlink("victim/v.txt", At("a.txt"));
  fs::remove_all(At("sub"));
  fs::create_symlink("victim", At("sub"));
  const std::vector<Pruned> said = Prune(orphans);
  ASSERT_EQ(2u, said.size());
  EXPECT_EQ(PruneEnd::kNotOrphan, said[0].end);
  EXPECT_EQ(PruneEnd::kNotOrphan, said[1].end);
  EXPECT_TRUE(fs::is_symlink(At("a.txt")));
  EXPECT_TRUE(fs::exists(At("victim/v.txt")));
}

// The output folder swapped for another since the plan: nothing in it is
// the run's to remove.
TEST_F(OrphansTest, PruneRemovesNothingFromAFolderSwappedSince) {
  Write("a.txt", kQuelts);
  const FileIdentity planned = IdentityOfPath(dir_.c_str(), Links::kFollow);
  std::vector<WalkFault> faults;
  const std::vector<PathString> orphans = Find(WalkRules(), {}, &faults);
  const fs::path moved = dir_.string() + "-moved";
  fs::rename(dir_, moved);
  fs::create_directories(dir_);
  Write("a.txt", kQuelts);
  std::vector<Pruned> said;
  PruneOrphans(dir_.native(), planned, orphans, Note, &said);
  fs::remove_all(moved);
  ASSERT_EQ(1u, said.size());
  EXPECT_EQ(PruneEnd::kFailed, said[0].end);
  EXPECT_EQ(kChangedDuringRun, said[0].error);
  EXPECT_TRUE(fs::exists(At("a.txt")));
}
#endif

}  // namespace
