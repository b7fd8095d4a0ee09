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

TEST(WritePassThroughLineTest, CopiesTheWholeLineAndOneLf) {
  StringSink out;
  WritePassThroughLine(&out.sink, " \t# kept  ", 10);
  EXPECT_EQ(" \t# kept  \n", out.Text());
}

std::vector<Field> Fields(const std::vector<std::string>& texts) {
  std::vector<Field> fields;
  for (const std::string& text : texts)
    fields.push_back(Field{text.data(), text.size()});
  return fields;
}

TEST(WriteTransactionsTest, WritesNothingWithoutUrls) {
  StringSink out;
  WriteTransactions(&out.sink, 1, nullptr, 0, true, true);
  EXPECT_EQ("", out.Text());
}

TEST(WriteTransactionsTest, WritesEachUrlAsItStands) {
  // Fields are not NUL-terminated: each ends where its length says.
  const std::string line = "/a\"b\\c /never";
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
  std::vector<Field> urls = Fields(texts);
  StringSink out;
  WriteTransactions(&out.sink, 2147483647, urls.data(), kMaxUrls, false,
                    false);
  EXPECT_EQ(expected, out.Text());
}

TEST(WriteTransactionsTest, WritesTheSmallestClassIdInDecimal) {
  std::vector<std::string> texts = {"/a"};
  std::vector<Field> urls = Fields(texts);
  StringSink out;
  WriteTransactions(&out.sink, INT32_MIN, urls.data(), 1, false, true);
  EXPECT_EQ(ExpectedBlock("-2147483648", "/a", false, true), out.Text());
}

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
  const std::string longer = std::string(79, '#') + "\n";
  EXPECT_FALSE(StartsWithHeader(longer.data(), longer.size()));
  EXPECT_FALSE(StartsWithHeader("# c\n", 4));
}

}  // namespace
