/*
 * Checks how quelt's command line is read, mostly through tables that pair a list of words with
 * the result it must give. A row's words go through Parse, which lays them out as an argv for
 * ParseArguments, and one parameterised test compares the outcome with the row. Two smaller tests
 * follow: one carries a parsed line on through CommandOf to see which line end the settings
 * choose, the other asks NearestOption for the spelling to suggest. The tests share constant
 * tables and no changing state, so they can run in any order.
 */
#include "cli/arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Copies char by char into whatever character type PathString has, with no decoding, so the texts
// in these tables should stay plain ASCII.
PathString P(const char* text) {
  std::string narrow = text;
  return PathString(narrow.begin(), narrow.end());
}

// The argv lives only as long as this call, yet the tests read the result afterwards. Whatever
// ParseArguments answers, the `eol` pointer included, therefore has to own its text or point at
// something that outlasts the argv.
ParsedArguments Parse(const std::vector<const char*>& words) {
  // The program's own name takes argv[0], so a row's first word lands at argv[1], as on a real
  // command line.
  std::vector<PathString> owned = {P("quelt")};
  for (const char* word : words)
    owned.push_back(P(word));
  // Pointers are taken in a second loop, once `owned` has stopped growing: a push_back that
  // reallocates moves the strings and could leave earlier c_str() pointers dangling.
  std::vector<const PathChar*> argv;
  for (const PathString& word : owned)
    argv.push_back(word.c_str());
  // No null pointer closes this argv, unlike the one main receives, so the parser has to stop at
  // argc.
  return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

// One command line and what it must parse to. Rows are filled by position, so a new field belongs
// at the end, with a default, or every row shifts. When `error` is set, only it and `sarif` are
// compared and the other expectations are placeholders: BadJobs says kPair although its line gives
// --check.
struct ArgumentCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  std::vector<const char*> words;
  Mode mode;
  // Not compared for --help and --version, whose rows leave it empty even when the line has an
  // operand.
  std::vector<const char*> paths;
  // Holds "-" for the pipe form, since the parser keeps the value of -o as given.
  const char* outDir;
  // 0 when the line has no -j, the same value as the default in Arguments.
  int jobs;
  std::string error;  // empty when the line is fine
  const char* sarif = "";  // checked even when the line has an error
  // In the order given on the line. Of the two pattern lists this is the one compared; a row with
  // a flag such as --strict or --prune shows that the line is accepted or refused, not that the
  // flag was stored.
  std::vector<const char*> exclude = {};
  const char* eol = nullptr;  // --eol's value as kept
};

