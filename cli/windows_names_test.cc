// End-to-end tests of names that Windows reads otherwise than Linux does:
// names beyond any ANSI code page, reserved and trimmed names, names
// without letter case, and wildcards, which cmd.exe leaves to quelt.  The
// same cases run on Linux, where a name is only its bytes, unless they
// cannot exist there.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"
#include "testing/suite_case.h"

namespace fs = std::filesystem;

namespace {

// File names beyond ASCII, and beyond any ANSI code page: each must name
// its own file.  Where a lookalike is given, it exists too, beside the name
// and beside its output, and must be left alone: an ANSI conversion of the
// name would take it instead.
struct NameCase {
  const char* name;
  const char* file;       // UTF-8
  const char* lookalike;  // what a code page would make of it, or ""
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class FileNameTest : public QueltTest, public testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, NamesItsOwnFile) {
  const NameCase& c = GetParam();
  const std::string in = Path(c.file);
  const std::string out = Path(std::string("out-") + c.file);
  WriteFile(in, "1 GET /a\n");
  const std::string keep = "not to be touched\n";
  std::string lookalikeIn;
  std::string lookalikeOut;
  if (c.lookalike[0] != '\0') {
    lookalikeIn = Path(c.lookalike);
    lookalikeOut = Path(std::string("out-") + c.lookalike);
    fs::create_directories(FsPath(lookalikeIn).parent_path());
    fs::create_directories(FsPath(lookalikeOut).parent_path());
    WriteFile(lookalikeIn, keep);
    WriteFile(lookalikeOut, keep);
  }

  Ran converted = RunQuelt({in, out}, scratch_);
  EXPECT_EQ(Native("File " + in + " successfully converted and stored in " +
                   out + "\n"),
            converted.out);
  EXPECT_EQ(0, converted.status);
  EXPECT_EQ(Native(kHeader + Block("1", "/a")), ReadFile(out));

  Ran same = RunQuelt({in, in}, scratch_);
  EXPECT_EQ(Native(Failure("Unable to open output file " + in + kSame)),
            same.out);
  EXPECT_EQ(Native("quelt: " + in + ": is the input file " + in + "\n"),
            same.err);

  const std::string missing = Path(std::string("missing-") + c.file);
  Ran absent = RunQuelt({missing, out}, scratch_);
  EXPECT_EQ(Native(Failure("Unable to open input file " + missing)),
            absent.out);

  EXPECT_EQ("1 GET /a\n", ReadFile(in));
  if (!lookalikeIn.empty()) {
    EXPECT_EQ(keep, ReadFile(lookalikeIn)) << "the lookalike input changed";
    EXPECT_EQ(keep, ReadFile(lookalikeOut)) << "the lookalike was written";
  }
}

const NameCase kNames[] = {
    {"Latin1", "Pr\xC3\xBC" "fung.txt", ""},
    {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0.txt",
     ""},
    {"Cjk", "\xE6\xB8\xAC\xE8\xA9\xA6.txt", ""},
    // U+1F600, a surrogate pair in UTF-16.
    {"EmojiOutsideTheBmp", "\xF0\x9F\x98\x80.txt", ""},
    {"CaronLookalike", "\xC4\x8C" "apek.txt", "Capek.txt"},
    {"PolishLookalike", "\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", "Lodz.txt"},
    {"FullwidthLookalike", "\xEF\xBD\x94\xEF\xBD\x85\xEF\xBD\x93\xEF\xBD\x94.txt",
     "test.txt"},
    // U+FF0F, a fullwidth solidus, is a character of the name, not a folder.
    {"FullwidthSolidus", "sub\xEF\xBC\x8Fx.txt", "sub/x.txt"},
};
INSTANTIATE_TEST_SUITE_P(Names, FileNameTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.name);
                         });

