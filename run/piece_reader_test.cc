/*
 * Checks where text is cut into pieces, and how much of a buffer can be cut without seeing what
 * follows it. The table of inputs runs through a helper that reads one piece after another until
 * the reader answers 0, and the resulting list is compared whole. A second test gives buffers
 * straight to CompletePiecesLength, with sizes on both sides of multiples of 1023.
 */
#include "run/piece_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "translate/old_style.h"

namespace {

std::vector<std::string> CutPieces(const std::string& input) {
  PieceReader reader = MakePieceReader(input.data(), input.size());
  std::vector<std::string> pieces;
  char piece[kReadBufferSize];
  for (size_t length; (length = ReadPiece(&reader, piece)) != 0;) {
    EXPECT_EQ('\0', piece[length]);
    // Built from the length, not up to the first NUL, so that the NulIsKept case sees all four of
    // its bytes.
    pieces.push_back(std::string(piece, length));
  }
  return pieces;
}

std::string Chars(size_t count, char c = 'x') {
  return std::string(count, c);
}

struct PieceCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only characters
  // GoogleTest accepts there.
  const char* name;
  std::string input;
  std::vector<std::string> pieces;
};

// GoogleTest finds this by argument type and shows the name instead of dumping the struct's bytes.
void PrintTo(const PieceCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadPieceTest : public testing::TestWithParam<PieceCase> {};

TEST_P(ReadPieceTest, CutsPiecesAsFgetsAfterCrLfIsLf) {
  EXPECT_EQ(GetParam().pieces, CutPieces(GetParam().input));
}

// The long cases straddle the 1024-byte window: after 1021 characters, CR CR LF has its LF at
// offset 1023, inside it, and gives one piece; after 1022 the LF is at 1024, so 1023 raw bytes are
// cut first and the CR LF left over becomes a piece of its own.
const PieceCase kPieceCases[] = {
    {"Empty", "", {}},
    {"Lines", "a\nbc\n", {"a\n", "bc\n"}},
    {"LastLineWithoutLf", "a\nb", {"a\n", "b"}},
    {"CrLfIsLf", "a\r\n\r\nb\r\n", {"a\n", "\n", "b\n"}},
    {"OnlyTheCrBeforeLfGoes", "a\r\r\n", {"a\r\n"}},
    {"LoneCrStays", "a\rb\n\r", {"a\rb\n", "\r"}},
    {"NulIsKept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
    {"CtrlZIsAByte", "b\x1A" "c\n", {"b\x1A" "c\n"}},
    {"LineOf1022AndLf", Chars(1022) + "\n", {Chars(1022) + "\n"}},
    {"LineOf1023AndLf", Chars(1023) + "\n", {Chars(1023), "\n"}},
    {"LineOf1022AndCrLf", Chars(1022) + "\r\n", {Chars(1022) + "\n"}},
    {"LineOf1023AndCrLf", Chars(1023) + "\r\n", {Chars(1023), "\n"}},
    {"LineOf1021AndCrCrLf", Chars(1021) + "\r\r\n", {Chars(1021) + "\r\n"}},
    {"LineOf1022AndCrCrLf", Chars(1022) + "\r\r\n",
     {Chars(1022) + "\r", "\n"}},
    {"LongLine", Chars(2050) + "\n", {Chars(1023), Chars(1023), Chars(4) + "\n"}},
    {"LongLastLine", Chars(1024), {Chars(1023), Chars(1)}},
};
INSTANTIATE_TEST_SUITE_P(Inputs, ReadPieceTest, testing::ValuesIn(kPieceCases),
                         [](const testing::TestParamInfo<PieceCase>& info) {
                           return std::string(info.param.name);
                         });

struct CompleteCase {
  std::string data;
  size_t length;
};

TEST(CompletePiecesLengthTest, EndsWherePiecesEndWhateverFollows) {
  const CompleteCase cases[] = {
      {"", 0},
      {"abc", 0},
      {"ab\ncd", 3},
      {"ab\ncd\n", 6},
      {Chars(1023), 0},  // its end depends on the byte after it
      {Chars(1024), 1023},
      {Chars(2046), 1023},  // the second piece could end in CR LF
      {Chars(2047), 2046},
      {Chars(3000) + "\n" + Chars(5000), 3001},
  };
  // No two rows have the same size, so the size printed on failure tells which row it was.
  for (const CompleteCase& c : cases)
    EXPECT_EQ(c.length, CompletePiecesLength(c.data.data(), c.data.size()))
        << c.data.size() << " bytes";
}

}  // namespace
