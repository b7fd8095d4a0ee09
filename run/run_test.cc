#include "run/run.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef __linux__
#include <dirent.h>
#endif

#include "testing/expected_text.h"
#include "testing/memory_source.h"
#include "testing/reported_piece.h"
#include "testing/string_sink.h"
#include "translate/new_style_reader.h"
#include "translate/old_style.h"

// Beside Reported, where gtest looks for it.
void PrintTo(const Reported& r, std::ostream* os) {
  *os << "piece " << r.number << " at " << r.line << ":" << r.column << " "
      << testing::PrintToString(r.text) << " fault "
      << static_cast<int>(r.fault) << (r.lineGoesOn ? " (goes on)" : "")
      << (r.pieces > 0 ? " piece " + std::to_string(r.piece) + " of " +
                             std::to_string(r.pieces)
                       : "");
}

namespace {

const std::string kHeader = ExpectedHeader();

const std::string kBlockA = ExpectedBlock("1", "/a");

struct Written {
  std::string text;
  size_t failAfter = std::string::npos;  // bytes that may be written
};

int WriteToString(void* context, const char* data, size_t size) {
  Written* written = static_cast<Written*>(context);
  if (written->text.size() + size > written->failAfter)
    return ENOSPC;
  written->text.append(data, size);
  return 0;
}


struct ConvertedRun {
  RunResult result;
  std::string output;
  size_t inputRead;
  std::vector<Reported> malformed;
  std::vector<Reported> warned;
};

struct Options {
  size_t readSize = 4096;
  bool ctrlZEndsInput = false;
  bool readOn = true;
  int64_t readOnLimit = -1;
  size_t failAfter = std::string::npos;
  bool checkOnly = false;  // no output is wanted
  Warnings refused = 0;
};

ConvertedRun Convert(const std::string& input, const RunShape& shape,
                  const Options& options = Options()) {
  MemorySource source(input, options.readSize);
  Written written;
  written.failAfter = options.failAfter;
  ConvertedRun converted;
  ScriptInput in = {MemorySource::Read, &source, options.ctrlZEndsInput,
                    options.readOn, options.readOnLimit, options.refused};
  ScriptOutput out = {WriteToString, &written};
  if (options.checkOnly)
    out = ScriptOutput{nullptr, nullptr};
  ReportedPieces reported;
  converted.result = ConvertScript(in, out, shape, ReportApart(&reported));
  converted.malformed = reported.malformed;
  converted.warned = reported.warned;
  converted.output = written.text;
  converted.inputRead = source.at;
  return converted;
}

// A suite's idle threads as a run sees them: lends each thread asked for
// (none when `lends` is false) on a thread of its own, at once or a
// moment later, and tells whether the run may start its own instead.
struct TestLender {
  bool lends;
  bool late;
  bool mayStart;
  std::mutex lock;
  ThreadRequest* current = nullptr;
  int asked = 0;  // changes at each ask, so that a thread of an older one lends nothing
  std::vector<std::thread> threads;
  ThreadLender lender = {Ask, Withdraw, MayStartOwnThreads, this};

  TestLender(bool l, bool t, bool m) : lends(l), late(t), mayStart(m) {}
  ~TestLender() { JoinAll(); }
  void JoinAll() {
    for (std::thread& thread : threads)
      thread.join();
    threads.clear();
  }
  void LendOne(ThreadRequest* wanted, int ask) {
    if (late)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
      std::lock_guard<std::mutex> hold(lock);
      if (current != wanted || asked != ask || wanted->count == 0 ||
          !wanted->accept(wanted->argument))
        return;
      --wanted->count;
    }
    wanted->work(wanted->argument);
  }
  static void Ask(void* context, ThreadRequest* wanted) {
    TestLender* self = static_cast<TestLender*>(context);
    // The runs before this one have ended: their threads are done.
    self->JoinAll();
    std::lock_guard<std::mutex> hold(self->lock);
    self->current = wanted;
    const int ask = ++self->asked;
    for (int i = 0; self->lends && i < wanted->count; ++i)
      self->threads.emplace_back(&TestLender::LendOne, self, wanted, ask);
  }
  static void Withdraw(void* context, ThreadRequest*) {
    TestLender* self = static_cast<TestLender*>(context);
    std::lock_guard<std::mutex> hold(self->lock);
    self->current = nullptr;
  }
  static bool MayStartOwnThreads(void* context) {
    return static_cast<TestLender*>(context)->mayStart;
  }
};

