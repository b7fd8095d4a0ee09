// --diff end to end: the patch on standard output, applied with git apply
// and patch -p1 from the current folder, makes the output folder current
// or converts the scripts in place; what -o would not write gives no hunk.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"

namespace {

TEST_F(QueltTest, DiffRefusesWhatAPatchCannotName) {
  WriteFile(Path("a.txt"), kGood);
  const std::string script = Path("a.txt");
  const std::string notBelow =
      "quelt: --diff takes folders and scripts below the current folder, as "
      "git apply and patch do, not ";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {"WithoutCheck", {"--diff", script, Path("b.txt")},
       "quelt: --diff goes with --check: --check -o DIR --diff shows what -o DIR "
       "would change, --check --diff what --in-place would; see quelt --help\n"},
      {"IntoAFolder", {"--diff", "-o", "new", "a.txt"},
       "quelt: --diff goes with --check: --check -o DIR --diff shows what -o DIR "
       "would change, --check --diff what --in-place would; see quelt --help\n"},
      {"StandardInput", {"--check", "--diff", "-"},
       "quelt: --diff cannot take -: standard input has no file for a patch to "
       "name; see quelt --help\n"},
      // The tests run outside the scratch folder.
      {"AbsoluteScript", {"--check", "--diff", script},
       notBelow + script + "; see quelt --help\n"},
      {"FolderAbove", {"--check", "-o", "../new", "--diff", "a.txt"},
       notBelow + "../new; see quelt --help\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Ran ran = RunQuelt(row.args, scratch_);
    EXPECT_EQ(2, ran.status);
    EXPECT_EQ("", ran.out);
    EXPECT_EQ(Native(row.err), ran.err);
  }
}

// The bytes of each line as they are, CRs and all, on every platform; the
// diff's own lines end in LF alone.
TEST_F(QueltTest, DiffKeepsTheBytesOfEachLine) {
  std::filesystem::create_directories(FsPath(Path("scripts")));
  WriteFile(Path("scripts/a.txt"), "1 GET /a\r\n2 GET /b\r\n");
  const std::string here =
      kWindows ? "cd /d " + Quote(dir_) + " && " : "cd " + Quote(dir_) + " && ";
  const Ran ran = RunQuelt({"--check", "--diff", "scripts"}, scratch_, here);
  EXPECT_EQ(0, ran.status);
  const std::string start =
      "--- a/scripts/a.txt\n+++ b/scripts/a.txt\n@@ -1,2 +1,";
  EXPECT_EQ(start, ran.out.substr(0, start.size()));
  const std::string old = " @@\n-1 GET /a\r\n-2 GET /b\r\n+" + Native(kHeader.substr(0, 79));
  EXPECT_NE(std::string::npos, ran.out.find(old)) << ran.out;
  EXPECT_EQ(Native("quelt: 1 script checked: 1 fine\n"), ran.err);
}

#ifndef _WIN32

const char kScript[] = "1 GET /a\n2 GET /b\n3 GET /c\n4 GET /d\n5 GET /e\n";
const char kScriptChanged[] = "1 GET /a\n2 GET /b\n3 GET /changed\n4 GET /d\n5 GET /e\n";
const char kOther[] = "1 GET /ü\n";
const char kOtherName[] = "scripts/sub/Über prüfung.txt";

// A file below folders made as needed.
void Put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(FsPath(path).parent_path());
  WriteFile(path, bytes);
}

// quelt run from `dir`, its standard output into `patch`.
int QueltIn(const std::string& dir, const std::string& args,
            const std::string& patch = "/dev/null",
            const std::string& err = "/dev/null") {
  return Shell(dir, Quote(g_quelt) + " " + args + " >" + Quote(patch) + " 2>" +
                        Quote(err));
}

// A git repository in `dir`, its files committed.
void MakeRepository(const std::string& dir) {
  ASSERT_EQ(0, Shell(dir,
                     "git init -q . && git config user.name quelt && "
                     "git config user.email quelt@example.org && git add -A && "
                     "git commit -qm scripts"));
}

