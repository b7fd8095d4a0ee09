#include "run/run.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "run/thread.h"
#include "translate/new_style.h"
#include "translate/output_sink.h"

namespace {

// A worker needs a few KiB: a piece, and the fields of one request line.
const size_t kWorkerStackSize = 64 * 1024;
// The calling thread's own buffer: the output of a small input in one
// write, and of whatever the workers leave to it.
const size_t kDirectBufferSize = 64 * 1024;

// Where the pieces read so far end.
struct Count {
  int64_t pieces;
  int64_t lines;   // pieces that end with an LF
  int64_t column;  // characters since the last LF
  int64_t units;   // the same in UTF-16 code units
};

// `units`: the UTF-16 code units of a piece that does not end its line,
// counted only then: a line longer than a piece is rare.
void CountPiece(Count* count, size_t length, bool endsLine, size_t units) {
  ++count->pieces;
  if (endsLine) {
    ++count->lines;
    count->column = 0;
    count->units = 0;
  } else {
    count->column += static_cast<int64_t>(length);
    count->units += static_cast<int64_t>(units);
  }
}

// `after` counted from the end of `count`.
void AddCount(Count* count, const Count& after) {
  count->pieces += after.pieces;
  if (after.lines > 0) {
    count->lines += after.lines;
    count->column = after.column;
    count->units = after.units;
  } else {
    count->column += after.column;
    count->units += after.units;
  }
}

// Whole pieces to convert, and what comes around them.
struct Pieces {
  const char* data;
  size_t size;
  bool goesOn;   // input follows `size`
  bool midLine;  // the piece before the first did not end its line
};

// How a run converts its pieces.
struct PieceRules {
  bool checkOnly;  // the output is not wanted: the pieces are only looked at
  Warnings refused;  // what makes a piece malformed beside the old rules
  bool noting;       // pieces of warnings and of long lines are noted
};

// A piece the writer has to tell of: one with warnings, or part of a line
// longer than a piece.
struct Noted {
  size_t at;      // where it starts in the pieces
  Count before;   // the pieces before it there
  Warnings warnings;
  bool lineGoesOn;  // it does not end its line
  bool midLine;     // a piece of its line comes before it
};

// A conversion stops to let the writer tell what it noted when there are
// this many: few pieces warn, and fewer lines are long.
const int kMostNoted = 64;

// What converting (part of) a chunk found.
struct ChunkResult {
  size_t outputSize;  // of a worker's output buffer
  size_t converted;   // bytes of the chunk whose pieces were converted
  Count counted;      // those pieces
  bool malformed;     // the piece at `converted` is malformed
  bool full;          // stopped after a piece noted, with no room for more
  int noted;
  Noted notes[kMostNoted];
};

void StartResult(ChunkResult* result) {
  result->outputSize = 0;
  result->converted = 0;
  result->counted = Count{0, 0, 0, 0};
  result->malformed = false;
  result->full = false;
  result->noted = 0;
}

// Whether the piece of `length` bytes that ends at `next` is refused, or
// is to be noted, before it is converted: `*goesOn` its line goes on.
bool RefusedForItsLine(const Pieces& pieces, const PieceRules& rules,
                       size_t next, bool endsLine, bool midLine, bool* goesOn) {
  *goesOn = !endsLine && (next < pieces.size || pieces.goesOn);
  return *goesOn && !midLine &&
         (rules.refused & WarningBit(Fault::kReadInPieces)) != 0;
}

// Whether the writer is to tell of a piece that converted, which then is
// noted: few pieces warn, and fewer lines are long.
bool Noting(const PieceRules& rules, Warnings warnings, bool goesOn,
            bool midLine) {
  return rules.noting && (warnings != 0 || goesOn || midLine);
}

void Note(ChunkResult* result, size_t at, Warnings warnings, bool goesOn,
          bool midLine) {
  result->notes[result->noted++] =
      Noted{at, result->counted, warnings, goesOn, midLine};
}

// Counts a piece that converted, which ends at `next`; false when the
// notes are full.
bool CountConverted(ChunkResult* result, bool noted, size_t next,
                    size_t length, bool endsLine, size_t units) {
  CountPiece(&result->counted, length, endsLine, units);
  result->converted = next;
  if (!noted || result->noted < kMostNoted)
    return true;
  result->full = true;
  return false;
}

// The first `c` at or after `from` in [from, end), or `end`.
const char* Next(const char* from, const char* end, char c) {
  const void* at = memchr(from, c, static_cast<size_t>(end - from));
  return at != nullptr ? static_cast<const char*>(at) : end;
}

// Looks at the pieces where they are, up to the first malformed one: for
// a run whose output is not wanted.  The NUL bytes and the # characters
// are found ahead, in the whole of the pieces: few pieces hold either, and
// a search of each piece costs more than of the whole: --check of four
// scripts of 50 MiB takes 0.105 s against 0.118 s.
void CheckChunk(const Pieces& pieces, const PieceRules& rules,
                ChunkResult* result) {
  StartResult(result);
  PieceReader reader = MakePieceReader(pieces.data, pieces.size);
  bool midLine = pieces.midLine;
  const char* end = pieces.data + pieces.size;
  const char* nul = Next(pieces.data, end, '\0');
  const char* hash = Next(pieces.data, end, '#');
  for (;;) {
    const size_t at = reader.start;
    const char* text;
    size_t kept;
    bool endsLine;
    const size_t length = NextPiece(&reader, &text, &kept, &endsLine);
    if (length == 0)
      break;
    bool goesOn;
    Warnings warnings = 0;
    if (nul < text)
      nul = Next(text, end, '\0');
    if (hash < text)
      hash = Next(text, end, '#');
    if (RefusedForItsLine(pieces, rules, reader.start, endsLine, midLine,
                          &goesOn) ||
        !AcceptsPieceInPlace(text, kept, rules.refused, &warnings,
                             nul < text + kept, hash < text + kept)) {
      result->malformed = true;
      break;
    }
    const bool noted = Noting(rules, warnings, goesOn, midLine);
    if (noted)
      Note(result, at, warnings, goesOn, midLine);
    midLine = !endsLine;
    if (!CountConverted(result, noted, reader.start, length, endsLine,
                        endsLine ? 0 : CountUtf16Units(text, kept)))
      break;
  }
}

// Converts the pieces while `out` has `reserve` bytes of room, up to the
// first malformed piece or a failed write.
void ConvertChunk(const Pieces& pieces, const PieceRules& rules,
                  OutputSink* out, size_t reserve, ChunkResult* result) {
  if (rules.checkOnly)
    return CheckChunk(pieces, rules, result);
  StartResult(result);
  PieceReader reader = MakePieceReader(pieces.data, pieces.size);
  bool midLine = pieces.midLine;
  char piece[kReadBufferSize];
  while (!out->failed && out->capacity - out->size >= reserve) {
    const size_t at = reader.start;
    size_t length = ReadPiece(&reader, piece);
    if (length == 0)
      break;
    // Before the conversion trims the piece.
    bool endsLine = piece[length - 1] == '\n';
    size_t units = endsLine ? 0 : CountUtf16Units(piece, length);
    bool goesOn;
    Warnings warnings = 0;
    if (RefusedForItsLine(pieces, rules, reader.start, endsLine, midLine,
                          &goesOn) ||
        !ConvertPiece(piece, length, out, rules.refused, &warnings)) {
      result->malformed = true;
      break;
    }
    const bool noted = Noting(rules, warnings, goesOn, midLine);
    if (noted)
      Note(result, at, warnings, goesOn, midLine);
    midLine = !endsLine;
    if (!CountConverted(result, noted, reader.start, length, endsLine, units))
      break;
  }
}

// One chunk and what its conversion made.
struct ChunkSlot {
  // The chunk, and past `length` what the next chunk starts with.
  char chunk[kMaxChunkSize];
  char output[kMaxOutputBufferSize];
  size_t size;
  size_t length;
  // The input ended with this chunk: nothing follows `length`.
  bool endsInput;
  size_t outputBufferSize;
  // The piece before the chunk did not end its line.
  bool startsMidLine;
  ChunkResult result;
  // Converted: the writer may take it.  Stored under the run's `doneLock`.
  std::atomic<bool> done;
};

// A worker's buffer has room for the output of any piece before the piece
// is converted, so it is never drained.
char* NeverDrained(void*, char*, size_t) {
  fputs("quelt: internal error: a worker's output overflowed\n", stderr);
  abort();
}

// Whether input follows the whole pieces of `slot`'s chunk: bytes carried
// past them, or input not read yet.  Told by the chunk, not by how far the
// input has been read meanwhile, which depends on the workers.
bool GoesOn(const ChunkSlot* slot) {
  return slot->size > slot->length || !slot->endsInput;
}

Pieces PiecesOf(const ChunkSlot* slot) {
  return Pieces{slot->chunk, slot->length, GoesOn(slot), slot->startsMidLine};
}

void ConvertSlot(ChunkSlot* slot, const PieceRules& rules) {
  OutputSink out = MakeOutputSink(slot->output, slot->outputBufferSize,
                                  NeverDrained, nullptr);
  ConvertChunk(PiecesOf(slot), rules, &out, kMaxPieceOutput, &slot->result);
  slot->result.outputSize = out.size;
}

// Where reading on after a malformed piece starts.
struct Resume {
  const char* data;
  size_t size;
  size_t at;
  bool goesOn;  // input follows `size`
};

}  // namespace