TestLender g_lendAtOnce(true, false, false);
TestLender g_lendLate(true, true, false);
TestLender g_lendNone(false, false, false);
TestLender g_startOwn(false, false, true);

// Small chunks and buffers, so that short texts cross every boundary; a
// worker's buffer of 64 bytes leaves each chunk to the calling thread, one
// of kMaxPieceOutput and a little more makes workers stop in mid-chunk.
const RunShape kShapes[] = {
    {0, 2048, 64, kMaxWorkers},
    {1, 2048, 64, kMaxWorkers},
    {2, 2048, kMaxPieceOutput + 100, kMaxWorkers},
    {4, 2049, kMaxPieceOutput * 2, kMaxWorkers},
    {2, 2 * 1023, kMaxOutputBufferSize, kMaxWorkers},  // two pieces a chunk
    {2, kMinChunkSize, 64, kMaxWorkers},
    {3, 3000, 4096, kMaxWorkers},
    {4, kMaxChunkSize, kMaxOutputBufferSize, kMaxWorkers},
    {kMaxWorkers, 2048, 4096, kMaxWorkers},  // as many as a fast sink has
    // Thread starts that fail: none, or only the first, starts.
    {3, 2048, kMaxOutputBufferSize, 0},
    {3, 2048, kMaxOutputBufferSize, 1},
    // Threads lent to the run, some of them or none, and the run's own.
    {3, 2048, 4096, kMaxWorkers, &g_lendAtOnce.lender},
    {4, 2049, kMaxPieceOutput * 2, kMaxWorkers, &g_lendLate.lender},
    {3, 2048, 4096, kMaxWorkers, &g_lendNone.lender},
    {2, 2048, 4096, kMaxWorkers, &g_startOwn.lender},
    {2, 2048, 4096, 0, &g_startOwn.lender},  // none starts: lent instead
};

std::string Describe(const RunShape& shape) {
  return std::to_string(shape.workers) + " workers (" +
         std::to_string(shape.startableWorkers) + " startable" +
         (shape.lender != nullptr ? ", lent" : "") + "), chunks of " +
         std::to_string(shape.chunkSize) + ", buffers of " +
         std::to_string(shape.outputBufferSize);
}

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

// The reader of the new style takes `text`, read in parts of a byte, of a
// few and of many, and whole.
void ExpectNewStyle(const std::string& text) {
  for (size_t part : {size_t{1}, size_t{7}, size_t{4096}, text.size()}) {
    NewStyleReader reader;
    StartNewStyleReader(&reader);
    bool read = true;
    for (size_t at = 0; at < text.size() && read; at += part)
      read = ReadNewStyle(&reader, text.data() + at,
                          std::min(part, text.size() - at));
    EXPECT_TRUE(read && EndsNewStyle(&reader))
        << "the output as the new style, in parts of " << part;
  }
}

class ConvertScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(ConvertScriptTest, ConvertsUpToTheFirstMalformedPiece) {
  const ScriptCase& c = GetParam();
  for (const RunShape& shape : kShapes) {
    ConvertedRun converted = Convert(c.input, shape);
    SCOPED_TRACE(Describe(shape));
    EXPECT_EQ(c.stop, converted.result.stop);
    EXPECT_EQ(c.lineNumber, converted.result.lineNumber);
    EXPECT_EQ(kHeader + c.output, converted.output);
  }
  if (c.stop == RunStop::kEndOfInput)
    ExpectNewStyle(kHeader + c.output);
}

// A request line of 100 one-letter URLs: about 70 times its size in output.
const std::string kDenseLine = "1 GET" + Repeat(" a", 100) + "\n";
const std::string kDenseOutput = Repeat(ExpectedBlock("1", "a"), 100);

