/*
 * Checks the conversion, the diagnosis and the accept-only variants of a piece against literal
 * input and the exact output or fault position expected. Each table row becomes a test of its own
 * through a parameterized fixture; lines that have to be built, and the check on the trimmed
 * buffer, have separate tests. Conversion trims its buffer in place, so the tests work on local
 * copies and make a new one before reusing a piece.
 */
#include "translate/old_style.h"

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
  // One block is longer than 64 bytes, so the small sink has to drain in the middle of the output,
  // while 4096 bytes hold the result of any row at once. Both must give the same text.
  for (size_t capacity : {64, 4096}) {
    char piece[kReadBufferSize];
    ASSERT_LT(strlen(c.piece), sizeof piece);
    strcpy(piece, c.piece);
    StringSink out(capacity);
    EXPECT_EQ(c.accepted, ConvertScriptLine(piece, &out.sink)) << capacity;
    EXPECT_EQ(c.output, out.Text()) << capacity;
  }
}

// The class number is printed from its value, not copied: 007 and +7 give 7, and -0 gives 0. A
// request line without URLs is accepted and yields no block. A # after the kind is a URL like
// another, so "/a # note" makes three blocks.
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
    {"\v\f\r17x GET /a\n", true, Block("17", "/a")},
    {"-0 GET /a\n", true, Block("0", "/a")},
    // The URL fields end at the end of the piece; the piece is not cut.
    {"1 GET /a\xff\x01b\n", true, Block("1", "/a\xff\x01b")},
};
INSTANTIATE_TEST_SUITE_P(RequestLines, ConvertScriptLineTest,
                         testing::ValuesIn(kRequestLines));

// The expected output is the trimmed line plus one LF. For a lone LF the trimming stops at the
// first character, so that LF stays and a second one is added.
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
    // Every CR and LF at the end goes, in any order.
    {"# abc\n\n\r", true, "# abc\n"},
    {"#\r", true, "#\n"},
    // A CR inside the line stays.
    {"# a\rb\n", true, "# a\rb\n"},
};
INSTANTIATE_TEST_SUITE_P(PassThroughLines, ConvertScriptLineTest,
                         testing::ValuesIn(kPassThroughLines));

// The two vertical-tab rows fail at the kind, not at the number: "5\vGET /a" splits into the
// fields 5\vGET and /a, so the number 5 is read but /a is taken as the kind.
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
    {"--1 GET /a\n", false, ""},
    {"4294967296 GET /a\n", false, ""},
    {"a1 GET /a\n", false, ""},
    // A CR LF pair that the reading left is trimmed to a lone CR.
    {"\r\n", false, ""},
    // Blanks are the space and the tab only: a vertical tab is part of a
    // field.
    {"5 GET\v/a\n", false, ""},
    {"5\vGET /a\n", false, ""},
};
INSTANTIATE_TEST_SUITE_P(MalformedLines, ConvertScriptLineTest,
                         testing::ValuesIn(kMalformedLines));

// The 101st URL, /u101, gives no block, yet the line is still accepted.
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
  // The prefix "1 GET " is six characters, so the line is 1023 long and with its NUL fills the
  // buffer to the last byte.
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

// The piece is a std::string because some rows hold NUL bytes. Column and length cover the whole
// faulty field, whereas the quote can be shorter.
struct DiagnosisCase {
  std::string piece;
  bool firstLine;
  Fault fault;
  size_t column;
  size_t length;
  std::string quote;
};

void PrintTo(const DiagnosisCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.piece);
}

class DiagnoseScriptLineTest : public testing::TestWithParam<DiagnosisCase> {};