// Several rows hold two mistakes to pin down which is reported. In "--check --bogus -j0 a" the bad
// value wins over the unknown option before it; in "-j2 --check=yes a" the unknown option wins
// over the lack of a mode. Repeated values are compared as text, so -j4 with -j 04 is refused
// though both mean 4. The --sarif-root rows depend on the disk: "." must be a folder, and the
// working directory must have none called "no such folder".
const ArgumentCase kCases[] = {
    // The two-argument form takes anything as a file name.
    {"Pair", {"in.txt", "out.txt"}, Mode::kPair, {"in.txt", "out.txt"}, "", 0, ""},
    {"PairOfDashes", {"-x", "--chekc"}, Mode::kPair, {"-x", "--chekc"}, "", 0, ""},
    {"PairAfterDoubleDash", {"--", "--check", "b"}, Mode::kPair, {"--check", "b"},
     "", 0, ""},
    {"ThreeWithoutOptions", {"a", "b", "c"}, Mode::kPair, {"a", "b", "c"}, "", 0,
     ""},
    // Options wherever they stand.
    {"HelpWithAPath", {"--help", "out.txt"}, Mode::kHelp, {}, "", 0, ""},
    {"ShortHelpLast", {"a", "-h"}, Mode::kHelp, {}, "", 0, ""},
    {"Version", {"x", "--version"}, Mode::kVersion, {}, "", 0, ""},
    {"CheckFirst", {"--check", "x.txt"}, Mode::kCheck, {"x.txt"}, "", 0, ""},
    // Values attached or apart.
    {"OutDirApart", {"-o", "new", "a", "b"}, Mode::kOutDir, {"a", "b"}, "new", 0,
     ""},
    {"OutDirAttached", {"-onew", "a"}, Mode::kOutDir, {"a"}, "new", 0, ""},
    {"OutDirLong", {"--out-dir=new", "a"}, Mode::kOutDir, {"a"}, "new", 0, ""},
    {"OutDirLongApart", {"a", "--out-dir", "new"}, Mode::kOutDir, {"a"}, "new", 0,
     ""},
    {"JobsAttached", {"-j4", "--check", "a"}, Mode::kCheck, {"a"}, "", 4, ""},
    {"JobsApart", {"--jobs", "3", "--check", "a"}, Mode::kCheck, {"a"}, "", 3, ""},
    {"JobsWithEquals", {"--jobs=2", "--in-place", "a"}, Mode::kInPlace, {"a"}, "",
     2, ""},
    {"FileNamedLikeAnOption", {"--check", "--", "--check"}, Mode::kCheck,
     {"--check"}, "", 0, ""},
    {"OptionAsTheValueOfAnother", {"--check", "--exclude", "--sarif", "keep.txt",
     "dir"}, Mode::kCheck, {"keep.txt", "dir"}, "", 0, "", "", {"--sarif"}},
    {"SarifBeforeDoubleDash", {"--sarif", "log.sarif", "--", "--sarif", "x"},
     Mode::kPair, {"--sarif", "x"}, "", 0, "", "log.sarif"},

    // --help and --version win over anything else, errors included, but
    // only where they stand as options.
    {"HelpOverBadJobs", {"-j0", "--help"}, Mode::kHelp, {}, "", 0, ""},
    {"HelpOverAMode", {"--check", "--help"}, Mode::kHelp, {}, "", 0, ""},
    {"HelpOverTwoModes", {"--check", "--in-place", "-h"}, Mode::kHelp, {}, "",
     0, ""},
    {"HelpOverMissingValue", {"--help", "-o"}, Mode::kHelp, {}, "", 0, ""},
    {"VersionOverUnknownOption", {"--bogus", "--version"}, Mode::kVersion, {},
     "", 0, ""},
    {"HelpBeforeVersion", {"--version", "--help"}, Mode::kHelp, {}, "", 0, ""},
    {"HelpAfterDoubleDash", {"--", "--help"}, Mode::kPair, {"--help"}, "", 0,
     ""},
    {"HelpAsTheValueOfAnOption", {"--exclude", "--help", "--check", "a"},
     Mode::kCheck, {"a"}, "", 0, "", "", {"--help"}},

    // Errors of the new forms.
    {"UnknownOption", {"--check", "--chekc", "a"}, Mode::kCheck, {}, "", 0,
     "unknown option --chekc; did you mean --check?"},
    {"UnknownOptionFarFromAny", {"--check", "--zzzzzzzz", "a"}, Mode::kCheck, {},
     "", 0, "unknown option --zzzzzzzz"},
    {"MissingValue", {"a", "-o"}, Mode::kPair, {}, "", 0, "--out-dir needs a value"},
    {"BadJobs", {"-j0", "--check", "a"}, Mode::kPair, {}, "", 0,
     "--jobs takes a number from 1 to 1024, not \"0\""},
    {"BadProgress", {"--progress=sometimes", "--check", "a"}, Mode::kPair, {}, "",
     0, "--progress takes auto, always or never, not \"sometimes\""},
    {"BadEol", {"--eol=cr", "--check", "a"}, Mode::kPair, {}, "", 0,
     "--eol takes lf, crlf or native, not \"cr\""},
    {"EolInUpperCase", {"--eol", "LF", "-o", "out", "a"}, Mode::kPair, {}, "", 0,
     "--eol takes lf, crlf or native, not \"LF\""},
    {"EolWithoutValue", {"--check", "a", "--eol"}, Mode::kPair, {}, "", 0,
     "--eol needs a value"},
    // Two files take --eol as they take -q; anything else needs a mode.
    {"EolWithTwoFiles", {"--eol", "crlf", "in.txt", "out.txt"}, Mode::kPair,
     {"in.txt", "out.txt"}, "", 0, "", "", {}, "crlf"},
    {"EolWithoutAMode", {"--eol=lf", "a", "b", "c"}, Mode::kPair, {}, "", 0,
     "--eol takes two files, or a mode: -o DIR, --in-place or --check"},
    {"StrictWithTwoFiles", {"--strict", "in.txt", "out.txt"}, Mode::kPair,
     {"in.txt", "out.txt"}, "", 0, ""},
    {"StrictWithoutAMode", {"--strict", "a", "b", "c"}, Mode::kPair, {}, "", 0,
     "--strict takes two files, or a mode: -o DIR, --in-place or --check"},
    {"DiffWithoutCheck", {"-o", "out", "--diff", "a"}, Mode::kOutDir, {}, "", 0,
     "--diff goes with --check: --check -o DIR --diff shows what -o DIR would "
     "change, --check --diff what --in-place would"},
    {"EolCheckOutDir", {"--check", "-o", "out", "--eol=native", "a"},
     Mode::kCheckOutDir, {"a"}, "out", 0, "", "", {}, "native"},
    {"TwoModes", {"--check", "--in-place", "a"}, Mode::kCheck, {}, "", 0,
     "-o, --in-place and --check are modes of their own: give one"},
    // --check with -o, in either order: is the output folder current?
    {"CheckOutDir", {"--check", "-o", "out", "a"}, Mode::kCheckOutDir, {"a"}, "out",
     0, ""},
    {"OutDirThenCheck", {"-oout", "--check", "a"}, Mode::kCheckOutDir, {"a"}, "out",
     0, ""},
    {"CheckOutDirAndInPlace", {"--check", "-o", "out", "--in-place", "a"},
     Mode::kCheckOutDir, {}, "", 0,
     "-o, --in-place and --check are modes of their own: give one"},
    {"SuiteOptionWithoutAMode", {"-j2", "a", "b"}, Mode::kPair, {}, "", 2,
     "-j, --fail-fast, --include, --exclude and --progress need a mode: -o DIR, "
     "--in-place or --check"},
    {"NoPath", {"--check"}, Mode::kCheck, {}, "", 0,
     "no script or folder to convert"},
    {"ValueOnAFlag", {"-j2", "--check=yes", "a"}, Mode::kPair, {}, "", 0,
     "unknown option --check=yes; did you mean --check?"},
    {"FirstErrorKept", {"-j0", "--progress=sometimes", "--check", "a"},
     Mode::kPair, {}, "", 0, "--jobs takes a number from 1 to 1024, not \"0\""},
    // --orphans and --prune look at a whole output folder.
    {"Orphans", {"--check", "-o", "out", "--orphans", "a"}, Mode::kCheckOutDir,
     {"a"}, "out", 0, ""},
    {"Prune", {"--prune", "-o", "out", "a"}, Mode::kOutDir, {"a"}, "out", 0, ""},
    {"OrphansWithoutCheck", {"-o", "out", "--orphans", "a"}, Mode::kOutDir, {}, "",
     0, "--orphans needs --check -o DIR"},
    {"OrphansInPlace", {"--in-place", "--orphans", "a"}, Mode::kInPlace, {}, "", 0,
     "--orphans needs --check -o DIR"},
    {"OrphansOfTwoFiles", {"a", "b", "--orphans"}, Mode::kPair, {}, "", 0,
     "--orphans needs --check -o DIR"},
    {"PruneWithCheck", {"--check", "-o", "out", "--prune", "a"},
     Mode::kCheckOutDir, {}, "", 0, "--prune needs -o DIR"},
    {"PruneToStandardOutput", {"-o", "-", "--prune", "a"}, Mode::kPipe, {}, "", 0,
     "--prune needs -o DIR"},
    {"PruneInPlace", {"--in-place", "--prune", "a"}, Mode::kInPlace, {}, "", 0,
     "--prune needs -o DIR"},
    // --force-exclude is a flag of the modes; the pipe form takes it as it
    // takes the patterns, and its one script is never left out.
    {"ForceExcludeWithAValue", {"--check", "--force-exclude=yes", "a"}, Mode::kPair,
     {}, "", 0, "unknown option --force-exclude=yes; did you mean --force-exclude?"},
    {"ForceExcludeInThePipeForm", {"-o", "-", "--force-exclude", "a"}, Mode::kPipe,
     {"a"}, "-", 0, ""},
    {"ForceExcludeWithTwoFiles", {"--force-exclude", "a", "b"}, Mode::kPair, {}, "",
     0, "--force-exclude needs a mode: -o DIR, --in-place or --check; two files "
        "take no patterns"},
    {"BadValueBeforeUnknownOption", {"--check", "--bogus", "-j0", "a"},
     Mode::kPair, {}, "", 0, "--jobs takes a number from 1 to 1024, not \"0\""},

    // An option of one value given twice gives one value, as typed; the
    // first stands.  --include and --exclude add up.
    {"OutDirTwice", {"-o", "-", "-o", "out", "x.txt"}, Mode::kPipe, {}, "", 0,
     "-o given twice (- and out)"},
    {"OutDirTwiceLongThenShort", {"--out-dir=a", "-ob", "x.txt"}, Mode::kOutDir, {},
     "", 0, "-o given twice (a and b)"},
    {"OutDirTwiceTheSame", {"-o", "out", "x.txt", "--out-dir=out"}, Mode::kOutDir,
     {"x.txt"}, "out", 0, ""},
    {"JobsTwiceTheSame", {"-j4", "--check", "-j4", "a"}, Mode::kCheck, {"a"}, "", 4,
     ""},
    {"JobsTwiceAsTypedDiffer", {"-j4", "--check", "-j", "04", "a"}, Mode::kCheck, {},
     "", 0, "-j given twice (4 and 04)"},
    {"ProgressTwice", {"--progress=auto", "--check", "--progress", "never", "a"},
     Mode::kCheck, {}, "", 0, "--progress given twice (auto and never)"},
    {"SarifTwice", {"--sarif", "a.sarif", "--check", "--sarif=b.sarif", "a"},
     Mode::kCheck, {}, "", 0, "--sarif given twice (a.sarif and b.sarif)",
     "a.sarif"},
    {"EolTwice", {"--eol=lf", "--check", "--eol", "crlf", "a"}, Mode::kCheck, {},
     "", 0, "--eol given twice (lf and crlf)"},
    {"EolTwiceTheSame", {"--eol=lf", "--in-place", "--eol", "lf", "a"},
     Mode::kInPlace, {"a"}, "", 0, "", "", {}, "lf"},
    {"ExcludeTwice", {"--check", "--exclude", "a", "--exclude=b", "dir"},
     Mode::kCheck, {"dir"}, "", 0, "", "", {"a", "b"}},
    // Standard output is never the log.
    {"SarifIsStandardOutput", {"--check", "--sarif=-", "a"}, Mode::kCheck, {}, "", 0,
     "--sarif takes a file, not standard output; write --sarif ./- for a file "
     "named -"},
    {"SarifNamedDash", {"--check", "--sarif", "./-", "a"}, Mode::kCheck, {"a"}, "", 0,
     "", "./-"},

    // The log is known whatever else is wrong, so that it can say so.
    {"SarifBeforeAnUnknownOption", {"--sarif=log.sarif", "--bogus"}, Mode::kPair,
     {}, "", 0, "unknown option --bogus", "log.sarif"},
    {"SarifAfterAnUnknownOption", {"--bogus", "--sarif", "log.sarif"},
     Mode::kPair, {}, "", 0, "unknown option --bogus", "log.sarif"},
    {"SarifAfterBadJobs", {"-j0", "--sarif", "log.sarif", "--check", "a"},
     Mode::kPair, {}, "", 0, "--jobs takes a number from 1 to 1024, not \"0\"",
     "log.sarif"},
    {"SarifWithoutItsValue", {"--check", "a", "--sarif"}, Mode::kPair, {}, "", 0,
     "--sarif needs a value", ""},

    // What shapes the log needs a log; standard input's name needs "-".
    {"SarifRootAndCategory",
     {"--sarif", "l.sarif", "--sarif-root", ".", "--sarif-category=lint", "--check", "a"},
     Mode::kCheck, {"a"}, "", 0, "", "l.sarif"},
    {"SarifRootWithoutALog", {"--sarif-root", ".", "--check", "a"}, Mode::kCheck, {},
     "", 0, "--sarif-root needs --sarif FILE"},
    {"SarifCategoryWithoutALog", {"--check", "--sarif-category", "x", "a"},
     Mode::kCheck, {}, "", 0, "--sarif-category needs --sarif FILE"},
    {"SarifRootNotAFolder",
     {"--sarif", "l.sarif", "--sarif-root", "no such folder", "--check", "a"},
     Mode::kCheck, {}, "", 0,
     "--sarif-root takes a folder, and no such folder is none", "l.sarif"},
    {"EmptyCategory", {"--sarif", "l.sarif", "--sarif-category=", "--check", "a"},
     Mode::kCheck, {}, "", 0, "--sarif-category needs a name", "l.sarif"},
    {"StdinFilenameWithCheck", {"--check", "--stdin-filename", "a/b.txt", "-"},
     Mode::kCheck, {"-"}, "", 0, ""},
    {"StdinFilenameWithThePipe", {"--stdin-filename=b.txt", "-o", "-", "-"},
     Mode::kPipe, {"-"}, "-", 0, ""},
    {"StdinFilenameWithoutDash", {"--check", "--stdin-filename", "b.txt", "b.txt"},
     Mode::kCheck, {}, "", 0,
     "--stdin-filename names standard input, which is read as a PATH of - "
     "(--check - or -o - -)"},
    {"StdinFilenameWithTwoFiles", {"--stdin-filename", "b.txt", "-", "out.txt"},
     Mode::kPair, {}, "", 0,
     "--stdin-filename names standard input, which is read as a PATH of - "
     "(--check - or -o - -)"},
    {"StdinFilenameIntoAFolder", {"--stdin-filename", "b.txt", "-o", "new", "-"},
     Mode::kOutDir, {}, "", 0,
     "-o DIR cannot take -: standard input has no name to be written under; use -o -"},
    {"StdinFilenameEmpty", {"--stdin-filename=", "--check", "-"}, Mode::kCheck, {},
     "", 0, "--stdin-filename needs a name"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgumentCase. Without it a failure would show the row as raw bytes instead of its name.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
  *os << c.name;
}

class ArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

// Runs once per row. The EXPECT checks do not stop the test, so one run shows every field that
// differs.
TEST_P(ArgumentsTest, ParsesAsTheRulesSay) {
  const ArgumentCase& c = GetParam();
  ParsedArguments parsed = Parse(c.words);
  // The whole message is compared, so rewording an error in the parser means changing its rows
  // here too.
  EXPECT_EQ(c.error, parsed.error);
  // Stands before the early return because the log's path must be known on a bad line as well:
  // "-j0 --sarif log.sarif --check a" fails on its jobs and must still answer log.sarif. A refused
  // "--sarif=-" must leave it empty.
  EXPECT_EQ(P(c.sarif), parsed.arguments.sarif);
  // Tests the expected error, not the actual one: a line that should be fine but is refused goes
  // on to the other checks and shows what was parsed.
  if (!c.error.empty())
    return;
  // Compared as ints so that a failure prints readable numbers, counted from kPair as 0; kCheck is
  // 3.
  EXPECT_EQ(static_cast<int>(c.mode), static_cast<int>(parsed.arguments.mode));
  // Built as PathStrings so that the comparison is of texts; the row holds bare pointers, which
  // would compare by address.
  std::vector<PathString> paths;
  for (const char* path : c.paths)
    paths.push_back(P(path));
  // Just the operands are exempt. The checks below still apply to help and version lines: "-j0
  // --help" must leave jobs at 0.
  if (c.mode != Mode::kHelp && c.mode != Mode::kVersion) {
    EXPECT_EQ(paths, parsed.arguments.paths);
  }
  EXPECT_EQ(P(c.outDir), parsed.arguments.outDir);
  EXPECT_EQ(c.jobs, parsed.arguments.jobs);
  std::vector<PathString> exclude;
  for (const char* glob : c.exclude)
    exclude.push_back(P(glob));
  EXPECT_EQ(exclude, parsed.arguments.exclude);
  // Compares the characters, takes two nulls as equal, and tells null (no --eol) from an empty
  // string.
  EXPECT_STREQ(c.eol, parsed.arguments.eol);
}

// Makes a test of each row, named after it, as in Lines/ArgumentsTest.ParsesAsTheRulesSay/BadJobs,
// which a filter can pick out. Without the lambda the tests would be numbered by position, and
// inserting a row would rename those after it.
INSTANTIATE_TEST_SUITE_P(Lines, ArgumentsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ArgumentCase>& info) {
                           return std::string(info.param.name);
                         });

