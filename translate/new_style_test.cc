/*
 * Checks both sides of the new style: the functions that write it and those that recognise it. The
 * writers send their text to a sink that gathers it in a string, which is then compared byte for
 * byte with the expected text. The recognisers get a pointer and a length, and tables pair each
 * text with its answer. URLs go in as fields that point into strings owned by the test, so those
 * strings must outlive the call.
 */
#include "translate/new_style.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_text.h"
#include "testing/string_sink.h"

namespace {

TEST(WriteHeaderTest, FiveLinesOfSeventyEightAndAnEmptyLine) {
  StringSink out;
  WriteHeader(&out.sink);
  EXPECT_EQ(ExpectedHeader(), out.Text());
}

// The 10 bytes include the blanks at both ends, which must survive; the LF is added by the writer.
TEST(WritePassThroughLineTest, CopiesTheWholeLineAndOneLf) {
  StringSink out;
  WritePassThroughLine(&out.sink, " \t# kept  ", 10);
  EXPECT_EQ(" \t# kept  \n", out.Text());
}

// The fields point into `texts` and copy nothing, so the vector must stay alive and unchanged
// while they are used.
std::vector<Field> Fields(const std::vector<std::string>& texts) {
  std::vector<Field> fields;
  // The reference is needed: a copy would die with each turn of the loop and leave its field
  // dangling.
  for (const std::string& text : texts)
    fields.push_back(Field{text.data(), text.size()});
  return fields;
}

// With a count of 0 the array may be null, and the flags alone bring out no text.
TEST(WriteTransactionsTest, WritesNothingWithoutUrls) {
  StringSink out;
  WriteTransactions(&out.sink, 1, nullptr, 0, true, true);
  EXPECT_EQ("", out.Text());
}

TEST(WriteTransactionsTest, WritesEachUrlAsItStands) {
  // Fields are not NUL-terminated: each ends where its length says.
  const std::string line = "/a\"b\\c /never";
  // The length 6 covers /a"b\c and stops before the blank. The quote and the backslash come out
  // without an escape.
  Field url = {line.data(), 6};
  StringSink out;
  WriteTransactions(&out.sink, -3, &url, 1, true, true);
  EXPECT_EQ(
      "NEW TRANSACTION\n"
      "    classId = -3\n"
      "    NEW REQUEST HTTP\n"
      "        Verb = \"GET\"\n"
      "        SSL = TRUE\n"
      "        KeepAlive = TRUE\n"
      "        URL = \"/a\"b\\c\"\n",
      out.Text());
}

TEST(WriteTransactionsTest, WritesOneBlockPerUrlInOrder) {
  std::vector<std::string> texts;
  std::string expected;
  for (int i = 0; i < kMaxUrls; ++i) {
    texts.push_back("/" + std::to_string(i));
    expected += ExpectedBlock("2147483647", texts.back());
  }
  // Made only once `texts` is full: a later push_back could move the strings and leave the fields
  // pointing at freed memory.
  std::vector<Field> urls = Fields(texts);
  StringSink out;
  WriteTransactions(&out.sink, 2147483647, urls.data(), kMaxUrls, false,
                    false);
  EXPECT_EQ(expected, out.Text());
}

// The magnitude of INT32_MIN does not fit in an int32_t, so a writer that simply negated the
// number would overflow.
TEST(WriteTransactionsTest, WritesTheSmallestClassIdInDecimal) {
  std::vector<std::string> texts = {"/a"};
  std::vector<Field> urls = Fields(texts);
  StringSink out;
  WriteTransactions(&out.sink, INT32_MIN, urls.data(), 1, false, true);
  EXPECT_EQ(ExpectedBlock("-2147483648", "/a", false, true), out.Text());
}

// The empty URL leaves just the fixed text, with both flags and the widest class number, 11
// characters. The constant must equal that length exactly, so a change to the block's text has to
// change it too.
TEST(WriteTransactionsTest, TheLongestBlockTextIsBounded) {
  std::vector<std::string> texts = {""};
  std::vector<Field> urls = Fields(texts);
  StringSink out;
  WriteTransactions(&out.sink, INT32_MIN, urls.data(), 1, true, true);
  EXPECT_EQ(kMaxBlockTextLength, out.Text().size());
}

TEST(IsNewStyleLineTest, KnowsTheLinesOfABlock) {
  struct Row {
    const char* line;
    bool newStyle;
  };
  // The line end may be LF, CR LF or absent. Indentation counts, as "URL =" at the margin is
  // refused, and so does what follows the words, as in TRANSACTIONS.
  const Row rows[] = {
      {"NEW TRANSACTION\n", true},
      {"    NEW REQUEST HTTP\n", true},
      {"    classId = 1\n", true},
      {"        Verb = \"GET\"\r\n", true},
      {"        URL = \"/a\"", true},
      {"        KeepAlive = TRUE\n", true},
      {"x GET /a\n", false},
      {"URL =\n", false},
      {"NEW TRANSACTIONS\n", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.newStyle, IsNewStyleLine(row.line, strlen(row.line))) << row.line;
}

TEST(StartsWithHeaderTest, KnowsQueltsHeader) {
  const std::string header = std::string(78, '#') + "\n";
  EXPECT_TRUE(StartsWithHeader(header.data(), header.size()));
  const std::string crlf = std::string(78, '#') + "\r\n";
  EXPECT_TRUE(StartsWithHeader(crlf.data(), crlf.size()));
  // Starts with the same 78 characters, so comparing those without looking for the line end would
  // wrongly accept it.
  const std::string longer = std::string(79, '#') + "\n";
  EXPECT_FALSE(StartsWithHeader(longer.data(), longer.size()));
  EXPECT_FALSE(StartsWithHeader("# c\n", 4));
}

// What quelt may write over: its own output, whole or cut short, on
// either platform; nothing else.
TEST(LooksWrittenByQueltTest, KnowsItsOwnHeaderAndNothingElse) {
  const std::string header = ExpectedHeader();
  std::string crlf;
  for (char c : header) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  const std::string bom = "\xEF\xBB\xBF";
  struct Row {
    const char* name;
    std::string file;
    bool quelts;
  };
  // The cuts fall just past the first line, which takes 79 bytes with LF and 80 with CR LF: 100
  // and 81 both end inside the second. MixedLineEnds joins an LF first line to the CR LF rest.
  const Row rows[] = {
      {"Empty", "", true},
      {"HeaderAlone", header, true},
      {"HeaderThenBlocks", header + "NEW TRANSACTION\n", true},
      {"CrLfHeader", crlf + "# c\r\n", true},
      {"ByteOrderMarkFirst", bom + header, true},
      {"CutInsideTheHeader", header.substr(0, 100), true},
      {"CutInsideTheCrLfHeader", crlf.substr(0, 81), true},
      {"CutInsideTheMark", bom.substr(0, 2), true},
      {"OldStyleScript", "1 GET /a\n", false},
      {"HeaderAfterText", "x\n" + header, false},
      {"HeaderWithOneByteChanged", header.substr(0, 90) + "x" + header.substr(91), false},
      {"MarkThenOldStyle", bom + "1 GET /a\n", false},
      {"MixedLineEnds", header.substr(0, 79) + crlf.substr(80), false},
  };
  for (const Row& row : rows) {
    // The last argument says that the bytes are the whole file, which is why a header cut short,
    // or nothing at all, still counts.
    EXPECT_EQ(row.quelts, LooksWrittenByQuelt(row.file.data(), row.file.size(), true))
        << row.name;
  }
  // A head read from a longer file is no proper start of the header.
  const std::string start = header.substr(0, 100);
  EXPECT_FALSE(LooksWrittenByQuelt(start.data(), start.size(), false));
  // The longest form of the header is the one with the mark and CR LF, so a head of this length
  // holds all of it.
  EXPECT_GE(kQueltsHeadLength, bom.size() + crlf.size());
}

}  // namespace
