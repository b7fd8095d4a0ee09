// End-to-end tests of what the old rules accept but change: each such line
// is warned of on standard error, where an editor has it, and the output,
// standard output and the status are those of the old converter; with
// --strict the line fails as a malformed one.  In the two-argument form and
// in a suite alike, with the platform's line ends.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_text.h"
#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"

namespace {

struct WarningCase {
  const char* name;
  std::string input;
  std::vector<std::string> warnings;  // "LINE:COLUMN", in order
  std::string output;                 // after the header
  // With --strict: the old converter's number of the refused line (that
  // of its first piece), 0 when nothing is refused, and the output up to
  // it, after the header.
  int strictLine;
  std::string strictOutput;
};

void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Blocks(const std::string& classId, int count) {
  std::string blocks;
  for (int i = 1; i <= count; ++i)
    blocks += ExpectedBlock(classId, "/" + std::to_string(i));
  return blocks;
}

const std::string kComment1023 = "#" + std::string(1022, 'c');
const std::string kBlockA = ExpectedBlock("1", "/a");

const WarningCase kCases[] = {
    // An empty line gives two, as the old converter wrote it.
    {"Unchanged", "# c\n3 GET /a#top\n\n", {},
     "# c\n" + ExpectedBlock("3", "/a#top") + "\n\n", 0, ""},
    {"UrlsPastTheHundredth", "1 GET" + UrlFields(102) + "\n",
     {"1:" + std::to_string(std::string("1 GET" + UrlFields(100)).size() + 2)},
     Blocks("1", 100), 1, ""},
    {"AfterTheClassNumber", "# a\n12abc GET /a\n", {"2:3"},
     "# a\n" + ExpectedBlock("12", "/a"), 2, "# a\n"},
    {"NoUrl", "1 GET /a\n7 GET\n1 GET /a\n", {"2:6"}, kBlockA + kBlockA, 2,
     kBlockA},
    {"TrailingComment", "3 GET /a # note\n", {"1:10"},
     ExpectedBlock("3", "/a") + ExpectedBlock("3", "#") + ExpectedBlock("3", "note"),
     1, ""},
    {"TwoKindsOnEachOfTwoLines", "5x GET #\n5x GET #\n", {"1:2", "1:8", "2:2", "2:8"},
     ExpectedBlock("5", "#") + ExpectedBlock("5", "#"), 1, ""},
    // A commented-out request that the pieces make live.
    {"CommentHidingARequest", "1 GET /a\n" + kComment1023 + "2 GET /evil.htm\n",
     {"2:1024"}, kBlockA + kComment1023 + "\n" + ExpectedBlock("2", "/evil.htm"),
     2, kBlockA},
    {"Line1022", std::string(1022, '#') + "\n", {}, std::string(1022, '#') + "\n",
     0, ""},
    // 1023 characters and the LF: the LF alone is a second piece.
    {"Line1023", kComment1023 + "\n1 GET /a\n", {"1:1024"},
     kComment1023 + "\n\n\n" + kBlockA, 1, ""},
    {"Line2100", std::string(2100, '#') + "\n", {"1:1024"},
     std::string(1023, '#') + "\n" + std::string(1023, '#') + "\n" +
         std::string(54, '#') + "\n",
     1, ""},
};

// The positions of what standard error says of in.txt, as "LINE:COLUMN"
// with `kind` ("warning" or "error").
std::vector<std::string> Positions(const std::string& err, const std::string& kind) {
  std::vector<std::string> positions;
  const std::regex told("in\\.txt:([0-9]+):([0-9]+): " + kind + ":");
  for (std::sregex_iterator it(err.begin(), err.end(), told), end; it != end; ++it)
    positions.push_back((*it)[1].str() + ":" + (*it)[2].str());
  return positions;
}

std::string Plural(size_t count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

class WarningTest : public QueltTest, public testing::WithParamInterface<WarningCase> {
 protected:
  Ran Run(const std::vector<std::string>& args) {
    std::vector<std::string> expanded;
    for (const std::string& arg : args)
      expanded.push_back(Expand(arg, dir_));
    return RunQuelt(expanded, scratch_);
  }
};

TEST_P(WarningTest, TwoArgumentForm) {
  const WarningCase& c = GetParam();
  WriteFile(Path("in.txt"), Native(c.input));
  Ran ran = Run({"{dir}/in.txt", "{dir}/out.txt"});
  EXPECT_EQ(0, ran.status);
  EXPECT_EQ(Native(Expand("File {dir}/in.txt successfully converted and stored in "
                          "{dir}/out.txt\n", dir_)),
            ran.out);
  EXPECT_EQ(c.warnings, Positions(ran.err, "warning")) << ran.err;
  EXPECT_EQ(Native(ExpectedHeader() + c.output), ReadFile(Path("out.txt")));

  Ran strict = Run({"--strict", "{dir}/in.txt", "{dir}/out.txt"});
  if (c.strictLine == 0) {
    EXPECT_EQ(0, strict.status);
    EXPECT_EQ("", strict.err);
    return;
  }
  EXPECT_EQ(1, strict.status);
  EXPECT_EQ(Native(Expand(Failure("Error parsing line " + std::to_string(c.strictLine) +
                                  " of {dir}/in.txt"),
                          dir_)),
            strict.out);
  const std::vector<std::string> errors = Positions(strict.err, "error");
  ASSERT_FALSE(errors.empty()) << strict.err;
  EXPECT_EQ(c.warnings[0].substr(0, c.warnings[0].find(':')),
            errors[0].substr(0, errors[0].find(':')));
  EXPECT_TRUE(Positions(strict.err, "warning").empty()) << strict.err;
  EXPECT_EQ(Native(ExpectedHeader() + c.strictOutput), ReadFile(Path("out.txt")));
}

TEST_P(WarningTest, Suite) {
  const WarningCase& c = GetParam();
  MakeFiles(dir_, {Folder("in"), {"in/in.txt", Native(c.input)}});
  const std::string warned =
      c.warnings.empty() ? "" : "; " + Plural(c.warnings.size(), "warning");
  Ran ran = Run({"-o", "{dir}/out", "{dir}/in"});
  EXPECT_EQ(0, ran.status);
  EXPECT_EQ(c.warnings, Positions(ran.err, "warning")) << ran.err;
  EXPECT_NE(std::string::npos,
            ran.err.find(Native("quelt: 1 script: 1 converted" + warned + "\n")))
      << ran.err;
  EXPECT_EQ(Native(ExpectedHeader() + c.output), ReadFile(Path("out/in.txt")));

  // -q names only what failed on standard output, and keeps the warnings.
  Ran quiet = Run({"-q", "--check", "{dir}/in"});
  EXPECT_EQ(0, quiet.status);
  EXPECT_EQ("", quiet.out);
  EXPECT_EQ(c.warnings, Positions(quiet.err, "warning")) << quiet.err;

  Ran strict = Run({"--strict", "-o", "{dir}/strict", "{dir}/in"});
  EXPECT_EQ(c.strictLine == 0 ? 0 : 1, strict.status);
  EXPECT_TRUE(Positions(strict.err, "warning").empty()) << strict.err;
  EXPECT_EQ(c.strictLine != 0, !Positions(strict.err, "error").empty()) << strict.err;
  EXPECT_EQ(c.strictLine == 0, Exists(Path("strict/in.txt")));
}

INSTANTIATE_TEST_SUITE_P(Inputs, WarningTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WarningCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