const ScriptCase kScripts[] = {
    {"Empty", "", RunStop::kEndOfInput, 0, ""},
    {"Lines", "# c\n1 GET /a\n\n", RunStop::kEndOfInput, 0,
     "# c\n" + kBlockA + "\n\n"},
    {"LastLineWithoutLf", "1 GET /a", RunStop::kEndOfInput, 0, kBlockA},
    {"EveryKindAndTheWidestClasses",
     "2147483647 get_keep_alive /k\n-2147483648 SSL_GET /s\n"
     "0 ssl_get_keep_alive /b\n",
     RunStop::kEndOfInput, 0,
     ExpectedBlock("2147483647", "/k", false, true) +
         ExpectedBlock("-2147483648", "/s", true) +
         ExpectedBlock("0", "/b", true, true)},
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
    // Far more output than a worker's buffer holds for a chunk.
    {"DenseLines", Repeat(kDenseLine, 300), RunStop::kEndOfInput, 0,
     Repeat(kDenseOutput, 300)},
    {"MalformedAfterDenseLines", Repeat(kDenseLine, 100) + "1 GET /a\n5\n",
     RunStop::kMalformedPiece, 102, Repeat(kDenseOutput, 100) + kBlockA},

    // A UTF-8 byte order mark starts no line; anywhere else it is text.
    {"ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF# c\n1 GET /a\n",
     RunStop::kEndOfInput, 0, "# c\n" + kBlockA},
    {"ByteOrderMarkBeforeARequestLine", "\xEF\xBB\xBF" "1 GET /a\n",
     RunStop::kEndOfInput, 0, kBlockA},
    {"ByteOrderMarkBeforeABlankLine", "\xEF\xBB\xBF\n1 GET /a\n",
     RunStop::kEndOfInput, 0, "\n\n" + kBlockA},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF", RunStop::kEndOfInput, 0, ""},
    {"ByteOrderMarkInAComment", "# \xEF\xBB\xBF\n", RunStop::kEndOfInput, 0,
     "# \xEF\xBB\xBF\n"},
    {"ByteOrderMarkStartingLineTwo", "1 GET /a\n\xEF\xBB\xBF" "1 GET /a\n",
     RunStop::kMalformedPiece, 2, kBlockA},
    {"ByteOrderMarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBF# c\n",
     RunStop::kMalformedPiece, 1, ""},
    {"ByteOrderMarkBeforeALongLine",
     "\xEF\xBB\xBF" + std::string(1023, '#') + "\n",
     RunStop::kEndOfInput, 0, std::string(1023, '#') + "\n\n\n"},
};
INSTANTIATE_TEST_SUITE_P(Scripts, ConvertScriptTest,
                         testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                           return std::string(info.param.name);
                         });

// The same input converted piece by piece in one loop, the plain way.
std::string ConvertOneByOne(const std::string& input, int64_t* malformed) {
  PieceReader reader = MakePieceReader(input.data(), input.size());
  StringSink out;
  WriteHeader(&out.sink);
  char piece[kReadBufferSize];
  *malformed = 0;
  for (int64_t line = 1;; ++line) {
    size_t length = ReadPiece(&reader, piece);
    if (length == 0)
      break;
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
    seed = seed * 1103515245 + 12345;
    unsigned roll = (seed >> 16) % 100;
    if (roll < 3)
      script += std::string(900 + (seed >> 8) % 2200, roll == 0 ? ' ' : '#');
    else if (roll < 5)
      script += kDenseLine.substr(0, kDenseLine.size() - 1);
    else
      script += kLines[(seed >> 16) % 8];
    script += (seed >> 20) % 4 == 0 ? "\r\n" : "\n";
  }
  return script;
}

TEST(ConvertScriptTest, MatchesAConversionPieceByPiece) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::string input = MixedScript(seed, 2000);
    if (seed % 2 == 0)
      input += "bad line\n" + MixedScript(seed + 100, 50);
    int64_t malformed = 0;
    std::string expected = ConvertOneByOne(input, &malformed);
    if (malformed == 0)
      ExpectNewStyle(expected);
    for (const RunShape& shape : kShapes) {
      Options options;
      options.readSize = 777;
      ConvertedRun converted = Convert(input, shape, options);
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", "
                                      << Describe(shape));
      EXPECT_EQ(expected, converted.output);
      EXPECT_EQ(malformed, converted.result.lineNumber);
      EXPECT_EQ(malformed ? RunStop::kMalformedPiece : RunStop::kEndOfInput,
                converted.result.stop);
    }
  }
}

TEST(ConvertScriptTest, CtrlZEndsTheInputWhereAsked) {
  const std::string input = "1 GET /a\n\x1A" "1 GET /b\n";
  Options options;
  options.ctrlZEndsInput = true;
  EXPECT_EQ(kHeader + kBlockA, Convert(input, kShapes[1], options).output);
  options.ctrlZEndsInput = false;
  EXPECT_EQ(RunStop::kMalformedPiece,
            Convert(input, kShapes[1], options).result.stop);
}