// The state of one run.
struct RunMemory {
  ScriptInput input;
  ScriptOutput output;
  RunShape shape;
  FaultReport report;
  // Chunk i is cut into slot i % slotCount: one more slot than workers, so
  // that each has a chunk to convert while the writer writes one.
  std::unique_ptr<ChunkSlot> slots[kMaxWorkers + 1];
  int slotCount;
  // Workers cut chunks one at a time, under `cutLock`, then convert them
  // side by side.  Under `cutLock`: the input and what tells how far it
  // was read, and changes to `nextCut`.  It is held only to cut: the
  // writer takes it to cut the chunk `nextCut` says no worker has.
  std::mutex cutLock;
  std::atomic<int64_t> nextCut;
  // Once known, how many chunks the input was cut into.
  std::atomic<int64_t> chunks;
  // Under `freeLock`, which the writer takes only for a moment, never
  // behind a read: how many chunks were written (whose slots are free),
  // that the run stops taking chunks, and the workers that may still be
  // in the run.
  std::mutex freeLock;
  std::condition_variable slotFreed;
  std::condition_variable workerLeft;
  int64_t writtenChunks;
  bool stopping;
  int workers;
  Thread threads[kMaxWorkers];  // started by the run, not lent
  int threadsStarted;
  ThreadRequest wanted;
  bool asked;  // the lender was asked for threads
  // The writer waits for a slot's `done` here.
  std::mutex doneLock;
  std::condition_variable chunkDone;
  bool inputEnded;
  int64_t consumed;  // bytes read from the input
  bool readingOn;
  int readError;
  int writeError;
  // The calling thread's sink, drained into the output.
  char direct[kDirectBufferSize];
  OutputSink out;
  Count written;  // the pieces converted so far
  RunStop stop;
  int64_t firstMalformed;
  bool startsWithHeader;
  int64_t malformedPieces;
  bool stoppedLooking;
  Resume resume;
  // What the calling thread converts itself, and looks at when reading on.
  ChunkResult directResult;
  // The line each warning was last told of, by its fault: once a line.
  int64_t warnedLine[static_cast<int>(Fault::kReadInPieces) + 1];
  // The line longer than a piece being read, for its warning: its second
  // piece, which the warning shows.
  bool inLongLine;
  LongLine longLine;
  MalformedPiece secondPiece;
  char secondText[kReadBufferSize];
};

