#include "translate/old_style.h"

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testing/expected_text.h"
#include "testing/string_sink.h"

namespace {

std::string Block(const std::string& classId, const std::string& url,
                  bool ssl = false, bool keepAlive = false) {
  return ExpectedBlock(classId, url, ssl, keepAlive);
}

struct ConvertCase {
  const char* piece;
  bool accepted;
  std::string output;
};

void PrintTo(const ConvertCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.piece);
}

class ConvertScriptLineTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertScriptLineTest, WritesExactlyTheConversion) {
  const ConvertCase& c = GetParam();
  for (size_t capacity : {64, 4096}) {
    char piece[kReadBufferSize];
    ASSERT_LT(strlen(c.piece), sizeof piece);
    strcpy(piece, c.piece);
    StringSink out(capacity);
    EXPECT_EQ(c.accepted, ConvertScriptLine(piece, &out.sink)) << capacity;
    EXPECT_EQ(c.output, out.Text()) << capacity;
  }
}

const ConvertCase kRequestLines[] = {
    {"5 GET /a /b\n", true, Block("5", "/a") + Block("5", "/b")},
    {"5 get /a\n", true, Block("5", "/a")},
    {"5 Get_Keep_Alive /a\n", true, Block("5", "/a", false, true)},
    {"5 ssl_get /a\n", true, Block("5", "/a", true, false)},
    {"5 SSL_GET_KEEP_ALIVE /x\n", true, Block("5", "/x", true, true)},
    {"3 SSL_GET /a.htm /b.htm", true,
     Block("3", "/a.htm", true) + Block("3", "/b.htm", true)},
    {"5 GET\n", true, ""},
    {"5 GET  \n", true, ""},
    {"12abc GET /a\n", true, Block("12", "/a")},
    {"-3 GET /a\n", true, Block("-3", "/a")},
    {"+7 GET /a\n", true, Block("7", "/a")},
    {"0 GET /a\n", true, Block("0", "/a")},
    {"007 GET /a\n", true, Block("7", "/a")},
    {"2147483647 GET /a\n", true, Block("2147483647", "/a")},
    {"-2147483648 GET /a\n", true, Block("-2147483648", "/a")},
    {"5 GET /a # note\n", true,
     Block("5", "/a") + Block("5", "#") + Block("5", "note")},
    {"5\tGET  \t /a\n", true, Block("5", "/a")},
    {"  \t5 GET /a\t\n", true, Block("5", "/a")},
    {"5 GET /a /b  \r\n", true, Block("5", "/a") + Block("5", "/b")},
    {"5 GET /q?a=\"b\"\\c\n", true, Block("5", "/q?a=\"b\"\\c")},
    // "%d" skips any white space, not only blanks; the field is still "\v5".
    {"\v5 GET /a\n", true, Block("5", "/a")},
};
INSTANTIATE_TEST_SUITE_P(RequestLines, ConvertScriptLineTest,
                         testing::ValuesIn(kRequestLines));

const ConvertCase kPassThroughLines[] = {
    {"# comment\n", true, "# comment\n"},
    {"   # note\n", true, "   # note\n"},
    {"#\r\n", true, "#\n"},
    {"  \t \n", true, "  \t \n"},
    {"# trailing  \t\n", true, "# trailing  \t\n"},
    {"", true, "\n"},
    // The trimming never removes a line's first character.
    {"\n", true, "\n\n"},
    {"#no line end", true, "#no line end\n"},
};
INSTANTIATE_TEST_SUITE_P(PassThroughLines, ConvertScriptLineTest,
                         testing::ValuesIn(kPassThroughLines));

const ConvertCase kMalformedLines[] = {
    {"5\n", false, ""},
    {"5 \n", false, ""},
    {"5 POST /a\n", false, ""},
    {"5 GETX /a\n", false, ""},
    {"5 GE /a\n", false, ""},
    {"x GET /a\n", false, ""},
    {"- GET /a\n", false, ""},
    {"+ GET /a\n", false, ""},
    {"2147483648 GET /a\n", false, ""},
    {"-2147483649 GET /a\n", false, ""},
    {"99999999999999999999 GET /a\n", false, ""},
    {"\r", false, ""},
    {"/a 5 GET\n", false, ""},
};
INSTANTIATE_TEST_SUITE_P(MalformedLines, ConvertScriptLineTest,
                         testing::ValuesIn(kMalformedLines));

TEST(ConvertScriptLineTest, UsesOnlyTheFirstHundredUrls) {
  std::string line = "9 GET";
  std::string expected;
  for (int i = 1; i <= 101; ++i) {
    line += " /u" + std::to_string(i);
    if (i <= 100)
      expected += Block("9", "/u" + std::to_string(i));
  }
  char piece[kReadBufferSize];
  ASSERT_LT(line.size(), sizeof piece);
  strcpy(piece, line.c_str());
  StringSink out;
  EXPECT_TRUE(ConvertScriptLine(piece, &out.sink));
  EXPECT_EQ(expected, out.Text());
}

TEST(ConvertScriptLineTest, TakesAUrlOfAWholePiece) {
  std::string url(1023 - 6, 'u');
  std::string line = "1 GET " + url;
  char piece[kReadBufferSize];
  strcpy(piece, line.c_str());
  StringSink out;
  EXPECT_TRUE(ConvertScriptLine(piece, &out.sink));
  EXPECT_EQ(Block("1", url), out.Text());
}

TEST(ConvertScriptLineTest, ChangesThePieceOnlyByTrimming) {
  char piece[kReadBufferSize] = "  7 GET /a /b  \r\n";
  StringSink out;
  ASSERT_TRUE(ConvertScriptLine(piece, &out.sink));
  EXPECT_STREQ("  7 GET /a /b  ", piece);
}

struct TrimCase {
  const char* line;
  const char* trimmed;
};

TEST(TrimLineEndTest, RemovesLineBreaksButNeverTheFirstCharacter) {
  const TrimCase cases[] = {
      {"abc\r\n", "abc"}, {"abc\n\n\r", "abc"}, {"abc", "abc"},
      {"\n", "\n"},       {"\r\n", "\r"},       {"a\r", "a"},
      {"", ""},           {"ab \n", "ab "},
  };
  for (const TrimCase& c : cases) {
    char line[16];
    strcpy(line, c.line);
    TrimLineEnd(line);
    EXPECT_STREQ(c.trimmed, line) << "for " << testing::PrintToString(c.line);
  }
}

TEST(FieldScanTest, BlanksAreSpaceAndTabOnly) {
  const char line[] = " \t\vx y";
  EXPECT_EQ(line + 2, SkipBlanks(line));
  EXPECT_EQ(line + 4, FindBlank(line + 2));
  EXPECT_EQ(line + 6, FindBlank(line + 5));
  EXPECT_EQ(line + 6, SkipBlanks(line + 6));
}

struct ClassIdCase {
  const char* text;
  bool read;
  int32_t classId;
};

TEST(ReadClassIdTest, ReadsAsPercentDWithinThirtyTwoBits) {
  const ClassIdCase cases[] = {
      {"42", true, 42},
      {"-0", true, 0},
      {" \t\r\n\v\f17x", true, 17},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"4294967296", false, 0},
      {"--1", false, 0},
      {"", false, 0},
      {"a1", false, 0},
  };
  for (const ClassIdCase& c : cases) {
    int32_t classId = 0;
    EXPECT_EQ(c.read, ReadClassId(c.text, &classId)) << c.text;
    if (c.read) {
      EXPECT_EQ(c.classId, classId) << c.text;
    }
  }
}

}  // namespace