TEST_P(DiagnoseScriptLineTest, SaysWhereAndWhy) {
  const DiagnosisCase& c = GetParam();
  Diagnosis d = DiagnoseScriptLine(c.piece.data(), c.piece.size(), c.firstLine);
  EXPECT_EQ(c.fault, d.fault);
  EXPECT_EQ(c.column, d.column);
  EXPECT_EQ(c.length, d.length);
  EXPECT_EQ(c.quote, c.piece.substr(d.quoteStart, d.quoteLength));
  // The diagnosis agrees with the conversion.
  char piece[kReadBufferSize];
  memcpy(piece, c.piece.data(), c.piece.size());
  piece[c.piece.size()] = '\0';
  StringSink out;
  EXPECT_EQ(c.fault == Fault::kNone,
            ConvertPiece(piece, c.piece.size(), &out.sink));
  // ConvertPiece may have trimmed the buffer, so the bytes are restored; the NUL set after them
  // above is still in place.
  memcpy(piece, c.piece.data(), c.piece.size());
  EXPECT_EQ(c.fault == Fault::kNone, AcceptsPiece(piece, c.piece.size()));
  // The in-place variant takes the piece without the LF that ends it: the 9 bytes of "5 GET /a\n"
  // are passed as 8.
  const bool endsLine = !c.piece.empty() && c.piece.back() == '\n';
  EXPECT_EQ(c.fault == Fault::kNone,
            AcceptsPieceInPlace(c.piece.data(), c.piece.size() - endsLine));
}

// Building a string from the literal alone would stop at its first NUL; the explicit size keeps
// the rest, and has to count the NUL bytes too.
std::string Bytes(const char* text, size_t size) {
  return std::string(text, size);
}

// For "\t2147483648x", column 1 skips the tab and length 11 includes the x, but the quote is the
// ten digits. Where the kind is missing, the column is the end of the trimmed line: 4 for "5 \t
// \r\n". The same seven bytes are kUtf16 on the first line and kNulByte elsewhere.
const DiagnosisCase kDiagnoses[] = {
    // Accepted pieces have none.
    {"5 GET /a\n", false, Fault::kNone, 0, 0, ""},
    {"  # note\n", false, Fault::kNone, 0, 0, ""},
    {"\n", false, Fault::kNone, 0, 0, ""},
    // The class field.
    {"x GET /a\n", false, Fault::kNotAClassNumber, 0, 1, "x"},
    {"  abc GET\n", false, Fault::kNotAClassNumber, 2, 3, "abc"},
    {"- GET /a\n", false, Fault::kNotAClassNumber, 0, 1, "-"},
    {"\r", false, Fault::kNotAClassNumber, 0, 1, "\r"},
    {"\t2147483648x GET /a\n", false, Fault::kClassOutOfRange, 1, 11,
     "2147483648"},
    {"-2147483649 GET\n", false, Fault::kClassOutOfRange, 0, 11,
     "-2147483649"},
    // The kind field, or the end of the line without one.
    {"5\n", false, Fault::kNoRequestKind, 1, 0, ""},
    {"5 \t \r\n", false, Fault::kNoRequestKind, 4, 0, ""},
    {"5 POST /a\n", false, Fault::kUnknownRequestKind, 2, 4, "POST"},
    {"12  \tget_keep_alivex /a", false, Fault::kUnknownRequestKind, 5, 15,
     "get_keep_alivex"},
    // NUL bytes, and a first line saved as UTF-16.
    {Bytes("5 GET /a\0b\n", 11), false, Fault::kNulByte, 8, 1, Bytes("\0", 1)},
    {Bytes("#\0 \0c\0\n", 7), true, Fault::kUtf16, 0, 0, ""},
    {Bytes("\xff\xfe#\0\n", 5), true, Fault::kUtf16, 0, 0, ""},
    {Bytes("\0#\0 \0\n", 6), true, Fault::kUtf16, 0, 0, ""},
    {Bytes("#\0 \0c\0\n", 7), false, Fault::kNulByte, 1, 1, Bytes("\0", 1)},
    {Bytes("#\0 x c\0\n", 8), true, Fault::kNulByte, 1, 1, Bytes("\0", 1)},
};
INSTANTIATE_TEST_SUITE_P(Pieces, DiagnoseScriptLineTest,
                         testing::ValuesIn(kDiagnoses));


}  // namespace
