/*
 * Checks PlaceScripts on script tables built by hand, and MakePlan on a small folder tree written
 * to disk. Each test walks a table of rows: it builds Settings or scripts from the row, makes a
 * fresh Plan, and compares the returned error and then the plan's contents. A row that expects a
 * refusal stops after the error, so its other fields then count for nothing. Rows are written with
 * forward slashes; Native and At turn these into the platform's separator on the way in, and
 * results are turned back or compared in native form.
 */
#include "suite/plan.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Copies character by character, with no decoding, so where PathString has wider characters only
// ASCII text comes out right. The rows keep to ASCII.
PathString P(const std::string& text) {
  return PathString(text.begin(), text.end());
}

// `path` with the platform's separator, as the walk and the plan make it.
std::string Native(std::string path) {
  // Where the separator is already a slash this changes nothing. Whole expected messages go
  // through here too, so a slash in their wording would be changed along with those of the paths.
  for (char& c : path) {
    if (c == '/')
      c = static_cast<char>(kPathSeparator);
  }
  return path;
}

// A script below a folder as a walk takes it, into the table's folders;
// one of no folder kept whole, as a file named is.
void AddScript(const std::string& path, const std::string& below, ScriptTable* table) {
  // The last slash parts the folder from the name: "sub/b.txt" gives 3, so the folder is "sub" and
  // the name "b.txt". Without a slash there is no folder to add to the table.
  const size_t at = below.rfind('/');
  if (at == std::string::npos) {
    Script script = Script();
    script.path = P(Native(path));
    script.below = P(Native(below));
    script.walked = false;
    AddWhole(table, script);
    return;
  }
  ScriptFolder folder;
  // Cuts the name and its slash off `path`. For "s/sub/b.txt" and "sub/b.txt", 11 - (9 - 3) leaves
  // 5 characters, "s/sub", while `within` becomes "sub". This needs `path` to end in `below`.
  folder.shown = P(Native(path.substr(0, path.size() - (below.size() - at))));
  folder.within = P(Native(below.substr(0, at)));
  FileIdentity identity = FileIdentity();
  identity.present = true;
  // The count before the script is added serves as its file number, so that two scripts found do
  // not pass for the same file.
  identity.index = ScriptCount(*table);
  // The folder is handed in anew for each script, so two scripts of one folder, as in
  // FoldersOfOneNameAreNoCollision, bring it twice.
  AddFound(table, AddFolder(table, folder), P(below.substr(at + 1)), identity);
}

