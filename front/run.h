// One conversion from start to end: the files, the header, the loop over the
// pieces.  Prints nothing; the caller reports how the run ended.

#ifndef QUELT_FRONT_RUN_H_
#define QUELT_FRONT_RUN_H_

#include <cstdint>

#include "front/piece_reader.h"
#include "translate/output_sink.h"

enum class RunStop {
  kEndOfInput,
  kInputNotOpened,
  kOutputIsInput,
  kOutputNotOpened,
  kMalformedPiece,
  kReadFailed,
  kWriteFailed,  // reading stopped because the output could not be written
};

struct RunResult {
  RunStop stop;
  // The number of the malformed piece.  64 bits: an input of more than 2^31
  // pieces is possible.
  int64_t lineNumber;
  // Some of the output was not written, flushed or closed.
  bool writeFailed;
};

// Writes the header, then converts piece after piece until the input ends or
// a piece is malformed; everything before that piece reaches the sink.
RunResult ConvertScript(PieceReader* reader, OutputSink* out);

// The whole run on two files.  The output is neither opened nor created when
// the input cannot be opened or when it is the input itself.
RunResult RunConversion(const char* inputPath, const char* outputPath);

#endif  // QUELT_FRONT_RUN_H_