namespace {

char* DrainToOutput(void* context, char* data, size_t size) {
  RunMemory* run = static_cast<RunMemory*>(context);
  int error = run->output.write(run->output.context, data, size);
  if (error == 0)
    return data;
  run->writeError = error;
  return nullptr;
}

char* Discard(void*, char* data, size_t) {
  return data;
}

// Reads until `buffer` holds `capacity` bytes or the input ends; a Ctrl-Z
// ends it where the input asks for that.
size_t Fill(RunMemory* run, char* buffer, size_t size, size_t capacity) {
  const ScriptInput& input = run->input;
  while (size < capacity && !run->inputEnded) {
    size_t wanted = capacity - size;
    if (run->readingOn && input.readOnLimit >= 0) {
      if (run->consumed >= input.readOnLimit) {
        run->inputEnded = true;
        break;
      }
      int64_t left = input.readOnLimit - run->consumed;
      if (static_cast<uint64_t>(left) < wanted)
        wanted = static_cast<size_t>(left);
    }
    size_t count = input.read(input.context, buffer + size, wanted,
                              &run->readError);
    if (count == 0 || run->readError != 0) {
      run->inputEnded = true;
      break;
    }
    run->consumed += static_cast<int64_t>(count);
    if (input.ctrlZEndsInput) {
      const void* ctrlZ = memchr(buffer + size, 0x1A, count);
      if (ctrlZ != nullptr) {
        count = static_cast<size_t>(static_cast<const char*>(ctrlZ) -
                                    (buffer + size));
        run->inputEnded = true;
      }
    }
    size += count;
  }
  return size;
}

// A UTF-8 byte order mark (EF BB BF), which editors such as Notepad write
// at the start of a file, is not part of the first line.  Answers what is
// left of the first chunk.
size_t SkipByteOrderMark(RunMemory* run, char* chunk, size_t size) {
  if (size < 3 || memcmp(chunk, "\xEF\xBB\xBF", 3) != 0)
    return size;
  memmove(chunk, chunk + 3, size - 3);
  size = Fill(run, chunk, size - 3, run->shape.chunkSize);
  return size;
}

// Cuts the next chunk into `slot`: what `previous` carried past its chunk,
// then fresh input.  False when there is none, or the input failed.
bool CutChunk(RunMemory* run, ChunkSlot* slot, const ChunkSlot* previous) {
  size_t carried = 0;
  // Before `previous` is moved, which may be `slot`.
  slot->startsMidLine = previous != nullptr && previous->length > 0 &&
                        previous->chunk[previous->length - 1] != '\n';
  if (previous != nullptr) {
    carried = previous->size - previous->length;
    if (carried > 0)
      memmove(slot->chunk, previous->chunk + previous->length, carried);
  }
  size_t size = Fill(run, slot->chunk, carried, run->shape.chunkSize);
  if (run->readError != 0 || (size == 0 && previous != nullptr))
    return false;
  if (previous == nullptr)
    size = SkipByteOrderMark(run, slot->chunk, size);
  slot->size = size;
  slot->length = run->inputEnded ? size : CompletePiecesLength(slot->chunk, size);
  slot->endsInput = run->inputEnded;
  return true;
}

PieceRules RulesOf(const RunMemory* run) {
  return PieceRules{run->output.write == nullptr, run->input.refused,
                    !run->readingOn};
}

// The piece at `at` of `pieces`, copied into `piece`, where it stands:
// `count` the pieces before it.
MalformedPiece PieceAt(const Pieces& pieces, size_t at, const Count& count,
                       char* piece, size_t* next) {
  PieceReader reader = MakePieceReader(pieces.data, pieces.size);
  reader.start = at;
  MalformedPiece told;
  told.length = ReadPiece(&reader, piece);
  *next = reader.start;
  told.number = count.pieces + 1;
  told.line = count.lines + 1;
  told.column = count.column + 1;
  told.unitColumn = count.units + 1;
  told.text = piece;
  told.lineGoesOn =
      piece[told.length - 1] != '\n' && (reader.start < pieces.size || pieces.goesOn);
  told.longLine = nullptr;
  return told;
}

// How many pieces a line of `length` characters, ending with an LF or
// not, is read as.
int64_t PiecesOfLine(int64_t length, bool endsWithLf) {
  const int64_t characters = length + (endsWithLf ? 1 : 0);
  const int64_t each = static_cast<int64_t>(kMaxPieceLength);
  return characters == 0 ? 1 : (characters + each - 1) / each;
}

// The line of `told`, a piece of a line longer than a piece, as far as
// `pieces` hold it.  Every piece of a line but its last has all of
// kMaxPieceLength characters: the column tells which piece it is.
void FindLongLine(const Pieces& pieces, size_t at, const MalformedPiece& told,
                  LongLine* line) {
  const int64_t before = told.column - 1;
  const int64_t each = static_cast<int64_t>(kMaxPieceLength);
  line->piece = before / each + 1;
  line->firstPiece = told.number - before / each;
  const char* rest = pieces.data + at;
  const size_t size = pieces.size - at;
  const char* lf = static_cast<const char*>(memchr(rest, '\n', size));
  int64_t length = static_cast<int64_t>(lf != nullptr ? lf - rest : size);
  // A CR LF reads as LF.
  if (lf != nullptr && lf > rest && lf[-1] == '\r')
    --length;
  line->length = before + length;
  line->longer = lf == nullptr && pieces.goesOn;
  line->pieces = PiecesOfLine(line->length, lf != nullptr || line->longer);
  line->laterCount = 0;
}

// Reports the malformed piece at `at` in `pieces`; answers whether to look
// for more.
bool ReportMalformed(RunMemory* run, const Pieces& pieces, size_t at) {
  char piece[kReadBufferSize];
  size_t next;
  MalformedPiece malformed = PieceAt(pieces, at, run->written, piece, &next);
  const size_t length = malformed.length;
  malformed.diagnosis =
      DiagnoseScriptLine(piece, length, malformed.number == 1,
                         run->startsWithHeader, run->input.refused);
  // Refused for being the first piece of a long line: the line is cut
  // where the piece ends.
  if (malformed.diagnosis.fault == Fault::kNone) {
    const size_t end = piece[length - 1] == '\n' ? length - 1 : length;
    malformed.diagnosis.fault = Fault::kReadInPieces;
    malformed.diagnosis.column = end;
    malformed.diagnosis.quoteStart = end;
  }
  LongLine line;
  if (malformed.column > 1 || malformed.diagnosis.fault == Fault::kReadInPieces) {
    FindLongLine(pieces, at, malformed, &line);
    malformed.longLine = &line;
  }
  run->inLongLine = false;
  if (run->malformedPieces == 0)
    run->firstMalformed = malformed.number;
  ++run->malformedPieces;
  if (run->report.malformed != nullptr)
    run->report.malformed(run->report.context, malformed);
  const bool endsLine = piece[length - 1] == '\n';
  CountPiece(&run->written, length, endsLine,
             endsLine ? 0 : CountUtf16Units(piece, length));
  run->resume.data = pieces.data;
  run->resume.size = pieces.size;
  run->resume.at = next;
  run->resume.goesOn = pieces.goesOn;
  if (run->malformedPieces < kMaxMalformedPieces)
    return true;
  run->stoppedLooking = true;
  return false;
}

int LowestBit(Warnings bits) {
  int bit = 0;
  while ((bits & 1u) == 0) {
    bits >>= 1;
    ++bit;
  }
  return bit;
}

void Warn(RunMemory* run, const MalformedPiece& piece) {
  if (run->report.warned != nullptr)
    run->report.warned(run->report.context, piece);
}

LongLine::Became BecameOf(const MalformedPiece& piece) {
  if (!IsPassThroughPiece(piece.text, piece.length))
    return LongLine::Became::kRequest;
  size_t at = 0;
  while (at < piece.length && (piece.text[at] == ' ' || piece.text[at] == '\t'))
    ++at;
  return at < piece.length && piece.text[at] == '#' ? LongLine::Became::kComment
                                                    : LongLine::Became::kBlank;
}

// A piece of a line longer than a piece, in input order.
void FollowLongLine(RunMemory* run, const Noted& note, const MalformedPiece& told) {
  LongLine& line = run->longLine;
  if (!note.midLine) {
    run->inLongLine = true;
    line.firstPiece = told.number;
    line.pieces = 0;
    line.length = 0;
    line.longer = false;
    line.laterCount = 0;
  }
  if (!run->inLongLine)
    return;
  ++line.pieces;
  const bool endsWithLf = told.text[told.length - 1] == '\n';
  line.length += static_cast<int64_t>(told.length) - (endsWithLf ? 1 : 0);
  if (note.midLine && line.laterCount < LongLine::kShownPieces) {
    line.later[line.laterCount++] = LongLine::Later{told.column, BecameOf(told)};
  }
  if (line.pieces == 2) {
    run->secondPiece = told;
    memcpy(run->secondText, told.text, told.length);
    run->secondPiece.text = run->secondText;
  }
  if (note.lineGoesOn)
    return;
  run->inLongLine = false;
  line.piece = 2;
  MalformedPiece warning = run->secondPiece;
  const size_t end = warning.text[warning.length - 1] == '\n'
                         ? warning.length - 1 : warning.length;
  warning.diagnosis = Diagnosis{Fault::kReadInPieces, 0, 0, 0, end, false, 0};
  warning.longLine = &line;
  Warn(run, warning);
}

// Tells what the conversion of `pieces` noted; `count`: the pieces before
// them.
void TellNoted(RunMemory* run, const Pieces& pieces, const Count& count,
               const ChunkResult& result) {
  for (int i = 0; i < result.noted; ++i) {
    const Noted& note = result.notes[i];
    Count before = count;
    AddCount(&before, note.before);
    char piece[kReadBufferSize];
    size_t next;
    MalformedPiece told = PieceAt(pieces, note.at, before, piece, &next);
    for (Warnings left = note.warnings; left != 0; left &= left - 1) {
      const int bit = LowestBit(left);
      if (run->warnedLine[bit] == told.line)
        continue;
      run->warnedLine[bit] = told.line;
      told.diagnosis = DiagnoseWarning(piece, told.length, static_cast<Fault>(bit));
      Warn(run, told);
    }
    if (note.lineGoesOn || note.midLine)
      FollowLongLine(run, note, told);
  }
}

// Converts `size` bytes of whole pieces on the calling thread; false once
// the run stops.
bool ConvertDirectly(RunMemory* run, const char* data, size_t size,
                     bool goesOn) {
  ChunkResult* result = &run->directResult;
  for (size_t at = 0;; at += result->converted) {
    const Pieces pieces = {data + at, size - at, goesOn, run->written.column > 0};
    ConvertChunk(pieces, RulesOf(run), &run->out, 0, result);
    if (run->out.failed) {
      run->stop = RunStop::kWriteFailed;
      return false;
    }
    const Count before = run->written;
    AddCount(&run->written, result->counted);
    TellNoted(run, pieces, before, *result);
    if (result->malformed) {
      run->stop = RunStop::kMalformedPiece;
      ReportMalformed(run, pieces, result->converted);
      return false;
    }
    if (!result->full)
      return true;
  }
}

// Writes what a worker made of its chunk, and converts what it left.
bool WriteChunk(RunMemory* run, ChunkSlot* slot) {
  const ChunkResult& result = slot->result;
  if (result.outputSize > 0) {
    if (FlushSink(&run->out))
      run->writeError = run->output.write(run->output.context, slot->output,
                                          result.outputSize);
    if (run->out.failed || run->writeError != 0) {
      run->stop = RunStop::kWriteFailed;
      return false;
    }
  }
  const Count before = run->written;
  AddCount(&run->written, result.counted);
  TellNoted(run, PiecesOf(slot), before, result);
  if (result.malformed) {
    run->stop = RunStop::kMalformedPiece;
    ReportMalformed(run, PiecesOf(slot), result.converted);
    return false;
  }
  return ConvertDirectly(run, slot->chunk + result.converted,
                         slot->length - result.converted, GoesOn(slot));
}

ChunkSlot* NewSlot(RunMemory* run, int index) {
  ChunkSlot* slot = new (std::nothrow) ChunkSlot;
  if (slot == nullptr)
    return nullptr;
  slot->size = 0;
  slot->length = 0;
  slot->endsInput = false;
  slot->startsMidLine = false;
  slot->outputBufferSize = run->shape.outputBufferSize;
  slot->done = false;
  run->slots[index].reset(slot);
  return slot;
}

ChunkSlot* SlotOf(RunMemory* run, int64_t chunk) {
  return run->slots[chunk % run->slotCount].get();
}

const int64_t kNotKnown = INT64_MAX;

void EndOfChunks(RunMemory* run, int64_t chunks) {
  run->chunks.store(chunks);
  // Under the locks, so that a writer or worker about to wait sees it or
  // is woken.
  { std::lock_guard<std::mutex> lock(run->doneLock); }
  run->chunkDone.notify_all();
  { std::lock_guard<std::mutex> lock(run->freeLock); }
  run->slotFreed.notify_all();
}

// Cuts the next chunk into its slot once that is free; null when the run
// stops or the input is cut whole.  No worker waits for a slot while it
// holds `cutLock`.
ChunkSlot* CutNextChunk(RunMemory* run) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(run->freeLock);
      run->slotFreed.wait(lock, [&] {
        return run->stopping || run->chunks.load() != kNotKnown ||
               run->nextCut.load() < run->writtenChunks + run->slotCount;
      });
      if (run->stopping)
        return nullptr;
    }
    std::lock_guard<std::mutex> cut(run->cutLock);
    if (run->chunks.load() != kNotKnown)
      return nullptr;
    const int64_t index = run->nextCut.load();
    {
      std::lock_guard<std::mutex> lock(run->freeLock);
      if (run->stopping)
        return nullptr;
      // Another worker took the slot that was free.
      if (index >= run->writtenChunks + run->slotCount)
        continue;
    }
    ChunkSlot* slot = SlotOf(run, index);
    if (!CutChunk(run, slot, SlotOf(run, index - 1))) {
      EndOfChunks(run, index);
      return nullptr;
    }
    run->nextCut = index + 1;
    if (run->inputEnded)
      EndOfChunks(run, index + 1);
    return slot;
  }
}