// Suites of such names: cases of the suite table, kept under its name.
const SuiteCase kWindowsNameSuiteCases[] = {
    // cmd.exe expands no wildcard: quelt does, on long names only, without
    // letter case.
    {"WildcardsOnWindows",
     {{"scripts/b.TXT", kGood},
      {"scripts/a.txt1", kGood},
      {"scripts/\xD0\x9F.txt", kGood}},
     {"-o", "new", "scripts/*.txt"},
     0,
     "File scripts/b.TXT successfully converted and stored in new/b.TXT\n"
     "File scripts/\xD0\x9F.txt successfully converted and stored in "
     "new/\xD0\x9F.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {Absent("new/a.txt1"), Converted("new/\xD0\x9F.txt")},
     kWindowsOnly},
    {"WildcardTakesReservedNames",
     {{"in/CON.txt", kGood}, {"in/a.txt", kGood}},
     {"-o", "out", "in/*.txt"},
     0,
     "File in/CON.txt successfully converted and stored in out/CON.txt\n"
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {Converted("out/CON.txt"), Converted("out/a.txt")},
     kWindowsOnly},
    // In the last part of a path only: a folder's name holds no wildcard.
    {"WildcardInAFolderMatchesNothing",
     {{"suite/a/x.txt", kGood}},
     {"--check", "suite/*/*.txt"},
     2,
     "",
     "quelt: suite/*/*.txt: no file matches; wildcards work in the last part of "
     "a path only; see quelt --help\n",
     {},
     kWindowsOnly},

    // Names that Windows takes for devices, or trims, when they are typed:
    // a walk finds them as files, and writes them under the same names.
    {"ReservedAndTrimmedNamesInAFolder",
     {{"in/AUX.txt", kGood},
      {"in/COM1.txt", kGood},
      {"in/CON.txt", kGood},
      {"in/LPT1.txt", kGood},
      {"in/NUL.txt", kGood},
      {"in/end /y.txt", kGood},
      {"in/sub./x.txt", kGood}},
     {"-o", "out", "in"},
     0,
     "File in/AUX.txt successfully converted and stored in out/AUX.txt\n"
     "File in/COM1.txt successfully converted and stored in out/COM1.txt\n"
     "File in/CON.txt successfully converted and stored in out/CON.txt\n"
     "File in/LPT1.txt successfully converted and stored in out/LPT1.txt\n"
     "File in/NUL.txt successfully converted and stored in out/NUL.txt\n"
     "File in/end /y.txt successfully converted and stored in out/end /y.txt\n"
     "File in/sub./x.txt successfully converted and stored in out/sub./x.txt\n",
     "quelt: 7 scripts: 7 converted\n",
     {Converted("out/AUX.txt"), Converted("out/COM1.txt"), Converted("out/CON.txt"),
      Converted("out/LPT1.txt"), Converted("out/NUL.txt"), Converted("out/end /y.txt"),
      Converted("out/sub./x.txt"), Absent("out/sub"), Absent("out/end")},
     kWindowsOnly,
     "only Windows gives such names another meaning"},
    {"ReservedAndTrimmedNamesInPlace",
     {{"in/CON.txt", kGood}, {"in/sub./NUL.txt", kGood}},
     {"--in-place", "in"},
     0,
     "File in/CON.txt successfully converted and stored in in/CON.txt\n"
     "File in/sub./NUL.txt successfully converted and stored in in/sub./NUL.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {Converted("in/CON.txt"), Converted("in/sub./NUL.txt")},
     kWindowsOnly,
     "only Windows gives such names another meaning"},

    // Without letter case as NTFS has it, beyond ASCII too.
    {"CollisionInLetterCase",
     {{"d1/\xC3\x84.txt", kGood}, {"d2/\xC3\xA4.txt", kGood}},
     {"-o", "out", "d1", "d2"},
     2,
     "",
     "quelt: d1/\xC3\x84.txt and d2/\xC3\xA4.txt would both be written to "
     "out/\xC3\xA4.txt; see quelt --help\n",
     {Absent("out")},
     kWindowsOnly,
     "names have letter case here"},
    // NTFS upcases one UTF-16 unit at a time: letters beyond the BMP keep
    // their case.
    {"NoCollisionOfLettersBeyondTheBmp",
     {{"d1/\xF0\x90\x90\x80.txt", kGood}, {"d2/\xF0\x90\x90\xA8.txt", kGood}},
     {"-o", "out", "d1", "d2"},
     0,
     "File d1/\xF0\x90\x90\x80.txt successfully converted and stored in "
     "out/\xF0\x90\x90\x80.txt\n"
     "File d2/\xF0\x90\x90\xA8.txt successfully converted and stored in "
     "out/\xF0\x90\x90\xA8.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {Converted("out/\xF0\x90\x90\x80.txt"), Converted("out/\xF0\x90\x90\xA8.txt")},
     kWindowsOnly,
     "names have letter case here"},
    {"FileWhereAFolderIsNeededInLetterCase",
     {{"d1/\xC3\x84.txt", kGood}, {"d2/\xC3\xA4.txt/x.txt", kGood}},
     {"-o", "out", "d1", "d2"},
     2,
     "",
     "quelt: d1/\xC3\x84.txt would be written to out/\xC3\x84.txt, where "
     "d2/\xC3\xA4.txt/x.txt needs a folder; see quelt --help\n",
     {Absent("out")},
     kWindowsOnly,
     "names have letter case here"},
};
INSTANTIATE_TEST_SUITE_P(Suites, SuiteTest, testing::ValuesIn(kWindowsNameSuiteCases),
                         NameOfSuiteCase);

}  // namespace