TEST(ConvertScriptTest, StopsReadingWhenTheOutputFails) {
  const std::string input = Repeat("1 GET /a\n", 100000);
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    Options options;
    options.failAfter = 1000;
    ConvertedRun converted = Convert(input, shape, options);
    EXPECT_EQ(RunStop::kWriteFailed, converted.result.stop);
    EXPECT_EQ(ENOSPC, converted.result.systemError);
    EXPECT_LT(converted.inputRead, input.size());
    EXPECT_LE(converted.output.size(), 1000u);
  }
}

// A suite converts script after script with one run per thread: the
// first worker must take chunks again after the run before it ended.
TEST(ConvertScriptTest, ARunConvertsOneInputAfterAnother) {
  const std::string input = Repeat("1 GET /a\n", 30000);
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    std::unique_ptr<::RunMemory, void (*)(::RunMemory*)> run(NewRunMemory(),
                                                             DeleteRunMemory);
    ASSERT_NE(nullptr, run);
    std::string first;
    for (int pass = 0; pass < 3; ++pass) {
      MemorySource source(input, 4096);
      Written written;
      ScriptInput in = {MemorySource::Read, &source, false, true, -1};
      ScriptOutput out = {WriteToString, &written};
      RunResult result = ConvertScript(run.get(), in, out, shape, FaultReport{});
      EXPECT_EQ(RunStop::kEndOfInput, result.stop);
      if (pass == 0)
        first = written.text;
      EXPECT_TRUE(written.text == first) << "pass " << pass;
    }
    EXPECT_EQ(kHeader + Repeat(kBlockA, 30000), first);
  }
}

TEST(ConvertScriptTest, ReportsAReadError) {
  for (const RunShape& shape : kShapes) {
    MemorySource source(Repeat("1 GET /a\n", 1000), 900);
    source.failAt = 4500;
    Written written;
    ScriptInput in = {MemorySource::Read, &source, false, true, -1};
    ScriptOutput out = {WriteToString, &written};
    RunResult result = ConvertScript(in, out, shape, FaultReport{});
    EXPECT_EQ(RunStop::kReadFailed, result.stop) << Describe(shape);
    EXPECT_EQ(EIO, result.systemError);
  }
}

#ifdef __linux__
// The threads of the process, as the kernel lists them.
size_t CountThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr)
    return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.')
      ++count;
  }
  closedir(tasks);
  return count;
}

void ThrowNoMemory(void*, const MalformedPiece&) {
  throw std::bad_alloc();
}
#endif

// The description of a malformed piece may find no memory: the report
// throws, and the caller takes it as a script short of memory.  The run
// lets its workers go before the exception leaves it, its own and those
// lent to it, so that none is left in a run that is used again or freed.
TEST(ConvertScriptTest, AReportThatThrowsLetsTheWorkersGo) {
#ifndef __linux__
  GTEST_SKIP() << "threads are counted in /proc";
#else
  // The fault lies chunks in, as the workers convert them.
  const std::string input =
      Repeat("1 GET /a\n", 2000) + "x\n" + Repeat("1 GET /a\n", 2000);
  struct Row {
    const char* name;
    bool lent;  // the workers are lent threads, else the run's own
  };
  const Row kRows[] = {{"own workers", false}, {"lent threads", true}};
  // A run that starts workers first: what a runtime starts beside the first
  // thread (a sanitizer's own) is not taken for a worker left.
  Convert(input, RunShape{3, 2048, 4096, kMaxWorkers});
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const size_t before = CountThreads();
    // Both are let go only when no thread is left in the run.
    TestLender* lender = new TestLender(true, false, false);
    ::RunMemory* run = NewRunMemory();
    ASSERT_NE(nullptr, run);
    RunShape shape = {3, 2048, 4096, kMaxWorkers,
                      row.lent ? &lender->lender : nullptr};
    MemorySource source(input, 4096);
    Written written;
    ScriptInput in = {MemorySource::Read, &source, false, true, -1};
    ScriptOutput out = {WriteToString, &written};
    bool threw = false;
    try {
      ConvertScript(run, in, out, shape, FaultReport{ThrowNoMemory, nullptr});
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    EXPECT_TRUE(threw);
    if (row.lent) {
      std::lock_guard<std::mutex> hold(lender->lock);
      EXPECT_EQ(nullptr, lender->current) << "not withdrawn";
    }
    size_t now = CountThreads();
    for (int wait = 0; wait < 200 && now > before; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = CountThreads();
    }
    EXPECT_LE(now, before) << "workers left in the run";
    if (now > before) {
      for (std::thread& thread : lender->threads)
        thread.detach();
      continue;
    }
    delete lender;
    DeleteRunMemory(run);
  }
#endif
}