// A worker, on a thread of the run's own or one lent to it: cuts the next
// chunk, converts it, and again, until the run needs no more.
void WorkOnChunks(void* argument) {
  RunMemory* run = static_cast<RunMemory*>(argument);
  for (;;) {
    ChunkSlot* slot = CutNextChunk(run);
    if (slot == nullptr)
      break;
    ConvertSlot(slot, RulesOf(run));
    {
      std::lock_guard<std::mutex> lock(run->doneLock);
      slot->done.store(true);
    }
    run->chunkDone.notify_one();
  }
  std::lock_guard<std::mutex> lock(run->freeLock);
  --run->workers;
  // Under the lock: once it is let go, the run may be taken up again.
  run->workerLeft.notify_all();
}

// The slot of chunk `index` once it is converted; null when there is no
// such chunk.  A chunk that no worker has cut yet the calling thread cuts
// and converts itself: it waits only for a worker that has its chunk.
ChunkSlot* WaitForChunk(RunMemory* run, int64_t index) {
  ChunkSlot* slot = SlotOf(run, index);
  auto ready = [&] {
    return slot->done.load() || index >= run->chunks.load();
  };
  if (!ready() && run->nextCut.load() == index) {
    std::unique_lock<std::mutex> cut(run->cutLock);
    if (run->nextCut.load() == index && run->chunks.load() == kNotKnown) {
      // Its slot is free: the chunk before in it was written.
      const bool cutHere = CutChunk(run, slot, SlotOf(run, index - 1));
      if (cutHere)
        run->nextCut = index + 1;
      if (!cutHere || run->inputEnded)
        EndOfChunks(run, cutHere ? index + 1 : index);
      cut.unlock();
      if (!cutHere)
        return nullptr;
      ConvertSlot(slot, RulesOf(run));
      return slot;
    }
  }
  if (!ready()) {
    std::unique_lock<std::mutex> lock(run->doneLock);
    run->chunkDone.wait(lock, ready);
  }
  return slot->done.load() ? slot : nullptr;
}

