/*
 * Feeds whole files to the new-style reader in parts of many sizes and checks that the verdict
 * depends on the bytes alone, not on where they are cut. A reader is started, given its parts in
 * file order and asked for its verdict after the last one. Two tables of files, built at start-up
 * by editing the expected header and blocks, pass through one helper that tries each way of
 * cutting. A last test works without the tables: it refills one buffer for part after part, to try
 * lines at the length limit and one byte past it.
 */
#include "translate/new_style_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_text.h"

namespace {

// Reads `file` in the parts that end at `ends`, the last at its size, and
// answers the verdict at its end.  A part refused is a file refused.
bool ReadsAsNewStyle(const std::string& file, const std::vector<size_t>& ends) {
  // A reader carries its state from part to part, so each run starts a fresh one.
  NewStyleReader reader;
  StartNewStyleReader(&reader);
  bool refused = false;
  // `at` is where the last part ended. The ends must not fall and must stay within the file, since
  // end - at is unsigned; an end equal to `at` gives an empty part.
  size_t at = 0;
  for (size_t end : ends) {
    // A refusal does not stop the loop: the parts after it are still handed over, and the reader
    // has to refuse those too.
    if (!ReadNewStyle(&reader, file.data() + at, end - at))
      refused = true;
    else
      EXPECT_FALSE(refused) << "a part taken after a refusal, up to " << end;
    at = end;
  }
  // The verdict is asked for even after a refusal, which must not be forgotten by then. The
  // reverse is allowed: a file may have all its parts taken and still be refused here, as one cut
  // short in a block can be.
  bool accepted = EndsNewStyle(&reader);
  EXPECT_FALSE(refused && accepted);
  return accepted;
}

// Puts a CR before each LF and leaves other bytes alone, so a CR already in the text stays where
// it is.
std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (char c : text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// Changes the first occurrence only. `from` must occur in the text: otherwise find gives npos and
// replace throws std::out_of_range, which for the tables below happens before any test runs.
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Constants of one file are initialised from top to bottom, so these must stay above the tables
// that are built from them.
const std::string kHeader = ExpectedHeader();
const std::string kBlock = ExpectedBlock("1", "/a");
const std::string kBoth = ExpectedBlock("2", "/b", true, true);
// This line and the two flag lines below must match the text of ExpectedBlock to the byte,
// indentation included, or Replaced does not find them.
const std::string kVerb = "        Verb = \"GET\"\n";
const std::string kSsl = "        SSL = TRUE\n";
const std::string kKeepAlive = "        KeepAlive = TRUE\n";
// The longest lines a piece of 1023 bytes gives: a pass-through line, and
// the URLs of "1 GET URL" and "-2147483648 SSL_GET_KEEP_ALIVE URL".
const std::string kLongestComment = "#" + std::string(1022, 'c');
// Parentheses matter here: in braces, 1023 and ' ' could be taken as a list of characters.
const std::string kLongestBlanks(1023, ' ');
// "1 GET " takes 6 of the 1023 bytes, which leaves 1017: the slash and 1016 more.
const std::string kLongestUrl = "/" + std::string(1016, 'u');
// The class number takes 11 bytes, the request kind 18 and the two blanks 2, so 1023 - 31 leaves
// 992: the slash and 991 more.
const std::string kLongestUrlOfBoth = "/" + std::string(991, 'u');

// One file and the verdict expected at its end. The file is a std::string so that it can hold a
// NUL; a literal with one needs its length spelled out, as in std::string("# a\0b\n", 6).
struct FileCase {
  const char* name;
  std::string file;
  bool accepted;
};

// The accepted files come first, then the refused ones. Limits are tried from both sides: class
// numbers 2147483647 and -2147483648 pass, while 2147483648 and -2147483649 do not.
const FileCase kFiles[] = {
    {"HeaderAlone", kHeader, true},
    {"PassThroughLines",
     kHeader + "# c\n\n\n   \n\t \n \t# indented \t\n#\n###\n", true},
    {"Blocks",
     kHeader + kBlock + ExpectedBlock("-3", "/s", true) +
         ExpectedBlock("4", "/k", false, true) + kBoth + "# c\n" + kBlock,
     true},
    {"ClassIdsOfEveryWidth",
     kHeader + ExpectedBlock("0", "/a") + ExpectedBlock("-1", "/a") +
         ExpectedBlock("2147483647", "/a") + ExpectedBlock("-2147483648", "/a"),
     true},
    {"UrlHoldingQuotesAndControls",
     kHeader + ExpectedBlock("1", "/a\"b\"\v\f\"") + ExpectedBlock("1", "\""),
     true},
    {"LongestLines",
     kHeader + kLongestComment + "\n" + kLongestBlanks + "\n" +
         ExpectedBlock("1", kLongestUrl) +
         ExpectedBlock("-2147483648", kLongestUrlOfBoth, true, true),
     true},
    {"EmptyLinesInPairs", kHeader + "\n\n# c\n\n\n\n\n" + kBlock + "\n\n",
     true},
    {"HeaderAloneInCrLf", WithCrLf(kHeader), true},
    {"CrLfFile", WithCrLf(kHeader + "# c\n\n\n" + kBoth), true},
    // Only a Windows text stream ends at a Ctrl-Z, and only it writes CR LF.
    {"CtrlZInAnLfFile", kHeader + "# \x1A\n" + ExpectedBlock("1", "/\x1A"),
     true},
    {"LoneCrInsideAUrl", kHeader + ExpectedBlock("1", "/a\rb\r"), true},
    {"LoneCrInsideAComment", kHeader + "# a\rb\n", true},

    {"Empty", "", false},
    {"WrongHeader", Replaced(kHeader, "quelt", "Quelt") + kBlock, false},
    {"HeaderLineMissing", Replaced(kHeader, std::string(78, '#') + "\n", "") +
                              kBlock,
     false},
    {"LoneCrInsideTheHeader", Replaced(kHeader, "quelt", "qu\relt"), false},
    {"HeaderWithoutItsEmptyLine", kHeader.substr(0, kHeader.size() - 1), false},
    {"BlockLineOutOfOrder",
     kHeader + Replaced(kBlock, "    NEW REQUEST HTTP\n" + kVerb,
                        kVerb + "    NEW REQUEST HTTP\n"),
     false},
    {"SslAfterKeepAlive",
     kHeader + Replaced(kBoth, kSsl + kKeepAlive, kKeepAlive + kSsl), false},
    {"FlagLineMixingTwoNames",
     kHeader + Replaced(ExpectedBlock("1", "/a", false, true), kKeepAlive,
                        "        SeepAlive = TRUE\n"),
     false},
    {"FlagTwice", kHeader + Replaced(kBoth, kSsl, kSsl + kSsl), false},
    {"ClassIdWithALeadingZero", kHeader + ExpectedBlock("01", "/a"), false},
    {"ClassIdOfZeroes", kHeader + ExpectedBlock("00", "/a"), false},
    {"ClassIdWithPlus", kHeader + ExpectedBlock("+1", "/a"), false},
    {"ClassIdMinusZero", kHeader + ExpectedBlock("-0", "/a"), false},
    {"ClassIdMinusTwice", kHeader + ExpectedBlock("--1", "/a"), false},
    {"ClassIdMinusAlone", kHeader + ExpectedBlock("-", "/a"), false},
    {"ClassIdEmpty", kHeader + ExpectedBlock("", "/a"), false},
    {"ClassIdBeyondInt32", kHeader + ExpectedBlock("2147483648", "/a"), false},
    {"ClassIdBelowInt32", kHeader + ExpectedBlock("-2147483649", "/a"), false},
    {"ClassIdOfTwelveDigits", kHeader + ExpectedBlock("100000000000", "/a"),
     false},
    {"ClassIdWithABlank", kHeader + ExpectedBlock("1 ", "/a"), false},
    {"UrlWithoutItsClosingQuote",
     kHeader + Replaced(kBlock, "/a\"\n", "/a\n"), false},
    {"UrlLineGoingOnAfterItsQuote",
     kHeader + Replaced(kBlock, "/a\"\n", "/a\" \n"), false},
    {"UrlOfTheOpeningQuoteAlone", kHeader + Replaced(kBlock, "/a\"\n", "\n"),
     false},
    {"BlockCutShort",
     kHeader + kBlock.substr(0, kBlock.find("        URL")) + kBlock, false},
    {"BlockCutShortAtTheEnd",
     kHeader + kBlock.substr(0, kBlock.find("        URL")), false},
    {"BlockLineIndentedOutsideABlock", kHeader + "    NEW REQUEST HTTP\n",
     false},
    {"BlockIndented", kHeader + " " + kBlock, false},
    {"OldStyleRequestLineAfterTheHeader", kHeader + "1 GET /a\n", false},
    {"TextAfterTheLastLf", kHeader + "# c", false},
    {"CrAfterTheLastLf", kHeader + "\r", false},
    {"UrlLineWithoutItsLf", kHeader + kBlock.substr(0, kBlock.size() - 1),
     false},
    // The converter trims the CRs that end a line and copies no NUL.
    {"CommentEndingInACr", kHeader + "# c\r\r\n", false},
    {"BlankLineEndingInACr", kHeader + "  \r\r\n", false},
    {"NulInAComment", kHeader + std::string("# a\0b\n", 6), false},
};

// Files in the form of the new style that quelt could never have written:
// the writer's fields come from a piece split on blanks, at most 1023
// bytes long, its empty lines are doubled, and one platform writes all its
// line ends.
const FileCase kNearMisses[] = {
    {"UrlHoldingABlank", kHeader + ExpectedBlock("1", "/a b"), false},
    {"UrlHoldingATab", kHeader + ExpectedBlock("1", "/a\tb"), false},
    {"UrlEmpty", kHeader + ExpectedBlock("1", ""), false},
    {"UrlHoldingANul", kHeader + ExpectedBlock("1", std::string("/a\0b", 4)),
     false},
    {"CrLfHeaderThenLfBlocks", WithCrLf(kHeader) + kBlock, false},
    {"LfHeaderThenCrLfBlocks", kHeader + WithCrLf(kBlock), false},
    {"LfLineInACrLfBlock",
     Replaced(WithCrLf(kHeader + kBlock), "HTTP\r\n", "HTTP\n"), false},
    {"CrLfLineInAnLfBlock", Replaced(kHeader + kBlock, "HTTP\n", "HTTP\r\n"),
     false},
    {"CrLfCommentInAnLfFile", kHeader + "# c\r\n", false},
    {"OneEmptyLine", kHeader + "\n", false},
    {"ThreeEmptyLines", kHeader + "# c\n\n\n\n" + kBlock, false},
    {"OneEmptyLineInCrLf", WithCrLf(kHeader + "\n" + kBlock), false},
    {"CommentLongerThanAPiece", kHeader + kLongestComment + "c\n", false},
    {"BlanksLongerThanAPiece", kHeader + kLongestBlanks + " \n", false},
    {"UrlLongerThanItsRequestLine",
     kHeader + ExpectedBlock("1", kLongestUrl + "u"), false},
    {"UrlOfAWiderClassLongerThanItsRequestLine",
     kHeader + ExpectedBlock("10", kLongestUrl), false},
    {"UrlOfAnSslKindLongerThanItsRequestLine",
     kHeader + ExpectedBlock("1", kLongestUrl, true), false},
    {"UrlOfBothFlagsLongerThanItsRequestLine",
     kHeader +
         ExpectedBlock("-2147483648", kLongestUrlOfBoth + "u", true, true),
     false},
    {"CtrlZInACrLfComment", WithCrLf(kHeader + "# \x1A\n"), false},
    {"CtrlZInACrLfUrl", WithCrLf(kHeader + ExpectedBlock("1", "/\x1A")), false},
};

// The verdict on the file whole, cut in two at every byte, and byte by byte.
void ExpectVerdictWhateverTheParts(const FileCase& c) {
  // Names the row in each failure below, since the checks run in a loop shared by all rows.
  SCOPED_TRACE(c.name);
  const size_t size = c.file.size();
  EXPECT_EQ(c.accepted, ReadsAsNewStyle(c.file, {size})) << "whole";
  // Both ends are included: a cut at 0 makes the first part empty and a cut at `size` the last, so
  // an empty part must leave the verdict as it was. Each file is read size + 1 times here, so the
  // time grows with the square of its length.
  for (size_t cut = 0; cut <= size; ++cut)
    EXPECT_EQ(c.accepted, ReadsAsNewStyle(c.file, {cut, size}))
        << "cut at " << cut;
  // The ends 1, 2, ... up to `size` make parts of one byte. For the empty file the list stays
  // empty, and the reader is asked for its verdict without having been given anything.
  std::vector<size_t> bytes;
  for (size_t end = 1; end <= size; ++end)
    bytes.push_back(end);
  EXPECT_EQ(c.accepted, ReadsAsNewStyle(c.file, bytes)) << "byte by byte";
}

TEST(NewStyleReaderTest, TellsTheNewStyleWhateverTheParts) {
  for (const FileCase& c : kFiles)
    ExpectVerdictWhateverTheParts(c);
}

// Every row here expects a refusal, so a reader that checked the form of the lines alone would
// fail.
TEST(NewStyleReaderTest, RefusesWhatTheWriterCannotWrite) {
  for (const FileCase& c : kNearMisses)
    ExpectVerdictWhateverTheParts(c);
}

// The longest lines, and lines a byte longer, come in parts from one
// buffer that is written over before each: the reader holds none of it.
TEST(NewStyleReaderTest, ReadsTheLongestLinesWithoutHoldingThem) {
  // Ends just after the opening quote of the URL. The block is of class 1 without flags, so the
  // limit of its URL is 1017 bytes.
  const std::string urlStart = kHeader + kBlock.substr(0, kBlock.rfind("/a"));
  struct Row {
    const char* name;
    std::string start;
    char fill;
    size_t count;  // of `fill`, between `start` and `end`
    std::string end;
    bool accepted;
  };
  // The last byte of each line comes from `end`: 1016 + 1 gives a URL of 1017 bytes, which fits,
  // and 1017 + 1 one too many. For the comments the # counts too: 1 + 1021 + 1 is 1023.
  const Row rows[] = {
      {"Url", urlStart, 'u', 1016, "u\"\n", true},
      {"UrlTooLong", urlStart, 'u', 1017, "u\"\n", false},
      {"UrlOfQuotesWithoutItsClosingQuote", urlStart, '"', 1016, "u\n", false},
      {"Comment", kHeader + "#", 'c', 1021, "c\n", true},
      {"CommentTooLong", kHeader + "#", 'c', 1022, "c\n", false},
      {"CommentWithCrs", kHeader + "#", '\r', 1021, "c\n", true},
  };
  // No count below is a multiple of 61, so the last filling part is shorter: 1016 is 16 parts of
  // 61 and one of 40.
  const size_t kPart = 61;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NewStyleReader reader;
    StartNewStyleReader(&reader);
    EXPECT_TRUE(ReadNewStyle(&reader, row.start.data(), row.start.size()));
    std::string part;
    for (size_t at = 0; at < row.count; at += kPart) {
      // Overwrites the bytes of the part before, so a reader that kept a pointer into them would
      // see changed text.
      part.assign(std::min(kPart, row.count - at), row.fill);
      part[at * 997 % part.size()] = '/';
      // Rows refused in the end must pass here too: up to this point even the overlong lines are
      // within their limit, with 1017 bytes of URL or 1023 of comment.
      EXPECT_TRUE(ReadNewStyle(&reader, part.data(), part.size()));
    }
    // The result is left unchecked because a refusal may show here or only at the end; the verdict
    // below settles it.
    ReadNewStyle(&reader, row.end.data(), row.end.size());
    EXPECT_EQ(row.accepted, EndsNewStyle(&reader));
  }
}

}  // namespace