// Destinations and collisions, from scripts as a walk would give them.
TEST(PlaceScriptsTest, MapsEachScriptBelowTheFolderAndRefusesCollisions) {
  // `outs` is read only when `error` is empty, and its entries follow the order of `scripts`.
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> scripts;  // path, below
    const char* outDir;  // null: in place or --check
    std::vector<std::string> outs;
    std::string error;
  };
  // FirstCollisionInInputOrder has two collisions. The third script, t/b.txt, is the first to meet
  // an earlier one, so b.txt is reported although a.txt sorts before it.
  const Row rows[] = {
      {"BelowTheFolder", {{"s/a.txt", "a.txt"}, {"s/sub/b.txt", "sub/b.txt"}},
       "out", {"out/a.txt", "out/sub/b.txt"}, ""},
      {"NoSecondSeparator", {{"a.txt", "a.txt"}}, "out/", {"out/a.txt"}, ""},
      {"InPlaceIsTheScript", {{"s/a.txt", "a.txt"}, {"t/a.txt", "a.txt"}},
       nullptr, {"s/a.txt", "t/a.txt"}, ""},
      {"TwoScriptsOneDestination", {{"s/a.txt", "a.txt"}, {"t/a.txt", "a.txt"}},
       "out", {},
       "s/a.txt and t/a.txt would both be written to out/a.txt"},
      {"FirstCollisionInInputOrder",
       {{"s/b.txt", "b.txt"}, {"s/a.txt", "a.txt"}, {"t/b.txt", "b.txt"},
        {"t/a.txt", "a.txt"}},
       "out", {}, "s/b.txt and t/b.txt would both be written to out/b.txt"},
      {"FileWhereAFolderIsNeeded",
       {{"s/a.txt/x.txt", "a.txt/x.txt"}, {"t/a.txt", "a.txt"}}, "out", {},
       "t/a.txt would be written to out/a.txt, where s/a.txt/x.txt needs a folder"},
      {"FoldersOfOneNameAreNoCollision",
       {{"s/sub/a.txt", "sub/a.txt"}, {"s/sub/b.txt", "sub/b.txt"}}, "out",
       {"out/sub/a.txt", "out/sub/b.txt"}, ""},
#ifdef _WIN32
      {"LetterCaseCollidesOnWindows", {{"s/A.txt", "A.txt"}, {"t/a.txt", "a.txt"}},
       "out", {}, "s/A.txt and t/a.txt would both be written to out/a.txt"},
#else
      {"LetterCaseIsTwoNames", {{"s/A.txt", "A.txt"}, {"t/a.txt", "a.txt"}},
       "out", {"out/A.txt", "out/a.txt"}, ""},
#endif
  };
  for (const Row& row : rows) {
    Plan plan;
    for (const auto& script : row.scripts)
      AddScript(script.first, script.second, &plan.scripts);
    // PlaceScripts learns of a run in place from the null pointer below, not from this string
    // being empty.
    const PathString outDir = row.outDir != nullptr ? P(Native(row.outDir)) : PathString();
    const std::string error =
        PlaceScripts(row.outDir != nullptr ? &outDir : nullptr, &plan);
    EXPECT_EQ(Native(row.error), error) << row.name;
    if (!row.error.empty())
      continue;
    // One identity is expected for each script placed, also for those kept whole, for which
    // AddScript sets none.
    EXPECT_EQ(row.scripts.size(), plan.inputs.size()) << row.name;
    // Runs over `outs`, so a row that is accepted must list an output for each script, or the rest
    // go unchecked.
    for (size_t i = 0; i < row.outs.size(); ++i) {
      EXPECT_EQ(Native(row.scripts[i].first), NamesOf(plan, i).in) << row.name;
      EXPECT_EQ(Native(row.outs[i]), NamesOf(plan, i).out) << row.name;
      // The destination is relative to the output folder, where the name shown includes it:
      // "sub/b.txt" against "out/sub/b.txt". In place the destination is empty, though the name
      // shown is the script's own path.
      EXPECT_EQ(row.outDir != nullptr ? BelowAt(plan.scripts, i) : PathString(),
                DestinationOf(plan, i))
          << row.name;
    }
  }
}

// Gives each test a folder tree of its own under the system's temporary folder. The folder "out"
// that tests name as output is not created here.
class MakePlanTest : public testing::Test {
 protected:
  // The settings of a run that walks into an output folder. The caller still has to set `outDir`
  // and `paths`.
  static Settings IntoFolder() {
    Settings settings;
    settings.output = Output::kFolder;
    settings.walks = true;
    settings.intoFolder = true;
    return settings;
  }

  void SetUp() override {
    // A random number in the folder's name keeps test processes that run at the same time out of
    // each other's trees.
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("quelt-plan-" + std::to_string(random()));
    // The names serve the rows below: B.txt shows that capitals sort first, c.log is not taken by
    // default, and .hidden.txt appears in no expected list, not even where *.txt is included.
    for (const char* file : {"t/a.txt", "t/B.txt", "t/c.log", "t/.hidden.txt",
                             "t/sub/d.txt", "t/sub/deep/e.txt", "t/z.txt"}) {
      const std::filesystem::path path = root_ / file;
      // A file stream does not create missing folders; a folder that is already there is no error.
      std::filesystem::create_directories(path.parent_path());
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before a test reads the tree.
      std::ofstream(path) << "1 GET /a\n";
    }
  }
  // Runs also when an ASSERT has ended the test early, so the tree does not stay behind.
  void TearDown() override { std::filesystem::remove_all(root_); }

  PathString At(const std::string& relative) const {
    return (root_ / relative).make_preferred().native();
  }

  std::filesystem::path root_;
};