void FreeSlot(RunMemory* run, ChunkSlot* slot, int64_t written) {
  slot->done.store(false);
  {
    std::lock_guard<std::mutex> lock(run->freeLock);
    run->writtenChunks = written;
  }
  run->slotFreed.notify_one();
}

bool StartOwnWorker(RunMemory* run) {
  const int i = run->threadsStarted;
  {
    std::lock_guard<std::mutex> lock(run->freeLock);
    ++run->workers;
  }
  if (i < run->shape.startableWorkers &&
      StartThread(&run->threads[i], WorkOnChunks, run, kWorkerStackSize)) {
    ++run->threadsStarted;
    return true;
  }
  std::lock_guard<std::mutex> lock(run->freeLock);
  --run->workers;
  return false;
}

bool AcceptLentThread(void* argument) {
  RunMemory* run = static_cast<RunMemory*>(argument);
  std::lock_guard<std::mutex> lock(run->freeLock);
  if (run->stopping)
    return false;
  ++run->workers;
  return true;
}

// Has the workers the shape asks for: threads of its own where it may
// start them, else threads its lender lends it, now or later.  Slot 0
// holds the first chunk.  False when the calling thread is to convert
// alone.
bool StartWorkers(RunMemory* run) {
  const int wanted = run->shape.workers;
  run->slotCount = 1;
  while (run->slotCount <= wanted && NewSlot(run, run->slotCount) != nullptr)
    ++run->slotCount;
  const int helpers = run->slotCount - 1;
  const ThreadLender* lender = run->shape.lender;
  if (lender == nullptr || lender->mayStartOwnThreads(lender->context)) {
    int started = 0;
    while (started < helpers && StartOwnWorker(run))
      ++started;
    if (started > 0 || lender == nullptr)
      return started > 0;
  }
  if (helpers == 0)
    return false;
  // Until a thread is lent, the calling thread cuts and converts the
  // chunks it writes.
  run->wanted = ThreadRequest{WorkOnChunks, AcceptLentThread, run, helpers};
  run->asked = true;
  lender->ask(lender->context, &run->wanted);
  return true;
}

