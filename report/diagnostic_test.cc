/*
 * Checks the messages a user reads when a script line is malformed, merely warned of or counted in
 * a summary, and when a system error or a refused output is reported. Tables of cases feed two
 * parametrised tests: Piece wraps a text the way a run would report it, its diagnosis is kept or
 * replaced, and DescribeMalformed turns both into a located message, the source line and a caret
 * line. Those cases compare the whole output, so a single changed space shows up. The plain tests
 * cover what needs more set-up: warnings collected over many lines, cut lines, colours and escaped
 * paths.
 */
#include "report/diagnostic.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_text.h"

namespace {

// A malformed piece as the run reports it: `column` is where the piece
// starts in its line.  It points into `text`.
MalformedPiece Piece(const std::string& text, int64_t line, int64_t column,
                     bool lineGoesOn) {
  // The piece owns nothing, so a test must keep `text` alive and unchanged until the description
  // is made; a temporary string passed here would leave `piece.text` dangling.
  MalformedPiece piece;
  piece.number = line;
  piece.line = line;
  piece.column = column;
  piece.text = text.data();
  // The length travels with the pointer because a text may hold NUL bytes, as in the NulByte and
  // Utf16 cases.
  piece.length = text.size();
  piece.lineGoesOn = lineGoesOn;
  // The last argument marks the first line of the file; in kDescribeCases the Utf16 case is the
  // one that sets it.
  piece.diagnosis = DiagnoseScriptLine(text.data(), text.size(), line == 1);
  return piece;
}

struct DescribeCase {
  const char* name;
  std::string text;
  int64_t line;
  // The start of the piece, not of the fault. SecondPieceOfALongLine has 1024 here and its fault
  // on the first byte, so the message says 4:1024; in a piece that starts at 1, a fault at offset
  // 2 is told as column 3.
  int64_t column;
  bool lineGoesOn;
  std::string expected;  // after "in.txt:"
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescribeCase. Without it a failure would print the raw bytes of the struct instead of the case
// name.
void PrintTo(const DescribeCase& c, std::ostream* os) {
  *os << c.name;
}

// Must stand before kDescribeCases, which concatenates it: the two are initialised at start-up in
// the order of their definitions.
const std::string kExpectedKinds =
    "(expected GET, GET_KEEP_ALIVE, SSL_GET or SSL_GET_KEEP_ALIVE)";

// The caret line is as wide as what is shown, not as the bytes read. "G\x01T" is three bytes but
// is shown as six characters, so its mark is six wide; the four bytes of "G\xC3\x89T" show as
// three characters and get three. Tabs before the fault are repeated under the source line so that
// the caret lines up at any tab width. A literal is split after "\x9B" because the "2" that
// follows would be read as one more hex digit.
const DescribeCase kDescribeCases[] = {
    // Each kind of fault, and where its caret goes.
    {"UnknownKindNearAKind", "5 GET_KEEPALIVE /a\n", 2, 1, false,
     "2:3: error: unknown request kind \"GET_KEEPALIVE\"; did you mean "
     "GET_KEEP_ALIVE?\n"
     "5 GET_KEEPALIVE /a\n"
     "  ^~~~~~~~~~~~~\n"},
    {"NotAClassNumber", "x GET /a\n", 2, 1, false,
     "2:1: error: \"x\" is not a class number\n"
     "x GET /a\n"
     "^\n"},
    {"SignWithoutDigits", "  - GET /a\n", 2, 1, false,
     "2:3: error: \"-\" is not a class number\n"
     "  - GET /a\n"
     "  ^\n"},
    {"ClassOutOfRange", "2147483648 GET /a\n", 2, 1, false,
     "2:1: error: class number \"2147483648\" is outside -2147483648 to "
     "2147483647\n"
     "2147483648 GET /a\n"
     "^~~~~~~~~~\n"},
    {"NoRequestKind", "5\n", 2, 1, false,
     "2:2: error: no request kind after the class number\n"
     "5\n"
     " ^\n"},
    {"UnknownRequestKind", "5 POST /a\n", 2, 1, false,
     "2:3: error: unknown request kind \"POST\" " + kExpectedKinds + "\n"
     "5 POST /a\n"
     "  ^~~~\n"},
    {"NulByte", std::string("1 GET /a\0b\n", 11), 2, 1, false,
     "2:9: error: NUL byte in the line\n"
     "1 GET /a\\x00b\n"
     "        ^~~~\n"},
    {"Utf16", std::string("#\0 \0a\0\n", 7), 1, 1, false,
     "1:1: error: the file looks like UTF-16 (a NUL byte after every other "
     "character): save it as UTF-8 or ANSI\n"
     "#\\x00 \\x00a\\x00\n"
     "^\n"},

    // What the line shows.
    {"TabsKeptUnderTheCaret", "\t5\tPOST\n", 2, 1, false,
     "2:4: error: unknown request kind \"POST\" " + kExpectedKinds + "\n"
     "\t5\tPOST\n"
     "\t \t^~~~\n"},
    {"ControlByteEscaped", "5 G\x01T /a\n", 2, 1, false,
     "2:3: error: unknown request kind \"G\\x01T\"; did you mean GET?\n"
     "5 G\\x01T /a\n"
     "  ^~~~~~\n"},
    {"Utf8ShownAsItIs", "5 G\xC3\x89T /\xC3\xA9\n", 2, 1, false,
     "2:3: error: unknown request kind \"G\xC3\x89T\" " + kExpectedKinds + "\n"
     "5 G\xC3\x89T /\xC3\xA9\n"
     "  ^~~\n"},
    {"AnsiBytesEscaped", "5 G\xC9T\n", 2, 1, false,
     "2:3: error: unknown request kind \"G\\xC9T\"; did you mean GET?\n"
     "5 G\\xC9T\n"
     "  ^~~~~~\n"},
    // CR LF was read as LF: a CR left in a piece is a character of it.
    {"LoneCrIsTheFault", "\r", 2, 1, false,
     "2:1: error: \"\\x0D\" is not a class number\n"
     "\\x0D\n"
     "^~~~\n"},
    // The conversion trims it from the end of the line, but it is shown.
    {"CrBeforeTheLineFeed", "5 POST\r\n", 2, 1, false,
     "2:3: error: unknown request kind \"POST\" " + kExpectedKinds + "\n"
     "5 POST\\x0D\n"
     "  ^~~~\n"},
    // Valid UTF-8 that would act on a terminal or hide what the line says.
    {"HiddenCodePointsEscaped",
     "5 \xEF\xBB\xBF" "GET \xC2\x9B" "2J\xE2\x80\xAE/a\xE2\x81\xA6\n", 2, 1, false,
     "2:3: error: unknown request kind \"\\u{FEFF}GET\" " + kExpectedKinds +
         "\n"
         "5 \\u{FEFF}GET \\u{009B}2J\\u{202E}/a\\u{2066}\n"
         "  ^~~~~~~~~~~\n"},
    {"SecondPieceOfALongLine", "x GET\n", 4, 1024, false,
     "4:1024: error: \"x\" is not a class number\n"
     "...x GET\n"
     "   ^\n"},
    {"PieceWhoseLineGoesOn", "x GET /a", 4, 1, true,
     "4:1: error: \"x\" is not a class number\n"
     "x GET /a...\n"
     "^\n"},
};

// Shares its name with plain tests further down without a clash, because the instantiation adds a
// prefix: Pieces/DescribeMalformedTest.SaysWhereAndWhy/NulByte against
// DescribeMalformedTest.ColoursOnlyWhenAsked. DescribeWarningTest does the same.
class DescribeMalformedTest : public testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeMalformedTest, SaysWhereAndWhy) {
  const DescribeCase& c = GetParam();
  MalformedPiece piece = Piece(c.text, c.line, c.column, c.lineGoesOn);
  // The path prefix is added here, so the table's texts begin at the line number; the last
  // argument leaves colours off.
  EXPECT_EQ("in.txt:" + c.expected, DescribeMalformed("in.txt", piece, false));
}

INSTANTIATE_TEST_SUITE_P(Pieces, DescribeMalformedTest,
                         testing::ValuesIn(kDescribeCases),
                         [](const testing::TestParamInfo<DescribeCase>& info) {
                           // googletest takes letters, digits and underscores in these names and
                           // needs each one to be unique within the table.
                           return std::string(info.param.name);
                         });

// What the old rules change, as a warning and, refused, as an error.
struct WarningCase {
  const char* name;
  std::string text;
  // Given to DiagnoseWarning rather than found by it; the column and the length of the mark are
  // what the test checks.
  Fault warning;
  std::string expected;  // after "in.txt:2:", with "warning:"
};

void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

// Column 399 follows from the text: "1 GET" takes 5 characters, the fields /1 to /9 with their
// spaces 27, /10 to /99 take 360 and /100 takes 5, 397 in all; then comes a space, and /101 starts
// at 399. In NoUrl there is no field to mark, so the caret stands just after the kind, at column
// 6.
const WarningCase kWarningCases[] = {
    {"UrlsDropped", "1 GET" + UrlFields(102) + "\n", Fault::kUrlsDropped,
     "399: warning: 2 URLs past the 100th dropped: a request line makes at most "
     "100 requests\n"
     "...5 /86 /87 /88 /89 /90 /91 /92 /93 /94 /95 /96 /97 /98 /99 /100 /101 "
     "/102\n"
     "                                                                  "
     "^~~~~~~~~\n"},
    {"AfterClassNumber", "-12abc GET /a\n", Fault::kAfterClassNumber,
     "4: warning: \"abc\" after the class number is dropped: the class is -12\n"
     "-12abc GET /a\n"
     "   ^~~\n"},
    {"NoUrl", "7 get  \n", Fault::kNoUrl,
     "6: warning: a request line without a URL: nothing is written for it\n"
     "7 get  \n"
     "     ^\n"},
    {"UrlIsAComment", "3 GET /a # a note\n", Fault::kUrlIsComment,
     "10: warning: \"#\" and the 2 fields after it are taken as URLs, not as a "
     "comment: a comment starts a line\n"
     "3 GET /a # a note\n"
     "         ^~~~~~~~\n"},
    {"LastUrlIsAComment", "3 GET /a #\n", Fault::kUrlIsComment,
     "10: warning: \"#\" is taken as a URL, not as a comment: a comment starts "
     "a line\n"
     "3 GET /a #\n"
     "         ^\n"},
};

class DescribeWarningTest : public testing::TestWithParam<WarningCase> {};

TEST_P(DescribeWarningTest, SaysWhatChanged) {
  const WarningCase& c = GetParam();
  MalformedPiece piece = Piece(c.text, 2, 1, false);
  // Piece has already filled in what DiagnoseScriptLine says; that is replaced by the warning
  // under test.
  piece.diagnosis = DiagnoseWarning(c.text.data(), c.text.size(), c.warning);
  EXPECT_EQ("in.txt:2:" + c.expected, DescribeMalformed("in.txt", piece, false, true));
  // Refused, the same text is an error that says why.
  std::string error = c.expected;
  // The first line feed ends the message line, which is where the reason goes. The insertion comes
  // before the replacement because "error:" is shorter than "warning:", and replacing first would
  // leave `end` two characters too far.
  const size_t end = error.find('\n');
  error.insert(end, " (--strict)");
  error.replace(error.find("warning:"), 8, "error:");
  EXPECT_EQ("in.txt:2:" + error, DescribeMalformed("in.txt", piece, false, false));
}

INSTANTIATE_TEST_SUITE_P(Pieces, DescribeWarningTest,
                         testing::ValuesIn(kWarningCases),
                         [](const testing::TestParamInfo<WarningCase>& info) {
                           return std::string(info.param.name);
                         });

// The warning of a line read in pieces comes once the line was read, and
// is told before what its pieces warned of; more than 20 are counted.
TEST(DescribeWarningTest, ALongLineBeforeItsPiecesAndTwentyShown) {
  // Holds pointers to `records` and, through the pieces, to `first` and `line`, so all of them
  // live until the end of the test.
  MalformedDescriptions descriptions;
  std::vector<MalformedRecord> records;
  descriptions.path = "in.txt";
  descriptions.records = &records;
  const std::string first = "7 GET\n";
  // The piece starts at column 1024 and "7 GET" has 5 characters, so the missing URL is told at
  // 1024 + 5 = 1029.
  MalformedPiece noUrl = Piece(first, 1, 1024, false);
  noUrl.diagnosis = DiagnoseWarning(first.data(), first.size(), Fault::kNoUrl);
  CollectWarning(&descriptions, noUrl);
  // The 1029 here is another sum: 1023 characters of the first piece and the 6 of "7 GET\n", its
  // line feed included.
  LongLine line = {1, 2, 2, 1029, false, {{1024, LongLine::Became::kRequest}}, 1};
  MalformedPiece pieces = noUrl;
  pieces.diagnosis = Diagnosis{Fault::kReadInPieces, 0, 0, 0, 5, false, 0};
  pieces.longLine = &line;
  // Collected second, yet expected first in both the text and the records.
  CollectWarning(&descriptions, pieces);
  // Finished here and again below, with more warnings collected in between, so finishing must not
  // close the descriptions.
  const std::string text = FinishDescriptions(descriptions);
  EXPECT_EQ(0u, text.find("in.txt:1:1024: warning: the line is 1029 characters "
                          "long, read in 2 pieces of at most 1023 characters "
                          "(its LF included), each converted as a line of its "
                          "own: piece 2 (column 1024) became a request line; "
                          "break the line\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("in.txt:1:1029: warning: a request line")) << text;
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(Fault::kReadInPieces, records[0].fault);
  EXPECT_TRUE(records[0].warning);

  for (int line = 2; line <= 30; ++line) {
    MalformedPiece again = Piece(first, line, 1, false);
    again.diagnosis = noUrl.diagnosis;
    CollectWarning(&descriptions, again);
  }
  EXPECT_EQ(31, descriptions.warned);
  const std::string all = FinishDescriptions(descriptions);
  EXPECT_NE(std::string::npos, all.find("quelt: 11 more warnings in in.txt not shown\n"))
      << all;
  EXPECT_EQ(std::string::npos, all.find("in.txt:21:"));
}

TEST(DescribeMalformedTest, CutsALongLineAroundTheFault) {
  // A piece whose first field is fine but whose kind is far along: the
  // caret stays under the kind, with "..." where the line was cut.
  std::string text = "1 " + std::string(100, 'G') + " /a\n";
  MalformedPiece piece = Piece(text, 3, 1, false);
  std::string described = DescribeMalformed("in.txt", piece, false);
  // The message quotes the first 60 characters of the field, while the source line below it is cut
  // by its own limit.
  EXPECT_EQ(0u, described.find("in.txt:3:3: error: unknown request kind \"" +
                               std::string(60, 'G') + "...\""));
  // Offsets of the second and third lines of the description, each just after a line feed.
  size_t source = described.find('\n') + 1;
  size_t caret = described.find('\n', source) + 1;
  // "1 " and 70 letters are 72 characters of the line, the dots not counted.
  EXPECT_EQ("1 " + std::string(70, 'G') + "...\n",
            described.substr(source, caret - source));
  // The mark stops at the cut: 70 wide, not the 100 of the whole field.
  EXPECT_EQ("  ^" + std::string(69, '~') + "\n", described.substr(caret));
}

TEST(DescribeMalformedTest, CutsBeforeAFaultFarAlong) {
  // 200 spaces put the fault at column 201. Here the start is cut: 67 spaces and "x GET" are again
  // 72 characters, and the caret line begins with three more spaces to stand in for the dots.
  std::string text = std::string(200, ' ') + "x GET\n";
  MalformedPiece piece = Piece(text, 3, 1, false);
  EXPECT_EQ("in.txt:3:201: error: \"x\" is not a class number\n..." +
                std::string(67, ' ') + "x GET\n   " + std::string(67, ' ') +
                "^\n",
            DescribeMalformed("in.txt", piece, false));
}

TEST(DescribeMalformedTest, ColoursOnlyWhenAsked) {
  const std::string text = "x\n";
  MalformedPiece piece = Piece(text, 1, 1, false);
  // The location and the message are bold, the word "error:" and the caret bold red, and the
  // source line is left plain. Each colour is reset before its line feed.
  EXPECT_EQ("\033[1min.txt:1:1: \033[1;31merror:\033[0m\033[1m \"x\" is not a "
            "class number\033[0m\nx\n\033[1;31m^\033[0m\n",
            DescribeMalformed("in.txt", piece, true));
}

// The lines after the descriptions.

struct SummaryCase {
  const char* name;
  int64_t malformed;
  bool stoppedLooking;
  // When false the summary is empty even though a malformed piece was counted.
  bool readOn;
  std::string expected;
};

// Twenty descriptions are shown, so the first line counts what is past them: 21 gives 1 and 1000
// gives 980. At exactly 20 that line is left out.
const SummaryCase kSummaries[] = {
    {"One", 1, false, true, "quelt: 1 malformed line in in.txt\n"},
    {"AllShown", 20, false, true, "quelt: 20 malformed lines in in.txt\n"},
    {"OneNotShown", 21, false, true,
     "quelt: 1 more malformed line not shown\n"
     "quelt: 21 malformed lines in in.txt\n"},
    {"StoppedLooking", 1000, true, true,
     "quelt: 980 more malformed lines not shown\n"
     "quelt: 1000 malformed lines in in.txt\n"
     "quelt: stopped looking after 1000 malformed lines\n"},
    // A pipe is not read on: quelt cannot say how many there are.
    {"NotReadOn", 1, false, false, ""},
};

TEST(SummarizeMalformedTest, CountsWhatWasNotShown) {
  for (const SummaryCase& c : kSummaries) {
    ScriptEnd end = StoppedAt(ScriptStop::kMalformedPiece, 0);
    end.malformedPieces = c.malformed;
    end.stoppedLooking = c.stoppedLooking;
    end.readOn = c.readOn;
    EXPECT_EQ(c.expected, SummarizeMalformed("in.txt", end))
        << c.name;
  }
}

TEST(DescribeSystemErrorTest, GivesTheSystemsReason) {
  // Compared with strerror itself, as the wording differs between platforms.
  EXPECT_EQ(std::string("quelt: out.txt: ") + strerror(ENOSPC) + "\n",
            DescribeSystemError("out.txt", ENOSPC));
  // A failure without an error number still says something true.
  EXPECT_EQ(std::string("quelt: out.txt: ") + strerror(EIO) + "\n",
            DescribeSystemError("out.txt", 0));
}

TEST(DescribeSystemErrorTest, EscapesThePath) {
  // In a path even a tab and a line feed are escaped, unlike a tab in a source line, so the
  // message stays on one line; a backslash of the path is kept as it is. The input literal is
  // split after "\xAE" because the "c" would be taken as a hex digit.
  EXPECT_EQ(std::string("quelt: a\\x1B]0;pwned\\x07\\x0D\\x0Ab\\x09\\xFF\\"
                        "u{202E}c\\d.txt: ") +
                strerror(ENOENT) + "\n",
            DescribeSystemError("a\033]0;pwned\a\r\nb\t\xFF\xE2\x80\xAE" "c\\d.txt",
                                ENOENT));
}

TEST(DescribeRefusalTest, SaysWhichFileTheOutputIs) {
  EXPECT_EQ("quelt: b.txt: is the input file a.txt (by another name or link)\n",
            DescribeRefusal("b.txt", "a.txt", OutputRefusal::kInput, false));
  EXPECT_EQ("quelt: a.txt: is the input file a.txt\n",
            DescribeRefusal("a.txt", "a.txt", OutputRefusal::kInput, true));
  // Just the start is compared, which leaves the advice after the colon free to change.
  EXPECT_EQ(0u, DescribeRefusal("b\n.txt", "a.txt", OutputRefusal::kMaybeInput,
                                false)
                    .find("quelt: b\\x0A.txt: may be the input file a.txt: "));
  EXPECT_EQ("quelt: o.txt: is the file standard output writes to\n",
            DescribeRefusal("o.txt", "a.txt", OutputRefusal::kStandardOutput,
                            false));
}

}  // namespace
