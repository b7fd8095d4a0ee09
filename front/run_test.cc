/*
 * Runs ConvertScript on text in memory and compares its output, stop reason and line number with
 * what is expected. Convert joins a memory source and a string to one run; the tests repeat their
 * scripts over the sizes in kShapes, so that a result may not depend on where chunks are cut or
 * how many workers share them. Fixed scripts carry hand-written answers, while generated ones are
 * checked against a plain single-threaded loop. The runs must follow one another, since
 * ConvertScript keeps its state in one static object.
 */
#include "front/run.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/expected_text.h"
#include "testing/memory_source.h"
#include "testing/string_sink.h"
#include "translate/old_style.h"

namespace {

const std::string kHeader = ExpectedHeader();

// Must stay above kScripts, which copies it: objects in one source file are initialized in the
// order of their definitions.
const std::string kBlockA = ExpectedBlock("1", "/a");

struct Written {
  std::string text;
  size_t failAfter = std::string::npos;  // bytes that may be written
};

// Called from worker threads, yet needs no lock: only the worker whose turn it is writes. A write
// that would pass the limit adds nothing, so the text never grows beyond failAfter.
bool WriteToString(void* context, const char* data, size_t size) {
  Written* written = static_cast<Written*>(context);
  if (written->text.size() + size > written->failAfter)
    return false;
  written->text.append(data, size);
  return true;
}

struct Converted {
  RunResult result;
  std::string output;
  size_t inputRead;
};

Converted Convert(const std::string& input, const RunShape& shape,
                  size_t readSize = 4096, bool ctrlZEndsInput = false,
                  size_t failAfter = std::string::npos) {
  MemorySource source(input, readSize);
  Written written;
  written.failAfter = failAfter;
  ScriptInput in = {MemorySource::Read, &source, ctrlZEndsInput};
  ScriptOutput out = {WriteToString, &written};
  Converted converted;
  // ConvertScript joins its workers before it returns, so the text and the read position can be
  // taken without a lock.
  converted.result = ConvertScript(in, out, shape);
  converted.output = written.text;
  converted.inputRead = source.at;
  return converted;
}

// Small chunks and buffers, so that short texts cross every boundary.
const RunShape kShapes[] = {
    {1, 2048, 64, false},
    {2, 2048, 64, false},
    {4, 2049, 100, false},
    {2, 2 * 1023, 64, false},  // chunks of exactly two pieces
    {2, kMinChunkSize, 64, false},
    {3, 3000, 4096, true},
    {4, kMaxChunkSize, kMaxOutputBufferSize, true},
};

struct ScriptCase {
  const char* name;
  std::string input;
  RunStop stop;
  // Counts pieces from 1, not lines of text; 0 when no piece is malformed.
  int64_t lineNumber;
  std::string output;  // after the header
};

// GoogleTest finds this through the argument's type, so it must stay in the namespace of
// ScriptCase.
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class ConvertScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(ConvertScriptTest, ConvertsUpToTheFirstMalformedPiece) {
  const ScriptCase& c = GetParam();
  for (const RunShape& shape : kShapes) {
    Converted converted = Convert(c.input, shape);
    SCOPED_TRACE(testing::Message() << shape.workers << " workers, chunks of "
                                    << shape.chunkSize);
    EXPECT_EQ(c.stop, converted.result.stop);
    EXPECT_EQ(c.lineNumber, converted.result.lineNumber);
    EXPECT_FALSE(converted.result.writeFailed);
    EXPECT_EQ(kHeader + c.output, converted.output);
  }
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i)
    repeated += text;
  return repeated;
}