// Lets the workers know the run stops, and waits until none is left in it.
void EndWorkers(RunMemory* run) {
  if (run->asked) {
    run->shape.lender->withdraw(run->shape.lender->context, &run->wanted);
    run->asked = false;
  }
  {
    std::unique_lock<std::mutex> lock(run->freeLock);
    run->stopping = true;
    run->slotFreed.notify_all();
    run->workerLeft.wait(lock, [&] { return run->workers == 0; });
  }
  for (int i = 0; i < run->threadsStarted; ++i)
    JoinThread(&run->threads[i]);
  run->threadsStarted = 0;
}

// Chunk after chunk on the calling thread, starting with the one in slot 0.
void ConvertAllHere(RunMemory* run) {
  ChunkSlot* slot = run->slots[0].get();
  while (ConvertDirectly(run, slot->chunk, slot->length, GoesOn(slot)) &&
         !run->inputEnded &&
         CutChunk(run, slot, slot)) {
  }
}

// The calling thread converts the first chunk while the workers cut and
// convert the next ones, then writes their output in order; answers the
// chunk after the last one written, and where cut chunks end.  The report
// of a malformed piece may throw (short of memory): the workers are let go
// first, so that none stays in a run its caller uses again or frees.
void ConvertOnWorkers(RunMemory* run, int64_t* written, int64_t* cut) {
  try {
    ChunkSlot* first = run->slots[0].get();
    bool goesOn =
        ConvertDirectly(run, first->chunk, first->length, GoesOn(first));
    *written = 1;
    if (goesOn)
      FreeSlot(run, first, 1);
    while (goesOn) {
      ChunkSlot* slot = WaitForChunk(run, *written);
      if (slot == nullptr)
        break;
      ++*written;
      goesOn = WriteChunk(run, slot);
      if (goesOn)
        FreeSlot(run, slot, *written);
    }
  } catch (...) {
    EndWorkers(run);
    throw;
  }
  EndWorkers(run);
  *cut = run->nextCut.load();
}