// What each --eol writes; without one, what the platform's text files hold.
TEST(EolSettingsTest, ChoosesTheLineEnd) {
  struct Row {
    std::vector<const char*> words;
    // Whether lines must end in CR LF; false stands for LF alone.
    bool crlf;
    // The word after --eol, or null when the line has none.
    const char* given;
  };
  // The first two rows choose the same line end and differ only in `given`. The difference matters
  // to MendingCommand, which repeats --eol in the command it suggests only when eolGiven is not
  // null. kNativeCrLf rather than a fixed value keeps these rows right on each platform.
  const Row rows[] = {
      {{"--check", "a"}, kNativeCrLf, nullptr},
      {{"--eol=native", "--check", "a"}, kNativeCrLf, "native"},
      {{"--eol=lf", "--check", "a"}, false, "lf"},
      {{"--eol=crlf", "--check", "a"}, true, "crlf"},
  };
  for (const Row& row : rows) {
    // The parsed line is a temporary, gone at the end of this statement, so the settings must not
    // point into it: eolGiven is read just below. The false says that standard input was not found
    // closed.
    const Command command = CommandOf(Parse(row.words), false);
    // The first word differs from row to row, so it is enough to tell which one failed.
    EXPECT_EQ(row.crlf, command.settings.crlf) << row.words[0];
    EXPECT_STREQ(row.given, command.settings.eolGiven) << row.words[0];
  }
}

TEST(NearestOptionTest, NamesOneOptionOrNone) {
  struct Row {
    const char* word;
    // Empty when nothing should be suggested.
    const char* nearest;
  };
  // The near misses cover swapped letters (--chekc, --verison), a dropped dash (--inplace) and a
  // dash and a letter both missing (-chek). An exact option answers itself. For "--jbos=3" the
  // value plays no part and the answer is the bare --jobs. "--x" and "--zzzz" are too far from
  // every option, so a guess there would be a failure.
  const Row rows[] = {
      {"--chekc", "--check"},   {"--in-place", "--in-place"},
      {"--inplace", "--in-place"}, {"-chek", "--check"},
      {"--verison", "--version"}, {"--x", ""},
      {"--zzzz", ""},            {"--jbos=3", "--jobs"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.nearest, NearestOption(row.word)) << row.word;
}

}  // namespace