// Whether git and patch are there to apply a patch with.
bool HasPatchTools() {
  return system("command -v git >/dev/null 2>&1 && command -v patch >/dev/null 2>&1") ==
         0;
}

#define SKIP_WITHOUT_PATCH_TOOLS()                                       \
  if (!HasPatchTools())                                                  \
  GTEST_SKIP() << "git and patch apply the patches: install them to run " \
                  "this test"

// The two ways to apply a patch, from the current folder.
struct Tool {
  const char* name;
  const char* command;  // reads the patch on standard input
};
const Tool kTools[] = {
    {"GitApply", "git apply"},
    {"Patch", "patch -p1 -s"},
};

// scripts/ with two scripts, and new/ as -o made it before the first was
// changed and the second's output removed.
void MakeStaleFolder(const std::string& dir) {
  Put(dir + "/scripts/a.txt", kScript);
  Put(dir + "/" + kOtherName, kOther);
  ASSERT_EQ(0, QueltIn(dir, "-o new scripts"));
  Put(dir + "/scripts/a.txt", kScriptChanged);
  std::filesystem::remove(FsPath(dir + "/new/sub/Über prüfung.txt"));
}

TEST_F(QueltTest, DiffOfAnOutputFolderAppliedMakesItCurrent) {
  SKIP_WITHOUT_PATCH_TOOLS();
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    const std::string dir = Path(tool.name);
    MakeStaleFolder(dir);
    MakeRepository(dir);
    const std::string patch = Path(std::string(tool.name) + ".patch");
    const std::string err = Path(std::string(tool.name) + ".err");
    EXPECT_EQ(1, QueltIn(dir, "--check -o new scripts --diff", patch, err));
    const std::string diff = ReadFile(patch);
    EXPECT_NE(std::string::npos,
              diff.find("--- a/new/a.txt\n+++ b/new/a.txt\n@@ -18,7 +18,7 @@\n"
                        "     classId = 3\n     NEW REQUEST HTTP\n         Verb = \"GET\"\n"
                        "-        URL = \"/c\"\n+        URL = \"/changed\"\n"))
        << diff;
    EXPECT_NE(std::string::npos,
              diff.find("--- /dev/null\n+++ \"b/new/sub/\\303\\234ber "
                        "pr\\303\\274fung.txt\"\t\n@@ -0,0 +1,"))
        << diff;
    // Standard output holds the diff alone.
    EXPECT_EQ(0u, diff.find("--- a/new/a.txt\n"));
    EXPECT_EQ(
        "Output file new/a.txt is not up to date with scripts/a.txt\n"
        "Output file new/sub/Über prüfung.txt is missing for scripts/sub/Über "
        "prüfung.txt\nquelt: 2 scripts checked: 1 not current, 1 missing\n"
        "quelt: note: quelt -o new scripts makes new current\n",
        ReadFile(err));
    ASSERT_EQ(0, Shell(dir, std::string(tool.command) + " <" + Quote(patch)));
    EXPECT_EQ(0, QueltIn(dir, "--check -o new scripts"));
    EXPECT_EQ(0, QueltIn(dir, "--check -o new scripts --diff", patch));
    EXPECT_EQ("", ReadFile(patch));
  }
}

