// One conversion from start to end: the files, the header, the pieces.
// Prints nothing; the caller reports how the run ended.
//
// The input is cut into chunks that end where a piece ends, so that each
// chunk converts on its own.  Workers convert chunks side by side, each into
// its own output buffer, and write their output strictly in chunk order:
// the output and the line numbers are those of a conversion piece by piece.

#ifndef QUELT_FRONT_RUN_H_
#define QUELT_FRONT_RUN_H_

#include <cstddef>
#include <cstdint>

#include "front/piece_reader.h"
#include "translate/strided_copy.h"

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

// Reads up to `size` bytes into `data`; answers how many, 0 at the end of the
// input.  Sets `*failed` when the input could not be read.
typedef size_t (*ReadFunction)(void* context, char* data, size_t size,
                               bool* failed);

// Writes `size` bytes; false when they could not all be written.
typedef bool (*WriteFunction)(void* context, const char* data, size_t size);

struct ScriptInput {
  ReadFunction read;
  void* context;
  // As a Windows text-mode stream: Ctrl-Z (0x1A) ends the input.
  bool ctrlZEndsInput;
};

struct ScriptOutput {
  WriteFunction write;
  void* context;
};

const int kMaxWorkers = 4;
// A chunk must hold a whole piece and the byte after it.
const size_t kMinChunkSize = 1025;
const size_t kMaxChunkSize = 96 * 1024;
// Room for the output of most chunks, so that a worker rarely waits for its
// turn before its chunk is done.
const size_t kMaxOutputBufferSize = 576 * 1024;

// How a run cuts and converts; tests choose small sizes to reach every edge.
struct RunShape {
  int workers;              // 1 to kMaxWorkers
  size_t chunkSize;         // kMinChunkSize to kMaxChunkSize
  size_t outputBufferSize;  // 64 to kMaxOutputBufferSize
  // Wait for a turn awake rather than asleep, where cores are to spare.
  bool watchForTurn;
};

// The shape for this machine.
RunShape DefaultRunShape();

// Converts the whole input into the output: the header, then piece after
// piece up to the end of the input or the first malformed piece, of which
// nothing is written.
RunResult ConvertScript(const ScriptInput& input, const ScriptOutput& output,
                        const RunShape& shape);

// The whole run on two files.  The output is neither opened nor created when
// the input cannot be opened or when it is the input itself.
RunResult RunConversion(const char* inputPath, const char* outputPath);

#endif  // QUELT_FRONT_RUN_H_
