#include "front/run.h"

#include <cstring>

#include "front/script_files.h"
#include "translate/new_style.h"
#include "translate/old_style.h"

namespace {

RunResult Result(RunStop stop) {
  RunResult result;
  result.stop = stop;
  result.lineNumber = 0;
  result.writeFailed = false;
  return result;
}

// A NUL inside a piece would hide the rest of it from the converter.
bool ConvertPiece(char* piece, size_t length, OutputSink* out) {
  return memchr(piece, '\0', length) == nullptr &&
         ConvertScriptLine(piece, out);
}

const size_t kInputBlockSize = 256 * 1024;
const size_t kOutputBufferSize = 1024 * 1024;

}  // namespace

RunResult ConvertScript(PieceReader* reader, OutputSink* out) {
  RunResult result = Result(RunStop::kEndOfInput);
  WriteHeader(out);
  char piece[kReadBufferSize];
  for (int64_t lineNumber = 1;; ++lineNumber) {
    size_t length = ReadPiece(reader, piece);
    if (length == 0) {
      if (reader->failed)
        result.stop = RunStop::kReadFailed;
      break;
    }
    if (!ConvertPiece(piece, length, out)) {
      result.stop = RunStop::kMalformedPiece;
      result.lineNumber = lineNumber;
      break;
    }
    if (out->failed) {
      result.stop = RunStop::kWriteFailed;
      break;
    }
  }
  result.writeFailed = !FlushSink(out);
  return result;
}

RunResult RunConversion(const char* inputPath, const char* outputPath) {
  // The run's buffers: too large for a Windows stack, and no heap is needed.
  static char inputBlock[kInputBlockSize];
  static char outputBuffer[kOutputBufferSize];

  InputFile input;
  if (!OpenInputFile(inputPath, &input))
    return Result(RunStop::kInputNotOpened);
  if (NamesFile(outputPath, input)) {
    CloseInputFile(&input);
    return Result(RunStop::kOutputIsInput);
  }
  OutputFile output;
  if (!OpenOutputFile(outputPath, &output)) {
    CloseInputFile(&input);
    return Result(RunStop::kOutputNotOpened);
  }

  PieceReader reader = MakePieceReader(ReadInputFile, &input, inputBlock,
                                       sizeof inputBlock, kCtrlZEndsInput);
  OutputSink out = MakeOutputSink(outputBuffer, sizeof outputBuffer,
                                  WriteOutputFile, &output);
  RunResult result = ConvertScript(&reader, &out);
  if (!CloseOutputFile(&output))
    result.writeFailed = true;
  CloseInputFile(&input);
  return result;
}
