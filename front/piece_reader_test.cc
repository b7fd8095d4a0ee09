/*
 * Feeds input to the piece reader from memory and compares the pieces that come out with the
 * expected ones. CutPieces drives a reader until it answers 0 and hands back both the pieces and
 * the failure flag. The table cases run once for each of several read sizes, so a result that
 * depended on where a read ends would show up. A separate test makes the source fail part way.
 */
#include "front/piece_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/memory_source.h"
#include "translate/old_style.h"

namespace {

std::vector<std::string> CutPieces(const std::string& input, size_t chunk,
                                   bool ctrlZEndsInput, bool* failed,
                                   size_t failAt = std::string::npos) {
  MemorySource source(input, chunk);
  source.failAt = failAt;
  char block[kMinReaderBlock];
  PieceReader reader = MakePieceReader(MemorySource::Read, &source, block,
                                       sizeof block, ctrlZEndsInput);
  std::vector<std::string> pieces;
  char piece[kReadBufferSize];
  for (size_t length; (length = ReadPiece(&reader, piece)) != 0;) {
    EXPECT_EQ('\0', piece[length]);
    // Built from the length, not from the terminator, so that a piece holding a NUL is compared
    // whole.
    pieces.push_back(std::string(piece, length));
  }
  *failed = reader.failed;
  return pieces;
}

struct PieceCase {
  const char* name;
  std::string input;
  std::vector<std::string> pieces;
  bool ctrlZEndsInput;
};

void PrintTo(const PieceCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Chars(size_t count, char c = 'x') {
  return std::string(count, c);
}

class ReadPieceTest : public testing::TestWithParam<PieceCase> {};

TEST_P(ReadPieceTest, CutsTheSamePiecesWhateverTheReadSizes) {
  const PieceCase& c = GetParam();
  // Reads of one byte split each CR LF pair between two reads; the last size is larger than the
  // reader's block.
  for (size_t chunk : {1, 2, 3, 1000, 1 << 20}) {
    // Starts out true so that the check below passes only if CutPieces has stored the reader's
    // flag.
    bool failed = true;
    EXPECT_EQ(c.pieces, CutPieces(c.input, chunk, c.ctrlZEndsInput, &failed))
        << "reads of " << chunk;
    EXPECT_FALSE(failed);
  }
}

// The cases around 1023 count characters after CR LF has become LF: 1022 characters and CR LF fit
// one piece, while with CR CR LF the first CR is the 1023rd character and the LF becomes a piece
// of its own.
const PieceCase kPieceCases[] = {
    {"Empty", "", {}, false},
    {"Lines", "a\nbc\n", {"a\n", "bc\n"}, false},
    {"LastLineWithoutLf", "a\nb", {"a\n", "b"}, false},
    {"CrLfIsLf", "a\r\n\r\nb\r\n", {"a\n", "\n", "b\n"}, false},
    {"OnlyTheCrBeforeLfGoes", "a\r\r\n", {"a\r\n"}, false},
    {"LoneCrStays", "a\rb\n\r", {"a\rb\n", "\r"}, false},
    {"NulIsKept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)},
     false},
    {"LineOf1022AndLf", Chars(1022) + "\n", {Chars(1022) + "\n"}, false},
    {"LineOf1023AndLf", Chars(1023) + "\n", {Chars(1023), "\n"}, false},
    {"LineOf1022AndCrLf", Chars(1022) + "\r\n", {Chars(1022) + "\n"}, false},
    {"LineOf1023AndCrLf", Chars(1023) + "\r\n", {Chars(1023), "\n"}, false},
    {"LineOf1021AndCrCrLf", Chars(1021) + "\r\r\n", {Chars(1021) + "\r\n"},
     false},
    {"LineOf1022AndCrCrLf", Chars(1022) + "\r\r\n", {Chars(1022) + "\r", "\n"},
     false},
    {"LongLine", Chars(2050) + "\n", {Chars(1023), Chars(1023), Chars(4) + "\n"},
     false},
    {"LongLastLine", Chars(1024), {Chars(1023), Chars(1)}, false},
    {"ManyBlocks", [] {
       // 300 lines of 15 bytes are 4500 bytes, more than two blocks of 2048, and block edges fall
       // inside lines because 2048 is not a multiple of 15.
       std::string s;
       for (int i = 0; i < 300; ++i)
         s += Chars(13, 'a') + "\r\n";
       return s;
     }(),
     std::vector<std::string>(300, Chars(13, 'a') + "\n"), false},
    {"CtrlZIsAByte", "a\nb\x1A" "c\n", {"a\n", "b\x1A" "c\n"}, false},
    {"CtrlZEndsInput", "a\nb\x1A" "c\n", {"a\n", "b"}, true},
    {"CtrlZFirst", "\x1A" "a\n", {}, true},
};
INSTANTIATE_TEST_SUITE_P(Inputs, ReadPieceTest, testing::ValuesIn(kPieceCases),
                         [](const testing::TestParamInfo<PieceCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ReadPieceTest, AReadErrorIsNotTheEndOfTheInput) {
  bool failed = false;
  // The source fails at byte 2000, after one full piece of 1023; the 977 characters read since
  // then must not be passed off as a last line.
  std::vector<std::string> pieces =
      CutPieces(Chars(3000, 'z') + "\n", 1000, false, &failed, 2000);
  EXPECT_TRUE(failed);
  EXPECT_EQ(std::vector<std::string>({Chars(1023, 'z')}), pieces);
}

}  // namespace
