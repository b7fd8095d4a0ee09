#include "front/run.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/memory_source.h"
#include "testing/string_sink.h"

namespace {

const std::string kHeader =
    std::string(78, '#') + "\n#" + std::string(76, ' ') + "#\n#" +
    std::string(26, ' ') + "This file converted with quelt" +
    std::string(20, ' ') + "#\n#" + std::string(76, ' ') + "#\n" +
    std::string(78, '#') + "\n\n";

const std::string kBlockA =
    "NEW TRANSACTION\n"
    "    classId = 1\n"
    "    NEW REQUEST HTTP\n"
    "        Verb = \"GET\"\n"
    "        URL = \"/a\"\n";

struct ScriptCase {
  const char* name;
  std::string input;
  RunStop stop;
  int64_t lineNumber;
  std::string output;  // after the header
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class ConvertScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(ConvertScriptTest, ConvertsUpToTheFirstMalformedPiece) {
  const ScriptCase& c = GetParam();
  MemorySource source(c.input, 4096);
  char block[kMinReaderBlock];
  PieceReader reader =
      MakePieceReader(MemorySource::Read, &source, block, sizeof block, false);
  StringSink out;
  RunResult result = ConvertScript(&reader, &out.sink);
  EXPECT_EQ(c.stop, result.stop);
  EXPECT_EQ(c.lineNumber, result.lineNumber);
  EXPECT_FALSE(result.writeFailed);
  EXPECT_EQ(kHeader + c.output, out.Text());
}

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
    {"LongCommentSecondPiece",
     "1 GET /a\n#" + std::string(1499, 'c') + "\n",
     RunStop::kMalformedPiece, 3, kBlockA + "#" + std::string(1022, 'c') + "\n"},
    {"LongBlankLine", std::string(1500, ' ') + "\n1 GET /a\n",
     RunStop::kEndOfInput, 0,
     std::string(1023, ' ') + "\n" + std::string(477, ' ') + "\n" + kBlockA},
};
INSTANTIATE_TEST_SUITE_P(Scripts, ConvertScriptTest,
                         testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                           return std::string(info.param.name);
                         });

bool FailingDrain(void*, const char*, size_t) {
  return false;
}

TEST(ConvertScriptTest, StopsReadingWhenTheOutputFails) {
  std::string input;
  for (int i = 0; i < 1000; ++i)
    input += "1 GET /a\n";
  MemorySource source(input, 4096);
  char block[kMinReaderBlock];
  PieceReader reader =
      MakePieceReader(MemorySource::Read, &source, block, sizeof block, false);
  char buffer[256];
  OutputSink out = MakeOutputSink(buffer, sizeof buffer, FailingDrain, nullptr);
  RunResult result = ConvertScript(&reader, &out);
  EXPECT_EQ(RunStop::kWriteFailed, result.stop);
  EXPECT_TRUE(result.writeFailed);
  EXPECT_LT(source.at, input.size());
}

TEST(ConvertScriptTest, ReportsAReadError) {
  MemorySource source("1 GET /a\n1 GET /a\n", 9);
  source.failAt = 9;
  char block[kMinReaderBlock];
  PieceReader reader =
      MakePieceReader(MemorySource::Read, &source, block, sizeof block, false);
  StringSink out;
  RunResult result = ConvertScript(&reader, &out.sink);
  EXPECT_EQ(RunStop::kReadFailed, result.stop);
  EXPECT_EQ(kHeader, out.Text());
}

}  // namespace