// The walk's order, the same on every platform, and what the rules take.
TEST_F(MakePlanTest, TakesWhatTheRulesTakeInOneOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::string> below;  // empty: the plan refuses the run
  };
  // In byte order B (66) comes before a (97), and "sub/d.txt" before "sub/deep/e.txt" because the
  // dot (46) comes before e (101). In NamedFileFirstAndOnce the walk meets z.txt again, but it
  // keeps the place it was named in.
  const Row rows[] = {
      {"TextFilesInByteOrder", {"t"}, {}, {},
       {"B.txt", "a.txt", "sub/d.txt", "sub/deep/e.txt", "z.txt"}},
      {"IncludeReplacesTheDefault", {"t"}, {"*.log"}, {}, {"c.log"}},
      {"IncludesAddUp", {"t"}, {"*.log", "*.txt"}, {},
       {"B.txt", "a.txt", "c.log", "sub/d.txt", "sub/deep/e.txt", "z.txt"}},
      {"ExcludeAFolderByName", {"t"}, {}, {"sub"}, {"B.txt", "a.txt", "z.txt"}},
      {"ExcludeWithASlashBelowTheFolderNamed", {"t"}, {}, {"sub/deep"},
       {"B.txt", "a.txt", "sub/d.txt", "z.txt"}},
      {"ExcludeFiles", {"t"}, {}, {"[aB].txt"},
       {"sub/d.txt", "sub/deep/e.txt", "z.txt"}},
      {"NamedFileFirstAndOnce", {"t/z.txt", "t"}, {}, {},
       {"z.txt", "B.txt", "a.txt", "sub/d.txt", "sub/deep/e.txt"}},
      {"NamedFileWhateverItsName", {"t/c.log"}, {}, {}, {"c.log"}},
      {"FolderWithNothingTaken", {"t"}, {"*.none"}, {}, {}},
      {"NothingThere", {"t/missing.txt"}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    Settings settings = IntoFolder();
    settings.outDir = At("out");
    for (const std::string& path : row.paths)
      settings.paths.push_back(At(path));
    for (const std::string& glob : row.include)
      settings.include.push_back(P(glob));
    for (const std::string& glob : row.exclude)
      settings.exclude.push_back(P(glob));
    Plan plan;
    const std::string error = MakePlan(settings, &plan);
    // An empty list stands for a refusal here; only that there is a message is checked, not its
    // wording.
    if (row.below.empty()) {
      EXPECT_NE("", error) << row.name;
      continue;
    }
    EXPECT_EQ("", error) << row.name;
    std::vector<std::string> below;
    for (const Script& script : ScriptsOf(plan.scripts)) {
      std::string name = DisplayPath(script.below.c_str());
      // Back to forward slashes, so that one expected list serves each platform.
      for (char& c : name) {
        if (c == '\\')
          c = '/';
      }
      below.push_back(name);
    }
    EXPECT_EQ(row.below, below) << row.name;
    EXPECT_TRUE(plan.faults.empty()) << row.name;
  }
}