// Looks for more malformed pieces in `size` bytes of whole pieces from
// `at`, converting nothing; false once it stops looking.
bool LookForMalformed(RunMemory* run, const char* data, size_t size, size_t at,
                      bool goesOn) {
  ChunkResult* result = &run->directResult;
  while (at < size) {
    const Pieces pieces = {data + at, size - at, goesOn, run->written.column > 0};
    CheckChunk(pieces, RulesOf(run), result);
    AddCount(&run->written, result->counted);
    if (!result->malformed)
      return true;
    if (!ReportMalformed(run, pieces, result->converted))
      return false;
    at += run->resume.at;
  }
  return true;
}

// After the first malformed piece: the rest of its chunk, the chunks cut
// after it, then the rest of the input.
void ReadOn(RunMemory* run, int64_t written, int64_t cut) {
  run->readingOn = true;
  Resume resume = run->resume;
  if (!LookForMalformed(run, resume.data, resume.size, resume.at,
                        resume.goesOn))
    return;
  for (int64_t next = written; next < cut; ++next) {
    ChunkSlot* slot = SlotOf(run, next);
    if (!LookForMalformed(run, slot->chunk, slot->length, 0,
                          GoesOn(slot)))
      return;
  }
  ChunkSlot* last = SlotOf(run, cut - 1);
  while (!run->inputEnded && CutChunk(run, last, last)) {
    if (!LookForMalformed(run, last->chunk, last->length, 0,
                          GoesOn(last)))
      return;
  }
}


}  // namespace

RunResult StoppedRun(RunStop stop, int systemError) {
  RunResult result;
  result.stop = stop;
  result.lineNumber = 0;
  result.malformedPieces = 0;
  result.stoppedLooking = false;
  result.readOn = false;
  result.systemError = systemError;
  result.startsWithHeader = false;
  return result;
}

namespace {

// `most` workers, but no more than one a core: on one core a worker would
// only take turns with the calling thread.
int WorkersOn(unsigned cores, int most) {
  if (cores == 1)
    return 0;
  return cores == 0 || cores > static_cast<unsigned>(most) ? most
                                                           : static_cast<int>(cores);
}

}  // namespace

RunShape DefaultRunShape() {
  // Three workers convert faster than one thread writes into a file.
  // Large chunks mean fewer turns to pass on, and each worker's buffers
  // add 672 KiB to the memory of the run.
  const int kDefaultWorkers = 3;
  RunShape shape;
  shape.workers = WorkersOn(CountCores(), kDefaultWorkers);
  shape.chunkSize = kMaxChunkSize;
  shape.outputBufferSize = kMaxOutputBufferSize;
  shape.startableWorkers = kMaxWorkers;
  return shape;
}

