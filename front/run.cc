#include "front/run.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "front/script_files.h"
#include "translate/new_style.h"
#include "translate/old_style.h"
#include "translate/output_sink.h"

namespace {

RunResult Result(RunStop stop) {
  RunResult result;
  result.stop = stop;
  result.lineNumber = 0;
  result.writeFailed = false;
  return result;
}

struct Pipeline;

// What one worker owns: its buffers and the chunk it has been given.
struct Worker {
  Pipeline* pipeline;
  std::thread thread;
  // The chunk, and past its end what the next chunk starts with; a stride
  // more for the strided copies of pieces.
  char chunk[kMaxChunkSize + kCopyStride];
  char output[kMaxOutputBufferSize];
  // The chunk's number, -1 while the worker is free; set under the
  // pipeline's mutex.
  int64_t sequence;
  size_t size;
  // Signalled when the worker gets a chunk, when its turn may have come and
  // when the run ends.  One for each thread: a change wakes only the thread
  // it concerns.
  std::condition_variable wake;
};

// The state the threads share, under `mutex`.
struct Pipeline {
  ScriptOutput output;
  RunShape shape;
  std::mutex mutex;
  // Signalled when a worker is free and when the run stops.
  std::condition_variable freed;
  bool quitting;
  // The chunk whose output is written now, and the pieces before it.
  int64_t turn;
  // `turn` again, to be watched without the lock.
  std::atomic<int64_t> turnWatched;
  int64_t piecesBefore;
  // A malformed piece or a failed write: the later chunks write nothing.
  bool stopped;
  int64_t malformedLine;
  bool writeFailed;
  Worker workers[kMaxWorkers];
};

// What converting one chunk found.
struct ChunkResult {
  int64_t pieces;
  int64_t malformedAt;  // within the chunk, from 1; 0 for none
};

// A NUL inside a piece would hide the rest of it from the converter.
bool ConvertPiece(char* piece, size_t length, OutputSink* out) {
  return memchr(piece, '\0', length) == nullptr &&
         ConvertScriptLine(piece, out);
}

ChunkResult ConvertChunk(PieceReader* reader, OutputSink* out) {
  ChunkResult result = {0, 0};
  char piece[kReadBufferSize];
  for (size_t length; !out->failed && (length = ReadPiece(reader, piece)) != 0;) {
    ++result.pieces;
    if (!ConvertPiece(piece, length, out)) {
      result.malformedAt = result.pieces;
      break;
    }
  }
  return result;
}

struct TurnContext {
  Worker* worker;
  int64_t sequence;
};

// Waits until the chunk's output may be written; false when nothing more is
// to be written.
bool WaitForTurn(const TurnContext& turn) {
  Pipeline* pipeline = turn.worker->pipeline;
  // The turn mostly comes within a write's time.  Where each worker has a
  // core of its own, watching for it a while beats sleeping: the wake-up
  // from a sleep would delay every write.
  if (pipeline->shape.watchForTurn) {
    for (int i = 0; i < 20000 && pipeline->turnWatched.load(
                                     std::memory_order_acquire) != turn.sequence;
         ++i)
      std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(pipeline->mutex);
  turn.worker->wake.wait(lock,
                         [&] { return pipeline->turn == turn.sequence; });
  return !pipeline->stopped;
}

// Under the mutex.
void Stop(Pipeline* pipeline) {
  pipeline->stopped = true;
  pipeline->freed.notify_one();
}

// The drain of a worker's sink: its output goes out in its turn.  Only the
// worker whose turn it is writes, so the write needs no lock.
char* WriteInTurn(void* context, char* data, size_t size) {
  TurnContext* turn = static_cast<TurnContext*>(context);
  Pipeline* pipeline = turn->worker->pipeline;
  if (!WaitForTurn(*turn))
    return nullptr;
  if (pipeline->output.write(pipeline->output.context, data, size))
    return data;
  std::lock_guard<std::mutex> lock(pipeline->mutex);
  pipeline->writeFailed = true;
  Stop(pipeline);
  return nullptr;
}

// Writes what is left of the chunk's output, then passes the turn on.
// Then the worker is free.
void FinishTurn(const TurnContext& turn, OutputSink* out,
                const ChunkResult& result) {
  Worker* worker = turn.worker;
  Pipeline* pipeline = worker->pipeline;
  if (WaitForTurn(turn))
    FlushSink(out);
  std::lock_guard<std::mutex> lock(pipeline->mutex);
  if (!pipeline->stopped && result.malformedAt != 0) {
    pipeline->malformedLine = pipeline->piecesBefore + result.malformedAt;
    Stop(pipeline);
  }
  pipeline->piecesBefore += result.pieces;
  pipeline->turn = turn.sequence + 1;
  pipeline->turnWatched.store(pipeline->turn, std::memory_order_release);
  pipeline->workers[pipeline->turn % pipeline->shape.workers].wake.notify_one();
  worker->sequence = -1;
  pipeline->freed.notify_one();
}

void ConvertChunks(Worker* worker) {
  Pipeline* pipeline = worker->pipeline;
  for (;;) {
    int64_t sequence;
    size_t size;
    {
      std::unique_lock<std::mutex> lock(pipeline->mutex);
      worker->wake.wait(
          lock, [&] { return worker->sequence >= 0 || pipeline->quitting; });
      if (worker->sequence < 0)
        return;
      sequence = worker->sequence;
      size = worker->size;
    }
    TurnContext turn = {worker, sequence};
    OutputSink out = MakeOutputSink(
        worker->output, pipeline->shape.outputBufferSize, WriteInTurn, &turn);
    if (sequence == 0)
      WriteHeader(&out);
    PieceReader reader = MakePieceReader(worker->chunk, size);
    ChunkResult result = ConvertChunk(&reader, &out);
    FinishTurn(turn, &out, result);
  }
}

// Reads until `buffer` holds `capacity` bytes or the input ends; a Ctrl-Z
// ends it where the input asks for that.
size_t Fill(const ScriptInput& input, char* buffer, size_t size,
            size_t capacity, bool* ended, bool* failed) {
  while (size < capacity && !*ended) {
    size_t count =
        input.read(input.context, buffer + size, capacity - size, failed);
    if (count == 0 || *failed) {
      *ended = true;
      break;
    }
    if (input.ctrlZEndsInput) {
      const void* ctrlZ = memchr(buffer + size, 0x1A, count);
      if (ctrlZ != nullptr) {
        count = static_cast<size_t>(static_cast<const char*>(ctrlZ) -
                                    (buffer + size));
        *ended = true;
      }
    }
    size += count;
  }
  return size;
}

// Waits for `worker` to be free; false once the run has stopped.
bool WaitForWorker(Pipeline* pipeline, Worker* worker) {
  std::unique_lock<std::mutex> lock(pipeline->mutex);
  pipeline->freed.wait(
      lock, [&] { return worker->sequence < 0 || pipeline->stopped; });
  return !pipeline->stopped;
}

void GiveChunk(Pipeline* pipeline, Worker* worker, int64_t sequence,
               size_t size) {
  std::lock_guard<std::mutex> lock(pipeline->mutex);
  worker->sequence = sequence;
  worker->size = size;
  worker->wake.notify_one();
}

// Cuts the input into chunks and hands them out by turns; answers whether
// the input failed.  What follows a chunk's end in its buffer is carried
// to the start of the next chunk.
bool CutChunks(Pipeline* pipeline, const ScriptInput& input) {
  const RunShape& shape = pipeline->shape;
  bool ended = false;
  bool failed = false;
  const char* carried = nullptr;
  size_t carriedSize = 0;
  for (int64_t sequence = 0;; ++sequence) {
    Worker* worker = &pipeline->workers[sequence % shape.workers];
    if (!WaitForWorker(pipeline, worker))
      break;
    if (carriedSize > 0)
      memmove(worker->chunk, carried, carriedSize);
    size_t size = Fill(input, worker->chunk, carriedSize, shape.chunkSize,
                       &ended, &failed);
    // The first chunk goes out even when empty, or when the input failed
    // at once: it writes the header.
    if (failed) {
      if (sequence == 0)
        GiveChunk(pipeline, worker, sequence, 0);
      break;
    }
    if (size == 0 && sequence > 0)
      break;
    size_t length = ended ? size : CompletePiecesLength(worker->chunk, size);
    carried = worker->chunk + length;
    carriedSize = size - length;
    GiveChunk(pipeline, worker, sequence, length);
    if (ended && carriedSize == 0)
      break;
  }
  return failed;
}

void StopWorkers(Pipeline* pipeline) {
  {
    std::unique_lock<std::mutex> lock(pipeline->mutex);
    pipeline->freed.wait(lock, [&] {
      for (int i = 0; i < pipeline->shape.workers; ++i) {
        if (pipeline->workers[i].sequence >= 0)
          return false;
      }
      return true;
    });
    pipeline->quitting = true;
    for (int i = 0; i < pipeline->shape.workers; ++i)
      pipeline->workers[i].wake.notify_one();
  }
  for (int i = 0; i < pipeline->shape.workers; ++i)
    pipeline->workers[i].thread.join();
}

}  // namespace

RunShape DefaultRunShape() {
  // Two workers at least, so that one converts while another writes; three
  // convert faster than one writes.  Large chunks mean fewer turns to pass
  // on, and each worker's buffers add 672 KiB to the memory of the run.
  const int kDefaultWorkers = 3;
  unsigned cores = std::thread::hardware_concurrency();
  RunShape shape;
  shape.workers = cores < 2                ? 2
                  : cores > kDefaultWorkers ? kDefaultWorkers
                                            : static_cast<int>(cores);
  shape.chunkSize = kMaxChunkSize;
  shape.outputBufferSize = kMaxOutputBufferSize;
  shape.watchForTurn = cores > static_cast<unsigned>(shape.workers);
  return shape;
}

RunResult ConvertScript(const ScriptInput& input, const ScriptOutput& output,
                        const RunShape& shape) {
  // Large: the run's buffers live here, outside any stack, allocated once.
  static Pipeline runState;
  Pipeline* pipeline = &runState;
  pipeline->output = output;
  pipeline->shape = shape;
  pipeline->quitting = false;
  pipeline->turn = 0;
  pipeline->turnWatched.store(0);
  pipeline->piecesBefore = 0;
  pipeline->stopped = false;
  pipeline->malformedLine = 0;
  pipeline->writeFailed = false;
  for (int i = 0; i < shape.workers; ++i) {
    Worker* worker = &pipeline->workers[i];
    worker->pipeline = pipeline;
    worker->sequence = -1;
    worker->size = 0;
    worker->thread = std::thread(ConvertChunks, worker);
  }
  bool readFailed = CutChunks(pipeline, input);
  StopWorkers(pipeline);

  RunResult result = Result(RunStop::kEndOfInput);
  result.writeFailed = pipeline->writeFailed;
  if (pipeline->malformedLine != 0) {
    result.stop = RunStop::kMalformedPiece;
    result.lineNumber = pipeline->malformedLine;
  } else if (pipeline->writeFailed) {
    result.stop = RunStop::kWriteFailed;
  } else if (readFailed) {
    result.stop = RunStop::kReadFailed;
  }
  return result;
}

RunResult RunConversion(const char* inputPath, const char* outputPath) {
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
  ScriptInput source = {ReadInputFile, &input, kCtrlZEndsInput};
  ScriptOutput sink = {WriteOutputToFile, &output};
  RunResult result = ConvertScript(source, sink, DefaultRunShape());
  if (!CloseOutputFile(&output))
    result.writeFailed = true;
  CloseInputFile(&input);
  return result;
}