// --force-exclude: the paths named as a walk would take them; a run left
// with none has nothing to do, and is no error, but --orphans and --prune
// cannot judge the folder of a script they never saw.
TEST_F(MakePlanTest, LeavesOutPathsNamedWithForceExclude) {
  struct Row {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> exclude;
    bool prune;
    std::vector<std::string> below;
    const char* error;  // after the last path, as shown
  };
  // FilesByName loses c.log to the default include, which does not hold for a named file without
  // --force-exclude, and sub/d.txt to its folder's name. EveryPathLeftOut expects an empty plan
  // and no error, unlike the empty lists of the test before.
  const Row rows[] = {
      {"FilesByName", {"t/a.txt", "t/c.log", "t/sub/d.txt"}, {"sub"}, false,
       {"a.txt"}, ""},
      {"FolderNotWalked", {"t/sub", "t/z.txt"}, {"sub/"}, false, {"z.txt"}, ""},
      {"EveryPathLeftOut", {"t/sub", "t/c.log"}, {"sub/"}, false, {}, ""},
      {"FolderWalkedAsBefore", {"t"}, {"deep/"}, true,
       {"B.txt", "a.txt", "sub/d.txt", "z.txt"}, ""},
      {"PruneOfAFolderLeftOut", {"t", "t/sub"}, {"sub/"}, true, {},
       ": --prune cannot tell the orphans of a folder that --force-exclude "
       "leaves out: its files in "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Settings settings = IntoFolder();
    settings.outDir = At("out");
    settings.forceExclude = true;
    settings.prune = row.prune;
    for (const std::string& path : row.paths)
      settings.paths.push_back(At(path));
    for (const std::string& glob : row.exclude)
      settings.exclude.push_back(P(glob));
    Plan plan;
    const std::string error = MakePlan(settings, &plan);
    // The message is put together from the last path given, the row's middle part and the output
    // folder, so the path at fault must stand last in `paths`.
    if (*row.error != '\0') {
      EXPECT_EQ(DisplayPath(settings.paths.back().c_str()) + row.error +
                    DisplayPath(settings.outDir.c_str()) + " would have no script",
                error);
      continue;
    }
    EXPECT_EQ("", error);
    std::vector<std::string> below;
    for (const Script& script : ScriptsOf(plan.scripts)) {
      std::string name = DisplayPath(script.below.c_str());
      for (char& c : name) {
        if (c == '\\')
          c = '/';
      }
      below.push_back(name);
    }
    EXPECT_EQ(row.below, below);
    // A pattern that only took away a path named, as "sub/" does in FolderNotWalked, still counts
    // as one that matched.
    EXPECT_TRUE(plan.unmatched.empty());
  }
}

// What the output folder may not be, found before anything is written.
TEST_F(MakePlanTest, RefusesAnOutputFolderThatCannotBe) {
  struct Row {
    const char* name;
    const char* outDir;
    const char* error;  // after the output folder's path
  };
  // Both rows walk "t". The first names a file inside it as output, the second the walked folder
  // itself.
  const Row rows[] = {
      {"AFile", "t/a.txt", ": the output folder is not a folder"},
      {"AnInputFolder", "t", ": the output folder is an input folder"},
  };
  for (const Row& row : rows) {
    Settings settings = IntoFolder();
    settings.outDir = At(row.outDir);
    settings.paths.push_back(At("t"));
    Plan plan;
    EXPECT_EQ(DisplayPath(settings.outDir.c_str()) + row.error,
              MakePlan(settings, &plan))
        << row.name;
  }
}

// The one script of the two-argument form and of the pipe form: taken as
// given, with no walk, and the refusals of each.
TEST_F(MakePlanTest, PlansOneScriptWithoutAWalk) {
  struct Row {
    const char* name;
    Output output;
    std::vector<std::string> paths;  // "-" as it is, others below the root
    const char* refusal;             // after the first path as shown
    const char* failure;
    const char* in;   // "" for the first path as shown
    const char* out;  // "" for the second path as shown
  };
  // PairOfAnyTwo names a file that does not exist and is still planned, since this form does not
  // look at the disk. PairOfOne is no refusal: MakePlan returns an empty line and the message is
  // in `failure`.
  const Row rows[] = {
      {"PairOfAnyTwo", Output::kPath, {"missing.txt", "t/out.txt"}, "", "", "", ""},
      {"PairOfOne", Output::kPath, {"t/a.txt"}, "",
       "quelt: expected 2 arguments (input file, output file), got 1\n", "", ""},
      {"PairDashIsAFile", Output::kPath, {"-", "t/out.txt"}, "", "", "-", ""},
      {"PipeOfStandardInput", Output::kStandardOutput, {"-"}, "", "", "<stdin>",
       "<stdout>"},
      {"PipeOfAFolder", Output::kStandardOutput, {"t"},
       ": -o - takes one script, not a folder", "", "", ""},
  };
  for (const Row& row : rows) {
    Settings settings;
    settings.output = row.output;
    // Only the pipe form reads "-" as standard input; in the two-argument form it is a file of
    // that name, and is shown as "-".
    settings.dashIsStandardInput = row.output != Output::kPath;
    for (const std::string& path : row.paths)
      settings.paths.push_back(path == "-" ? P(path) : At(path));
    Plan plan;
    const std::string shown = DisplayPath(settings.paths[0].c_str());
    const std::string refusal = MakePlan(settings, &plan);
    // Compared before the refusal is looked at, so the operands must be noted even when the run is
    // refused or fails.
    EXPECT_EQ(settings.paths, plan.namesOfRun) << row.name;
    if (*row.refusal != '\0') {
      EXPECT_EQ(shown + row.refusal, refusal) << row.name;
      continue;
    }
    EXPECT_EQ("", refusal) << row.name;
    EXPECT_EQ(row.failure, plan.failure) << row.name;
    if (*row.failure != '\0')
      continue;
    // Ends the test on a mismatch, because the checks below ask for script 0.
    ASSERT_EQ(1u, ScriptCount(plan.scripts)) << row.name;
    EXPECT_TRUE(plan.inputs.empty()) << row.name;
    EXPECT_EQ(*row.in != '\0' ? row.in : shown, NamesOf(plan, 0).in) << row.name;
    const bool pair = row.output == Output::kPath;
    EXPECT_EQ(pair ? settings.paths[1] : PathString(), DestinationOf(plan, 0))
        << row.name;
    // The second path is looked up only when `out` is empty. The pipe row that gets here has one
    // path and sets `out`, so the index stays in range.
    EXPECT_EQ(*row.out != '\0' ? row.out : DisplayPath(settings.paths[1].c_str()),
              NamesOf(plan, 0).out)
        << row.name;
  }
}

}  // namespace