// An empty line is expected as two LFs, a line of spaces with just one. Long lines split after
// 1023 characters: 10000 spaces make 9 pieces of 1023 and one of 793. Each piece counts, so the
// overlong comment on the second line of its script is reported as piece 3.
const ScriptCase kScripts[] = {
    {"Empty", "", RunStop::kEndOfInput, 0, ""},
    {"Lines", "# c\n1 GET /a\n\n", RunStop::kEndOfInput, 0,
     "# c\n" + kBlockA + "\n\n"},
    {"LastLineWithoutLf", "1 GET /a", RunStop::kEndOfInput, 0, kBlockA},
    {"CrLfBlankLinesPassThrough", "# c\r\n\r\n1 GET /a\r\n",
     RunStop::kEndOfInput, 0, "# c\n\n\n" + kBlockA},
    {"MalformedThirdLine", "# c\n1 GET /a\n1 PUT /a\n1 GET /a\n",
     RunStop::kMalformedPiece, 3, "# c\n" + kBlockA},
    {"NulMakesAPieceMalformed", std::string("# a\0b\n", 6),
     RunStop::kMalformedPiece, 1, ""},
    // A comment of 1500 characters is two pieces; the second does not start
    // with "#" and is judged on its own.
    {"LongCommentSecondPiece", "1 GET /a\n#" + std::string(1499, 'c') + "\n",
     RunStop::kMalformedPiece, 3,
     kBlockA + "#" + std::string(1022, 'c') + "\n"},
    {"LongBlankLine", std::string(1500, ' ') + "\n1 GET /a\n",
     RunStop::kEndOfInput, 0,
     std::string(1023, ' ') + "\n" + std::string(477, ' ') + "\n" + kBlockA},
    // Longer than a chunk without a line end: cut at whole pieces.
    {"HugeBlankLine", std::string(10000, ' ') + "\n1 GET /a\n",
     RunStop::kEndOfInput, 0,
     Repeat(std::string(1023, ' ') + "\n", 9) + std::string(793, ' ') + "\n" +
         kBlockA},
    // The CR of a CR LF pair ends a chunk of two whole pieces.
    {"CrLfRightAfterAChunk", std::string(2045, ' ') + "\r\n1 GET /a\n",
     RunStop::kEndOfInput, 0,
     std::string(1023, ' ') + "\n" + std::string(1022, ' ') + "\n" + kBlockA},
    {"MalformedAfterManyChunks", Repeat("1 GET /a\n", 3000) + "x\n1 GET /a\n",
     RunStop::kMalformedPiece, 3001, Repeat(kBlockA, 3000)},
    {"ManyChunksOfCrLf", Repeat("# comment\r\n\r\n", 2000),
     RunStop::kEndOfInput, 0, Repeat("# comment\n\n\n", 2000)},
};
INSTANTIATE_TEST_SUITE_P(Scripts, ConvertScriptTest,
                         testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                           // Becomes part of the test's name, so the case names must be unique and
                           // free of spaces and punctuation.
                           return std::string(info.param.name);
                         });

// The same input converted piece by piece in one loop, the plain way.
std::string ConvertOneByOne(const std::string& input, int64_t* malformed) {
  std::string text = input;
  // Room for strided copies to run past the last piece, as a worker's chunk has; the reader is
  // given the size without it.
  text.append(kCopyStride, '\0');
  PieceReader reader = MakePieceReader(&text[0], input.size());
  StringSink out;
  WriteHeader(&out.sink);
  char piece[kReadBufferSize];
  *malformed = 0;
  for (int64_t line = 1;; ++line) {
    size_t length = ReadPiece(&reader, piece);
    if (length == 0)
      break;
    // A NUL inside the piece makes strlen stop short of the length, which matches the memchr test
    // in ConvertPiece.
    if (strlen(piece) != length || !ConvertScriptLine(piece, &out.sink)) {
      *malformed = line;
      break;
    }
  }
  return out.Text();
}