// With --orphans, the diff removes the files quelt wrote that no script
// maps to any more, and a file quelt did not write stays.
TEST_F(QueltTest, DiffOfOrphansAppliedRemovesThem) {
  SKIP_WITHOUT_PATCH_TOOLS();
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    const std::string dir = Path(tool.name);
    Put(dir + "/scripts/a.txt", kScript);
    Put(dir + "/scripts/gone.txt", kOther);
    ASSERT_EQ(0, QueltIn(dir, "-o new scripts"));
    std::filesystem::remove(FsPath(dir + "/scripts/gone.txt"));
    Put(dir + "/new/mine.txt", "# my notes\n");
    MakeRepository(dir);
    const std::string patch = Path(std::string(tool.name) + ".patch");
    EXPECT_EQ(1, QueltIn(dir, "--check -o new --orphans scripts --diff", patch));
    const std::string diff = ReadFile(patch);
    EXPECT_EQ(0u, diff.find("--- a/new/gone.txt\n+++ /dev/null\n@@ -1,11 +0,0 @@\n-###"))
        << diff;
    ASSERT_EQ(0, Shell(dir, std::string(tool.command) + " <" + Quote(patch)));
    EXPECT_FALSE(Exists(dir + "/new/gone.txt"));
    EXPECT_EQ("# my notes\n", ReadFile(dir + "/new/mine.txt"));
    EXPECT_EQ(0, QueltIn(dir, "--check -o new --orphans scripts"));
  }
}

TEST_F(QueltTest, DiffOfScriptsAppliedConvertsThemInPlace) {
  SKIP_WITHOUT_PATCH_TOOLS();
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    const std::string dir = Path(tool.name);
    Put(dir + "/scripts/a.txt", kScript);
    Put(dir + "/" + kOtherName, kOther);
    // What --in-place would make of them, for the end.
    ASSERT_EQ(0, QueltIn(dir, "-o ../" + std::string(tool.name) + "-wanted scripts"));
    MakeRepository(dir);
    const std::string patch = Path(std::string(tool.name) + ".patch");
    EXPECT_EQ(0, QueltIn(dir, "--check ./scripts --diff", patch));
    EXPECT_NE(std::string::npos,
              ReadFile(patch).find("--- a/scripts/a.txt\n+++ b/scripts/a.txt\n"
                                   "@@ -1,5 +1,"));
    ASSERT_EQ(0, Shell(dir, std::string(tool.command) + " <" + Quote(patch)));
    const std::string wanted = Path(std::string(tool.name) + "-wanted");
    EXPECT_EQ(ReadFile(wanted + "/a.txt"), ReadFile(dir + "/scripts/a.txt"));
    EXPECT_EQ(ReadFile(wanted + "/sub/Über prüfung.txt"),
              ReadFile(dir + "/" + kOtherName));
    // Scripts in the new style are left as they are: nothing to change.
    EXPECT_EQ(0, QueltIn(dir, "--check scripts --diff", patch));
    EXPECT_EQ("", ReadFile(patch));
  }
}

// What -o would not write gives no hunk, and is said on standard error.
TEST_F(QueltTest, DiffHasNoHunkWhereOutputWouldWriteNothing) {
  const std::string dir = dir_;
  Put(dir + "/scripts/bad.txt", "1 GET /a\nx\n");
  Put(dir + "/scripts/hand.txt", kGood);
  Put(dir + "/scripts/good.txt", kGood);
  Put(dir + "/new/hand.txt", "written by hand\n");
  const std::string patch = Path("../p.patch");
  const std::string err = Path("../p.err");
  EXPECT_EQ(1, QueltIn(dir, "--check -o new scripts --diff", patch, err));
  EXPECT_EQ("--- /dev/null\n+++ b/new/good.txt\n@@ -0,0 +1," +
                std::to_string(std::count(kGoodConverted.begin(),
                                          kGoodConverted.end(), '\n')) +
                " @@\n",
            ReadFile(patch).substr(0, ReadFile(patch).find(" @@\n") + 4));
  EXPECT_EQ(std::string::npos, ReadFile(patch).find("bad.txt"));
  EXPECT_EQ(std::string::npos, ReadFile(patch).find("hand.txt"));
  const std::string said = ReadFile(err);
  EXPECT_NE(std::string::npos, said.find("Error parsing line 2 of scripts/bad.txt\n"));
  EXPECT_NE(std::string::npos,
            said.find("quelt: new/hand.txt: not written by quelt; not replaced\n"))
      << said;
  EXPECT_NE(std::string::npos,
            said.find("quelt: 3 scripts checked: 1 not current, 1 missing, 1 failed\n"))
      << said;
}

#endif  // _WIN32

}  // namespace
