// The whole run over an input in memory: the same chunking, workers, piece
// reader, converter and sink as the program, checked against a plain model
// of reading (a loop over bytes: CR LF becomes LF, then pieces of at most
// 1023 characters, numbered in order) and of stopping (the output ends just
// before the first malformed piece).
//
// The first four bytes choose the shape of the run and the size of reads,
// so that small chunks and buffers put every boundary in reach.  The
// malformed pieces and the warnings it reports, reading on, must be those
// of a run on the calling thread alone, converting or only looking, and so
// must those of a run that refuses the warnings: what standard error says
// does not depend on the number of workers or on how far they read ahead.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/run.h"
#include "testing/memory_source.h"
#include "testing/fuzz_check.h"
#include "testing/reported_piece.h"
#include "testing/string_sink.h"
#include "translate/new_style.h"
#include "translate/new_style_reader.h"
#include "translate/old_style.h"

namespace {

std::vector<std::string> ModelPieces(const std::string& input) {
  std::string text;
  // A UTF-8 byte order mark at the start is no part of the text.
  size_t start = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (size_t i = start; i < input.size(); ++i) {
    if (!(input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n'))
      text += input[i];
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece += c;
    if (c == '\n' || piece.size() == 1023) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty())
    pieces.push_back(piece);
  return pieces;
}

// The output up to the first malformed piece, and that piece's number.
std::string ModelRun(const std::string& input, int64_t* malformed) {
  StringSink out;
  WriteHeader(&out.sink);
  *malformed = 0;
  std::vector<std::string> pieces = ModelPieces(input);
  for (size_t i = 0; i < pieces.size(); ++i) {
    char piece[kReadBufferSize];
    memcpy(piece, pieces[i].data(), pieces[i].size());
    piece[pieces[i].size()] = '\0';
    if (pieces[i].find('\0') != std::string::npos ||
        !ConvertScriptLine(piece, &out.sink)) {
      *malformed = static_cast<int64_t>(i) + 1;
      break;
    }
  }
  return out.Text();
}

int WriteToString(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

// `written`: the output is wanted.
ReportedPieces Report(const std::string& input, const RunShape& shape,
                      size_t readSize, bool written, Warnings refused,
                      RunResult* result) {
  MemorySource source(input, readSize);
  std::string output;
  ReportedPieces reported;
  ScriptInput in = {MemorySource::Read, &source, false, true, -1, refused};
  ScriptOutput out = {WriteToString, &output};
  if (!written)
    out = ScriptOutput{nullptr, nullptr};
  *result = ConvertScript(in, out, shape, ReportApart(&reported));
  return reported;
}

bool SameReports(const ReportedPieces& a, const ReportedPieces& b) {
  return a.malformed == b.malformed && a.warned == b.warned;
}

// The same but for how many pieces the line of a malformed one is read
// as, which is told as far as its chunk holds the line: "at least" for a
// line longer than a chunk.
bool SameButLongLines(ReportedPieces a, ReportedPieces b) {
  for (ReportedPieces* reported : {&a, &b}) {
    for (Reported& piece : reported->malformed)
      piece.pieces = 0;
  }
  return SameReports(a, b);
}

// Whether the reader of the new style takes `text`, read in parts of
// `part` bytes.
bool ReadsAsNewStyle(const std::string& text, size_t part) {
  NewStyleReader reader;
  StartNewStyleReader(&reader);
  for (size_t at = 0; at < text.size(); at += part) {
    if (!ReadNewStyle(&reader, text.data() + at,
                      part < text.size() - at ? part : text.size() - at))
      return false;
  }
  return EndsNewStyle(&reader);
}

void AskNothing(void*, ThreadRequest*) {}
void WithdrawNothing(void*, ThreadRequest*) {}
bool MayNotStart(void*) {
  return false;
}
// A suite's lender with no thread to lend: the calling thread then cuts
// and converts each chunk it writes.
const ThreadLender kLendsNothing = {AskNothing, WithdrawNothing, MayNotStart,
                                    nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4)
    return 0;
  RunShape shape;
  // From the calling thread alone to every worker, some of which may fail
  // to start.
  shape.workers = data[0] % (kMaxWorkers + 1);
  shape.startableWorkers = data[0] / (kMaxWorkers + 1) % (kMaxWorkers + 1);
  // Chunks of about a whole number of pieces: where a chunk ends right
  // after a piece, or a byte before or after, the cutting is most delicate.
  shape.chunkSize = 1023 * (2 + data[1] % 6) + data[1] / 6 % 5 - 2;
  // Buffers from too small for any piece's output to room for several.
  shape.outputBufferSize =
      data[2] % 2 ? 64 + data[2] * 127 % 8192
                  : kMaxPieceOutput + data[2] * 997 % (3 * kMaxPieceOutput);
  if (data[0] / 25 % 2 == 1)
    shape.lender = &kLendsNothing;
  size_t readSize = 1 + data[3] * 97 % 5000;
  std::string input(reinterpret_cast<const char*>(data) + 4, size - 4);

  MemorySource source(input, readSize);
  std::string output;
  ScriptInput in = {MemorySource::Read, &source, false, false, -1};
  ScriptOutput out = {WriteToString, &output};
  RunResult result = ConvertScript(in, out, shape, FaultReport{nullptr, nullptr});

  int64_t malformed = 0;
  std::string expected = ModelRun(input, &malformed);
  Check(output == expected, "the output is the model's, up to the malformed piece");
  Check(result.lineNumber == malformed, "the malformed piece has its number");
  Check(result.stop ==
            (malformed ? RunStop::kMalformedPiece : RunStop::kEndOfInput),
        "the run ends as the model's");
  MemorySource again(input, readSize);
  ScriptInput checked = {MemorySource::Read, &again, false, false, -1};
  RunResult unwritten = ConvertScript(checked, ScriptOutput{nullptr, nullptr},
                                      shape, FaultReport{nullptr, nullptr});
  Check(unwritten.stop == result.stop &&
            unwritten.lineNumber == result.lineNumber,
        "a run whose output is not wanted stops where the conversion stops");
  if (result.stop == RunStop::kEndOfInput)
    Check(ReadsAsNewStyle(output, readSize),
          "a conversion to the end of input writes the new style");

  const RunShape alone = {0, kMaxChunkSize, kMaxOutputBufferSize, kMaxWorkers};
  const RunShape aloneInChunks = {0, shape.chunkSize, kMaxOutputBufferSize,
                                  kMaxWorkers};
  const Warnings strict = kPieceWarnings | WarningBit(Fault::kReadInPieces);
  for (Warnings refused : {Warnings{0}, strict}) {
    RunResult single;
    const ReportedPieces expected =
        Report(input, alone, 4096, true, refused, &single);
    const ReportedPieces inChunks =
        Report(input, aloneInChunks, 4096, true, refused, &single);
    Check(refused == 0 || expected.warned.empty(), "a refused warning is not told");
    Check(SameButLongLines(inChunks, expected),
          "the malformed pieces and warnings reported do not depend on the chunks");
    for (bool written : {true, false}) {
      RunResult shaped;
      Check(SameReports(Report(input, shape, readSize, written, refused, &shaped),
                        inChunks),
            "the malformed pieces and warnings reported do not depend on the "
            "workers nor on how far they read");
      Check(shaped.malformedPieces == single.malformedPieces &&
                shaped.stoppedLooking == single.stoppedLooking &&
                shaped.lineNumber == single.lineNumber,
            "the count of malformed pieces does not depend on the shape");
    }
  }
  return 0;
}