// Lines of every kind and length, CR LF included, around chunk boundaries.
std::string MixedScript(unsigned seed, size_t lines) {
  const char* const kLines[] = {
      "# comment", "", "   ", "1 GET /a", "-2\tssl_get /b /c",
      "3 GET_KEEP_ALIVE", "\t# indented", "4 SSL_GET_KEEP_ALIVE /d"};
  std::string script;
  for (size_t i = 0; i < lines; ++i) {
    // Unsigned arithmetic wraps, so a seed gives the same script on each run and a failure can be
    // repeated.
    seed = seed * 1103515245 + 12345;
    unsigned roll = (seed >> 16) % 100;
    // About 3 lines in 100 are long, 900 to 3099 characters, and so may span up to four pieces.
    // They repeat one character throughout: a later piece of a '#' line starts with '#' again and
    // is still a comment.
    if (roll < 3)
      script += std::string(900 + (seed >> 8) % 2200, roll == 0 ? ' ' : '#');
    else
      script += kLines[(seed >> 16) % 8];
    script += (seed >> 20) % 4 == 0 ? "\r\n" : "\n";
  }
  return script;
}

TEST(ConvertScriptTest, MatchesAConversionPieceByPiece) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::string input = MixedScript(seed, 2000);
    // Even seeds get a malformed line with more text after it, to show that nothing behind it is
    // written, even if another worker has already converted it.
    if (seed % 2 == 0)
      input += "bad line\n" + MixedScript(seed + 100, 50);
    int64_t malformed = 0;
    std::string expected = ConvertOneByOne(input, &malformed);
    for (const RunShape& shape : kShapes) {
      // A read of 777 bytes is smaller than the smallest chunk, 1025, so Fill must join several
      // reads.
      Converted converted = Convert(input, shape, 777);
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", "
                                      << shape.workers << " workers, chunks of "
                                      << shape.chunkSize);
      EXPECT_EQ(expected, converted.output);
      EXPECT_EQ(malformed, converted.result.lineNumber);
      EXPECT_EQ(malformed ? RunStop::kMalformedPiece : RunStop::kEndOfInput,
                converted.result.stop);
    }
  }
}

TEST(ConvertScriptTest, CtrlZEndsTheInputWhereAsked) {
  // The literal is split because a hex escape takes in every hex digit that follows, here the 1 of
  // the next line.
  const std::string input = "1 GET /a\n\x1A" "1 GET /b\n";
  EXPECT_EQ(kHeader + kBlockA,
            Convert(input, kShapes[1], 4096, true).output);
  // Without the flag the Ctrl-Z is ordinary input and spoils the second piece.
  EXPECT_EQ(RunStop::kMalformedPiece,
            Convert(input, kShapes[1], 4096, false).result.stop);
}

TEST(ConvertScriptTest, StopsReadingWhenTheOutputFails) {
  // 900000 bytes, more than the workers can hold at once: with the largest shape, four chunks of
  // 98304 bytes are 393216. A fifth chunk has to wait for the first worker, whose write has failed
  // by then, so part of the input stays unread.
  const std::string input = Repeat("1 GET /a\n", 100000);
  for (const RunShape& shape : kShapes) {
    Converted converted = Convert(input, shape, 4096, false, 1000);
    EXPECT_EQ(RunStop::kWriteFailed, converted.result.stop);
    EXPECT_TRUE(converted.result.writeFailed);
    EXPECT_LT(converted.inputRead, input.size());
    EXPECT_LE(converted.output.size(), 1000u);
  }
}

TEST(ConvertScriptTest, ReportsAReadError) {
  MemorySource source("1 GET /a\n1 GET /a\n", 9);
  // The error comes while the first chunk of 2048 bytes is still being filled. CutChunks then
  // hands that chunk out empty, so the header is written but not the line already read.
  source.failAt = 9;
  Written written;
  ScriptInput in = {MemorySource::Read, &source, false};
  ScriptOutput out = {WriteToString, &written};
  RunResult result = ConvertScript(in, out, kShapes[1]);
  EXPECT_EQ(RunStop::kReadFailed, result.stop);
  EXPECT_FALSE(result.writeFailed);
}

}  // namespace