// Where the malformed pieces are, and that reading on finds them all.

struct PositionCase {
  const char* name;
  std::string input;
  std::vector<Reported> malformed;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << c.name;
}

class MalformedPieceTest : public testing::TestWithParam<PositionCase> {};

TEST_P(MalformedPieceTest, IsReportedWhereAnEditorHasIt) {
  const PositionCase& c = GetParam();
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ConvertedRun converted = Convert(c.input, shape);
    EXPECT_EQ(c.malformed, converted.malformed);
    EXPECT_EQ(static_cast<int64_t>(c.malformed.size()),
              converted.result.malformedPieces);
    EXPECT_EQ(c.malformed[0].number, converted.result.lineNumber);
  }
}

const std::string kLong = std::string(1100, '#');

const PositionCase kPositions[] = {
    {"FirstLine", "x GET /a\n", {{1, 1, 1, "x GET /a\n", Fault::kNotAClassNumber}}},
    {"AfterCrLf", "# a\r\n\r\n5 POST\r\n",
     {{3, 3, 1, "5 POST\n", Fault::kUnknownRequestKind}}},
    // A long line is two pieces: piece and line numbers part.
    {"AfterALongLine", kLong + "\n5\n",
     {{3, 2, 1, "5\n", Fault::kNoRequestKind}}},
    // The second piece of a long line starts past column 1023.
    {"SecondPieceOfALongLine", "1 GET /a\n" + std::string(1023, ' ') + "x GET\n",
     {{3, 2, 1024, "x GET\n", Fault::kNotAClassNumber, false, 2, 2}}},
    {"EveryMalformedLine",
     "1 GET /a\nx\n1 GET /b\n" + kLong + "\n5\n" + Repeat(kDenseLine, 40) +
         std::string("2 GET \0\n", 8),
     {{2, 2, 1, "x\n", Fault::kNotAClassNumber},
      {6, 5, 1, "5\n", Fault::kNoRequestKind},
      {47, 46, 1, std::string("2 GET \0\n", 8), Fault::kNulByte}}},
    // A comment whose second piece is text: a fault of the line's length.
    {"CommentWhoseSecondPieceIsText", "#" + std::string(1022, 'c') + "more text\n",
     {{2, 1, 1024, "more text\n", Fault::kNotAClassNumber, false, 2, 2}}},
    {"AfterAByteOrderMark", "\xEF\xBB\xBF  x GET\n",
     {{1, 1, 1, "  x GET\n", Fault::kNotAClassNumber}}},
    // Whether a piece's line goes on is told by the input, whichever chunk
    // the piece ends and however far the workers have read.
    {"PiecesOfALongLine", std::string(2046, 'x'),
     {{1, 1, 1, std::string(1023, 'x'), Fault::kNotAClassNumber, true},
      {2, 1, 1024, std::string(1023, 'x'), Fault::kNotAClassNumber, false, 2, 2}}},
    {"PiecesOfALongLineAndItsEnd", std::string(2046, 'x') + "\n",
     {{1, 1, 1, std::string(1023, 'x'), Fault::kNotAClassNumber, true},
      {2, 1, 1024, std::string(1023, 'x'), Fault::kNotAClassNumber, true, 3, 2}}},
    {"Utf16FirstLine", std::string("#\0 \0a\0\n\0", 8),
     {{1, 1, 1, std::string("#\0 \0a\0\n", 7), Fault::kUtf16},
      {2, 2, 1, std::string("\0", 1), Fault::kNulByte}}},
};
INSTANTIATE_TEST_SUITE_P(Inputs, MalformedPieceTest,
                         testing::ValuesIn(kPositions),
                         [](const testing::TestParamInfo<PositionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(MalformedPieceTest, OnlyTheFirstWhereTheInputCannotBeReadOn) {
  Options options;
  options.readOn = false;
  for (const RunShape& shape : kShapes) {
    ConvertedRun converted = Convert("x\ny\nz\n", shape, options);
    EXPECT_EQ(1u, converted.malformed.size()) << Describe(shape);
    EXPECT_EQ(1, converted.result.malformedPieces);
  }
}

// An input that grows as fast as it is read: reading on ends at the size
// the file had when it was opened.
TEST(MalformedPieceTest, ReadsOnNoFurtherThanTheLimit) {
  const std::string input = "x\n" + Repeat("1 GET /a\n", 200000) + "y\n";
  Options options;
  options.readOnLimit = 2 + 9 * 100000;
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ConvertedRun converted = Convert(input, shape, options);
    EXPECT_EQ(1, converted.result.malformedPieces);
    EXPECT_LE(converted.inputRead, static_cast<size_t>(options.readOnLimit));
  }
}

TEST(MalformedPieceTest, StopsLookingAfterAThousand) {
  const std::string input = Repeat("1 GET /a\nx\n", 5000);
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ConvertedRun converted = Convert(input, shape);
    EXPECT_EQ(kMaxMalformedPieces, converted.result.malformedPieces);
    EXPECT_TRUE(converted.result.stoppedLooking);
    EXPECT_EQ(2000, converted.malformed.back().number);
    EXPECT_EQ(kHeader + kBlockA, converted.output);
  }
}

