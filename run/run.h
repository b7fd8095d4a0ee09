// One conversion from start to end: the header, then the pieces, from what
// it reads to where it writes, both opened by the caller: the run knows no
// path.  Prints nothing; the caller reports how the run ended.
//
// The input is cut into chunks that end where a piece ends, so that each
// chunk converts on its own.  Workers cut chunks in turn and convert them
// side by side, each into the output buffer of its chunk; the calling
// thread alone writes, the outputs strictly in chunk order, so the output
// and the line numbers are those of a conversion piece by piece.  An input that fits in one chunk is converted
// on the calling thread without starting any worker, and so is the whole
// input when no worker can be started.

#ifndef QUELT_RUN_RUN_H_
#define QUELT_RUN_RUN_H_

#include <cstddef>
#include <cstdint>

#include "run/piece_reader.h"
#include "run/thread.h"
#include "translate/old_style.h"

// Where a run stopped.  What stops the files around it (an input that
// cannot be opened, a destination refused) is its caller's.
enum class RunStop {
  kEndOfInput,
  kOutOfMemory,  // the run's memory could not be had; no output was opened
  kMalformedPiece,
  kReadFailed,
  kWriteFailed,  // some of the output could not be written, flushed or closed
};

struct RunResult {
  RunStop stop;
  // The number of the first malformed piece.  64 bits: an input of more
  // than 2^31 pieces is possible.
  int64_t lineNumber;
  // Malformed pieces found, the first one included: after it the rest of a
  // regular file is read to find the others, up to kMaxMalformedPieces.
  int64_t malformedPieces;
  bool stoppedLooking;  // there were more than kMaxMalformedPieces
  bool readOn;          // the input was read on after the first of them
  // The system's error number (errno) for a failed open, read or write; 0
  // when there is none.
  int systemError;
  // The input starts with the header quelt writes: it may be a script in
  // the new style already, which converts (as comments) without a fault.
  bool startsWithHeader;
};

const int64_t kMaxMalformedPieces = 1000;

// The line of a piece, when it is longer than a piece: what a report of
// the piece says of it.
struct LongLine {
  int64_t firstPiece;  // the number of the line's first piece
  int64_t piece;       // which of its pieces is told of, from 1
  int64_t pieces;      // how many it is read as
  int64_t length;      // its characters, its LF not counted
  bool longer;         // the input was not read to its end: at least these
  // The first pieces after the first, as they converted: kShownPieces at
  // most, for a warning of the line.
  static const int kShownPieces = 5;
  enum class Became { kRequest, kComment, kBlank };
  struct Later {
    int64_t column;  // from 1
    Became became;
  };
  Later later[kShownPieces];
  int laterCount;
};

// A malformed piece and where it stands in the input; or a piece that is
// warned of, whose diagnosis is the warning (IsWarning).
struct MalformedPiece {
  int64_t number;  // among the pieces, from 1
  int64_t line;    // among the lines that LF ends, from 1
  int64_t column;  // of the piece's first character in its line, from 1
  // The same in UTF-16 code units, counted from the bytes (a byte that is
  // not UTF-8 counts as one).
  int64_t unitColumn;
  // The piece as read (CR LF as LF), NUL bytes included.
  const char* text;
  size_t length;
  bool lineGoesOn;  // its line goes on past the piece
  Diagnosis diagnosis;
  // Null for a line of one piece; else its line, for a piece of it that
  // is not its first, for the first when the line is refused for its
  // length, and for the warning of the line.
  const LongLine* longLine = nullptr;
};

// Called on the calling thread for each malformed piece, and for each
// warning, in input order.  A warning comes once for each line and kind,
// only before the first malformed piece; that of a line of several pieces
// (kReadInPieces) comes once the line has been read, and is about its
// second piece.
typedef void (*MalformedFunction)(void* context, const MalformedPiece& piece);

struct FaultReport {
  MalformedFunction malformed;  // may be null
  void* context;
  MalformedFunction warned = nullptr;
};

// Reads up to `size` bytes into `data`; answers how many, 0 at the end of the
// input.  Sets `*error` to the system's error number when the input could
// not be read.
typedef size_t (*ReadFunction)(void* context, char* data, size_t size,
                               int* error);