RunShape FastSinkRunShape() {
  // Where writing costs nothing, the workers set the pace.  Measured side
  // by side, quelt of 256 MiB to a null device against cat of it to the
  // same device: 6.6 times with 3 workers (3.6 MiB of memory at its
  // peak), 3.45 with 6 (5.3 MiB), 3.05 with 8 (6.5 MiB), 2.8 with 10
  // (7.4 MiB), 2.6 with 12 (8.4 MiB); smaller chunks, for more workers in
  // the same memory, pass more turns: 48 KiB at 14 workers, 3.6 times.
  // --check gains little past 6: 0.106 s at 6, 0.107 s at 10, 0.112 s at 14.
  RunShape shape = DefaultRunShape();
  shape.workers = WorkersOn(CountCores(), kMaxWorkers);
  return shape;
}

RunMemory* NewRunMemory() {
  // Large: the run's buffers live here, outside any stack.
  std::unique_ptr<RunMemory> run(new (std::nothrow) RunMemory);
  if (run == nullptr)
    return nullptr;
  run->shape.outputBufferSize = kMaxOutputBufferSize;
  if (NewSlot(run.get(), 0) == nullptr)
    return nullptr;
  return run.release();
}

void DeleteRunMemory(RunMemory* run) {
  delete run;
}

RunResult ConvertScript(const ScriptInput& input, const ScriptOutput& output,
                        const RunShape& shape, const FaultReport& report) {
  std::unique_ptr<RunMemory> run(NewRunMemory());
  if (run == nullptr)
    return StoppedRun(RunStop::kOutOfMemory, ENOMEM);
  return ConvertScript(run.get(), input, output, shape, report);
}

namespace {

// A run may be used again: everything of the last one starts afresh.
void StartRun(RunMemory* run, const ScriptInput& input,
              const ScriptOutput& output, const RunShape& shape,
              const FaultReport& report) {
  run->shape = shape;
  // The first slot's worker flags included; the other slots are made anew
  // when workers start.
  ChunkSlot* first = run->slots[0].get();
  first->size = 0;
  first->length = 0;
  first->endsInput = false;
  first->startsMidLine = false;
  first->done = false;
  first->outputBufferSize = shape.outputBufferSize;
  run->slotCount = 1;
  run->nextCut = 1;
  run->chunks = kNotKnown;
  run->writtenChunks = 0;
  run->stopping = false;
  run->threadsStarted = 0;
  run->asked = false;
  run->input = input;
  run->output = output;
  run->report = report;
  run->workers = 0;
  run->inputEnded = false;
  run->consumed = 0;
  run->readingOn = false;
  run->readError = 0;
  run->writeError = 0;
  run->out = MakeOutputSink(run->direct, sizeof run->direct,
                            output.write != nullptr ? DrainToOutput : Discard,
                            run);
  run->written = Count{0, 0, 0, 0};
  run->stop = RunStop::kEndOfInput;
  run->firstMalformed = 0;
  run->malformedPieces = 0;
  run->stoppedLooking = false;
  run->startsWithHeader = false;
  for (int64_t& line : run->warnedLine)
    line = 0;
  run->inLongLine = false;
}

RunResult ResultOf(const RunMemory* run) {
  RunResult result = StoppedRun(run->stop, 0);
  if (run->stop == RunStop::kEndOfInput && run->readError != 0)
    result.stop = RunStop::kReadFailed;
  if (result.stop == RunStop::kReadFailed)
    result.systemError = run->readError;
  if (result.stop == RunStop::kWriteFailed)
    result.systemError = run->writeError;
  result.lineNumber = run->firstMalformed;
  result.malformedPieces = run->malformedPieces;
  result.stoppedLooking = run->stoppedLooking;
  result.readOn = run->stop == RunStop::kMalformedPiece && run->input.readOn;
  result.startsWithHeader = run->startsWithHeader;
  return result;
}

}  // namespace

RunResult ConvertScript(RunMemory* run, const ScriptInput& input,
                        const ScriptOutput& output, const RunShape& shape,
                        const FaultReport& report) {
  StartRun(run, input, output, shape, report);
  WriteHeader(&run->out);
  int64_t written = 1;
  int64_t cut = 1;
  if (CutChunk(run, run->slots[0].get(), nullptr)) {
    run->startsWithHeader =
        StartsWithHeader(run->slots[0]->chunk, run->slots[0]->size);
    // A small input is done before a worker could have started.
    if (!run->inputEnded && run->shape.workers > 0 && StartWorkers(run))
      ConvertOnWorkers(run, &written, &cut);
    else
      ConvertAllHere(run);
  }
  if (!FlushSink(&run->out))
    run->stop = RunStop::kWriteFailed;
  if (run->stop == RunStop::kMalformedPiece && run->input.readOn &&
      !run->stoppedLooking)
    ReadOn(run, written, cut);
  return ResultOf(run);
}