// What the old rules accept but change is told once for each line and
// kind, in input order, at the same place whatever the shape of the run,
// converting or only looking; the output is as it was.  With the warnings
// refused, the first warned line is the first malformed one.

const Warnings kStrict = kPieceWarnings | WarningBit(Fault::kReadInPieces);

struct WarningCase {
  const char* name;
  std::string input;
  std::vector<Reported> warned;
  // With every warning refused: where it stops, and whether the line after
  // the first refused one is found malformed too.
  int64_t strictLine;  // the number of the first malformed piece
  Fault strictFault;
};

void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kComment1022 = "#" + std::string(1021, 'c');

const WarningCase kWarningCases[] = {
    {"None", "# c\n1 GET /a /a#top\n  \n", {}, 0, Fault::kNone},
    {"HundredUrls", "1 GET" + UrlFields(100) + "\n", {}, 0, Fault::kNone},
    {"UrlsPastTheHundredth", "# c\n1 GET" + UrlFields(103) + "\n",
     {{2, 2, 1, "1 GET" + UrlFields(103) + "\n", Fault::kUrlsDropped}},
     2, Fault::kUrlsDropped},
    {"AfterTheClassNumber", "12abc GET /a\n",
     {{1, 1, 1, "12abc GET /a\n", Fault::kAfterClassNumber}},
     1, Fault::kAfterClassNumber},
    {"NoUrl", "1 GET /a\n7 GET  \n",
     {{2, 2, 1, "7 GET  \n", Fault::kNoUrl}}, 2, Fault::kNoUrl},
    {"UrlIsAComment", "3 GET /a # note\n",
     {{1, 1, 1, "3 GET /a # note\n", Fault::kUrlIsComment}},
     1, Fault::kUrlIsComment},
    // Each kind once a line, in the order of the kinds.
    {"SeveralKindsOnALine", "5x GET #" + UrlFields(100) + "\n",
     {{1, 1, 1, "5x GET #" + UrlFields(100) + "\n", Fault::kUrlsDropped},
      {1, 1, 1, "5x GET #" + UrlFields(100) + "\n", Fault::kAfterClassNumber},
      {1, 1, 1, "5x GET #" + UrlFields(100) + "\n", Fault::kUrlIsComment}},
     1, Fault::kUrlsDropped},
    // Pieces: 1022 characters and an LF are one.
    {"Piece1022", kComment1022 + "\n", {}, 0, Fault::kNone},
    // 1023 and an LF are two: the LF alone is a blank line.
    {"Piece1023", kComment1022 + "c\n",
     {{2, 1, 1024, "\n", Fault::kReadInPieces, false, 2, 2}},
     1, Fault::kReadInPieces},
    {"Piece1023AtTheEnd", kComment1022 + "c", {}, 0, Fault::kNone},
    {"Piece1024", kComment1022 + "c \n",
     {{2, 1, 1024, " \n", Fault::kReadInPieces, false, 2, 2}},
     1, Fault::kReadInPieces},
    // A comment whose second piece is a request: load.
    {"CommentHidingARequest", "# c\n" + kComment1022 + "c2 GET /evil.htm\n",
     {{3, 2, 1024, "2 GET /evil.htm\n", Fault::kReadInPieces, false, 2, 2}},
     2, Fault::kReadInPieces},
    // The warnings of the pieces come too, each where its piece is.
    {"PieceWithAWarning",
     kComment1022 + "c7 GET\n" + "1 GET /a\n",
     {{2, 1, 1024, "7 GET\n", Fault::kNoUrl},
      {2, 1, 1024, "7 GET\n", Fault::kReadInPieces, false, 2, 2}},
     1, Fault::kReadInPieces},
    {"Piece2100", std::string(2100, '#') + "\n1 GET /a\n",
     {{2, 1, 1024, std::string(1023, '#'), Fault::kReadInPieces, true, 3, 2}},
     1, Fault::kReadInPieces},
};