// Writes `size` bytes; answers 0, or the system's error number when they
// could not all be written.
typedef int (*WriteFunction)(void* context, const char* data, size_t size);

struct ScriptInput {
  ReadFunction read;
  void* context;
  // As a Windows text-mode stream: Ctrl-Z (0x1A) ends the input.
  bool ctrlZEndsInput;
  // A regular file, which is read on after a malformed piece.  Not a pipe
  // or a device, which may never end.
  bool readOn;
  // Reading on stops once this many bytes of the input were read in all
  // (the size the file had when it was opened), so that a file that grows
  // as fast as it is read still ends; negative for no limit.
  int64_t readOnLimit;
  // What makes a piece malformed beside the old rules (--strict): these
  // warnings, kReadInPieces the first piece of a line longer than a piece.
  Warnings refused = 0;
};

struct ScriptOutput {
  // Null when the output is not wanted: the run then only finds whether,
  // and where, the conversion would stop.
  WriteFunction write;
  void* context;
};

// Each worker's buffers add 672 KiB to the memory of a run, about 580 KiB
// of it used by a conversion that writes five times what it reads: ten
// keep a run within 8 MiB.
const int kMaxWorkers = 10;
// A chunk must hold a whole piece and the byte after it.
const size_t kMinChunkSize = kMaxPieceLength + 2;
const size_t kMaxChunkSize = 96 * 1024;
// Room for the output of most chunks; a worker converts a chunk while its
// buffer has room for the output of another piece, and the calling thread
// converts the rest.
const size_t kMaxOutputBufferSize = 576 * 1024;

// A run's wish for threads to run its workers on.
struct ThreadRequest {
  ThreadFunction work;
  // Called under the lender's lock for each thread before it runs
  // work(argument); false when the run needs no more.
  bool (*accept)(void* argument);
  void* argument;
  int count;  // threads still wanted
};

// Threads a run may have for its workers instead of starting its own: a
// suite's idle threads.
struct ThreadLender {
  // Lends threads to `wanted`, now and as they fall idle, until withdrawn.
  void (*ask)(void* context, ThreadRequest* wanted);
  // Once it returns, no thread is lent to `wanted` any more.
  void (*withdraw)(void* context, ThreadRequest* wanted);
  // Whether the run may start threads of its own instead: no other script
  // converts beside it, or none is left to take.
  bool (*mayStartOwnThreads)(void* context);
  void* context;
};

// How a run cuts and converts; tests choose small sizes to reach every edge.
struct RunShape {
  int workers;              // 0 (the calling thread alone) to kMaxWorkers
  size_t chunkSize;         // kMinChunkSize to kMaxChunkSize
  size_t outputBufferSize;  // 64 to kMaxOutputBufferSize
  // Starts of workers past this many fail, as when the system refuses a
  // thread; the default shape lets every one try.
  int startableWorkers;
  // Null: the run starts its workers itself.
  const ThreadLender* lender = nullptr;
};

// A result that tells only how the run stopped and the system's error;
// what a run that converted nothing answers.
RunResult StoppedRun(RunStop stop, int systemError);

// The shape for this machine, for a run whose output goes into the page
// cache: a regular file.
RunShape DefaultRunShape();
// The same for a run whose output is a fast sink (OutputFile::fastSink in
// files/script_files.h) or not wanted: more workers pay there.
RunShape FastSinkRunShape();

// The memory of one run: its buffers and the first worker's.  Taken
// before the output is opened, so that a failure to get it leaves an
// existing output as it was.
struct RunMemory;
// Null when the memory is not there.
RunMemory* NewRunMemory();
void DeleteRunMemory(RunMemory* run);

// Converts the whole input into the output: the header, then piece after
// piece up to the end of the input or the first malformed piece, of which
// nothing is written.  `run` may be used for one run after another.
RunResult ConvertScript(RunMemory* run, const ScriptInput& input,
                        const ScriptOutput& output, const RunShape& shape,
                        const FaultReport& report);
// The same with a run of its own.
RunResult ConvertScript(const ScriptInput& input, const ScriptOutput& output,
                        const RunShape& shape, const FaultReport& report);

#endif  // QUELT_RUN_RUN_H_