class WarningTest : public testing::TestWithParam<WarningCase> {};

TEST_P(WarningTest, IsToldOnceALineWhereAnEditorHasIt) {
  const WarningCase& c = GetParam();
  const std::string plain = Convert(c.input, kShapes[0]).output;
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ConvertedRun converted = Convert(c.input, shape);
    EXPECT_EQ(c.warned, converted.warned);
    EXPECT_TRUE(converted.malformed.empty());
    EXPECT_EQ(RunStop::kEndOfInput, converted.result.stop);
    EXPECT_EQ(plain, converted.output);
    Options checking;
    checking.checkOnly = true;
    EXPECT_EQ(c.warned, Convert(c.input, shape, checking).warned) << "checking";
  }
}

TEST_P(WarningTest, RefusedIsAMalformedLine) {
  const WarningCase& c = GetParam();
  for (bool checkOnly : {false, true}) {
    for (const RunShape& shape : kShapes) {
      SCOPED_TRACE(Describe(shape) + (checkOnly ? ", checking" : ""));
      Options options;
      options.refused = kStrict;
      options.checkOnly = checkOnly;
      ConvertedRun converted = Convert(c.input, shape, options);
      EXPECT_TRUE(converted.warned.empty());
      EXPECT_EQ(c.strictLine, converted.result.lineNumber);
      ASSERT_EQ(c.strictLine == 0, converted.malformed.empty());
      if (c.strictLine == 0)
        continue;
      EXPECT_EQ(RunStop::kMalformedPiece, converted.result.stop);
      EXPECT_EQ(c.strictFault, converted.malformed[0].fault);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, WarningTest, testing::ValuesIn(kWarningCases),
                         [](const testing::TestParamInfo<WarningCase>& info) {
                           return std::string(info.param.name);
                         });

// A refused line writes nothing of itself: the output ends with the lines
// before it, and the pieces of a long line are refused with its first.
TEST(WarningTest, NothingOfARefusedLineIsWritten) {
  Options options;
  options.refused = kStrict;
  const std::string lines = "1 GET /a\n";
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ConvertedRun converted =
        Convert(Repeat(lines, 300) + kComment1022 + "c2 GET /b\n", shape, options);
    EXPECT_EQ(kHeader + Repeat(kBlockA, 300), converted.output);
    EXPECT_EQ(301, converted.result.lineNumber);
  }
}

// A fault in a piece that is not the first of its line tells the line.
TEST(WarningTest, AFaultInALaterPieceTellsItsLine) {
  const std::string input = "1 GET /a\n" + std::string(1023, ' ') + "x GET\n";
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ConvertedRun converted = Convert(input, shape);
    ASSERT_EQ(1u, converted.malformed.size());
    EXPECT_EQ(2, converted.malformed[0].pieces);
    EXPECT_EQ(2, converted.malformed[0].piece);
    EXPECT_TRUE(converted.warned.empty());
  }
}

// More warned pieces than a worker notes in one go.
TEST(WarningTest, ManyInAChunk) {
  const std::string input = Repeat("1 GET /a # b\n1 GET /c\n", 500);
  for (const RunShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ConvertedRun converted = Convert(input, shape);
    ASSERT_EQ(500u, converted.warned.size());
    EXPECT_EQ(999, converted.warned.back().line);
  }
}

}  // namespace
