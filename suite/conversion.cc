#include "suite/conversion.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "files/errors.h"
#include "files/standard_streams.h"
#include "translate/new_style_reader.h"

namespace {

// What one script is doing with its files, so that whatever stops it, its
// input is closed and a destination not yet whole abandoned.
struct ScriptFiles {
  InputFile input;
  bool opened = false;
  Destination destination;
  bool writing = false;  // into `destination`
  OutputFile direct = {nullptr};  // the old converter's destination
  bool directOpen = false;
  bool missing = false;  // --check -o: no destination to compare with
  bool startsWithHeader = false;  // the input starts with quelt's header
  // Taken as it is in the new style: its line ends.
  NewStyleLineEnds keptLineEnds = NewStyleLineEnds::kUnknown;
  Capture capture;  // --diff: what would be written

  ~ScriptFiles() {
    if (opened)
      CloseInputFile(&input);
    if (writing)
      AbandonDestination(&destination);
    if (directOpen)
      CloseOutputFile(&direct);
  }
};

// The input as the run reads it, each read counted for the progress line.
struct CountedInput {
  InputFile* file;
  std::atomic<int64_t>* counts[2];  // the script's and the run's, or null
};

size_t ReadCounted(void* context, char* data, size_t size, int* error) {
  CountedInput* input = static_cast<CountedInput*>(context);
  const size_t read = ReadInputFile(input->file, data, size, error);
  for (std::atomic<int64_t>* count : input->counts) {
    if (count != nullptr)
      count->fetch_add(static_cast<int64_t>(read), std::memory_order_relaxed);
  }
  return read;
}

// The folder of a path as messages show it, with its separator.
std::string FolderShown(const std::string& shown) {
#ifdef _WIN32
  const size_t at = shown.find_last_of("/\\");
#else
  const size_t at = shown.rfind('/');
#endif
  return at == std::string::npos ? std::string() : shown.substr(0, at + 1);
}

// What the destination met of other runs, said with its script: an
// original kept under a temporary name, and earlier runs' temporaries.
void SayWhatWasMet(const Destination& destination, const ScriptNames& names,
                   ScriptRecord* record) {
  const std::string folder = FolderShown(names.out);
  if (!destination.kept.empty())
    record->said.err = DescribeKeptOriginal(
        names.out, folder + DisplayPath(destination.kept.c_str()));
  std::string warnings;
  for (const PathString& name : destination.earlier)
    warnings += DescribeEarlierTemporary(folder + DisplayPath(name.c_str()));
  record->said.err.insert(0, warnings);
}

// What the line ends chosen left unchanged: a script kept in the new style
// with the other line end (said only where --eol was given: a run without
// it keeps every such script, as it always did), or a destination that
// would be current with the other one.
void SayLineEnds(const Conversion& conversion, const ScriptFiles& work,
                 const ScriptNames& names, const ScriptEnd& end,
                 ScriptRecord* record) {
  if (end.stop == ScriptStop::kOutputNotCurrent && work.destination.onlyLineEnds)
    record->said.err += DescribeOnlyLineEnds(names.out, work.destination.crlf);
  const NewStyleLineEnds chosen =
      conversion.crlf ? NewStyleLineEnds::kCrLf : NewStyleLineEnds::kLf;
  const bool kept = end.stop == ScriptStop::kConverted ||
                    conversion.output == Output::kCompare;
  if (!end.newStyle || !kept || conversion.quiet ||
      work.keptLineEnds == NewStyleLineEnds::kUnknown || work.keptLineEnds == chosen)
    return;
  const bool copied = conversion.output == Output::kFolder ||
                      conversion.output == Output::kCompare;
  record->said.err += DescribeKeptLineEnds(
      names.in, work.keptLineEnds == NewStyleLineEnds::kCrLf, copied,
      conversion.eolGiven != nullptr ? conversion.eolGiven : "native");
}

// A destination that fails when it is named: a name found taken then (a
// file quelt did not write, a folder) is judged as one found when the
// destination was opened, and fails as that one would.
ScriptEnd PublishFailed(int error) {
  const bool judged = error == kNotWrittenByQuelt || error == EISDIR;
  return StoppedAt(judged ? ScriptStop::kOutputNotOpened : ScriptStop::kWriteFailed,
                   error);
}

// Opens where the script goes; answers kEndOfInput, or how a conversion
// that cannot start stops.  `folder`: in place, the script's folder, which
// the replacement takes over.
ScriptEnd OpenOutput(const Conversion& conversion, const ScriptJob& job,
                     int folder, ScriptFiles* work) {
  int error = 0;
  switch (conversion.output) {
    case Output::kNothing:
      break;
    case Output::kPath:
    case Output::kStandardOutput: {
      OutputRefusal refusal;
      error = conversion.output == Output::kPath
                  ? OpenOutputFile(job.destination->c_str(), work->input, &work->direct,
                           &refusal)
                  : OpenStandardOutput(work->input, &work->direct, &refusal);
      if (error != 0 || refusal != OutputRefusal::kNone) {
        ScriptEnd end = StoppedAt(ScriptStop::kOutputNotOpened, error);
        if (refusal == OutputRefusal::kInput || refusal == OutputRefusal::kMaybeInput)
          end.stop = ScriptStop::kOutputIsInput;
        else if (refusal != OutputRefusal::kNone)
          end.stop = ScriptStop::kOutputIsStandardStream;
        end.refusal = refusal;
        return end;
      }
      work->directOpen = true;
      work->direct.crlf = conversion.crlf;
      break;
    }
    case Output::kFolder: {
      bool isInput = false;
      work->writing = true;
      error = CreateDestination(*conversion.root, *job.destination,
                                *conversion.inputs, &work->destination, &isInput);
      if (isInput) {
        ScriptEnd end = StoppedAt(ScriptStop::kOutputIsInput, 0);
        end.refusal = OutputRefusal::kInputOfRun;
        return end;
      }
      break;
    }
    case Output::kInPlace:
      work->writing = true;
      error = CreateReplacement(*job.script, folder, work->input,
                                conversion.root != nullptr ? conversion.root->earlier.get()
                                                           : nullptr,
                                &work->destination);
      break;
    case Output::kCompare: {
      bool missing = false;
      work->writing = true;
      error = OpenToCompare(*conversion.root, *job.destination,
                            &work->destination, &missing);
      // Still converted, for what the script's own faults are.
      if (missing) {
        work->writing = false;
        work->missing = true;
      }
      if (error == kNotCurrent)
        return StoppedAt(ScriptStop::kOutputNotCurrent, 0);
      break;
    }
  }
  work->destination.crlf = conversion.crlf;
  if (error != 0)
    return StoppedAt(ScriptStop::kOutputNotOpened, error);
  return StoppedAt(ScriptStop::kConverted, 0);
}

// Opens the script's files and converts it.
ScriptEnd OpenAndConvert(const Conversion& conversion, const ScriptJob& job,
                         ConversionThread* thread, ScriptRecorder* recorder,
                         ScriptFiles* work) {
  if (thread->run == nullptr)
    return StoppedAt(ScriptStop::kOutOfMemory, ENOMEM);
  int folder = -1;
  const Script& script = *job.script;
  const int error =
      script.standardInput
          ? OpenStandardInput(conversion.standardInputClosed, &work->input)
      : conversion.opensByPath
          ? OpenInputFile(script.path.c_str(), &work->input)
          : OpenScript(script, &thread->cache, &work->input,
                       conversion.output == Output::kInPlace ? &folder : nullptr);
  // In place, what is no regular file is a destination quelt may not
  // replace, not an input it failed to read.
  if (error == kNotRegularFile)
    return StoppedAt(ScriptStop::kOutputNotOpened, error);
  if (error != 0)
    return InputNotOpened(error);
  work->opened = true;
  ScriptEnd end = OpenOutput(conversion, job, folder, work);
  if (end.stop != ScriptStop::kConverted)
    return end;
  const bool regular = work->input.identity.isRegular;
  CountedInput counted = {&work->input,
                          {job.read, regular ? conversion.runRead : nullptr}};
  ScriptInput source = {ReadCounted,     &counted,
                        kCtrlZEndsInput, regular,
                        work->input.identity.size, conversion.refused};
  ScriptOutput sink = {nullptr, nullptr};
  const bool diff = conversion.diffFolder != nullptr;
  if (diff) {
    work->capture.crlf = conversion.crlf;
    sink = ScriptOutput{WriteCapture, &work->capture};
  }
  else if (work->writing)
    sink = ScriptOutput{WriteDestination, &work->destination};
  else if (work->directOpen)
    sink = ScriptOutput{WriteOutputToFile, &work->direct};
  // Where writing costs nothing, more workers pay.
  const bool fast = sink.write == nullptr ||
                    (work->directOpen && !diff && work->direct.fastSink);
  const RunResult result =
      ConvertScript(thread->run, source, sink, fast ? conversion.fastShape : conversion.shape,
                    RecorderReport(recorder));
  work->startsWithHeader = result.startsWithHeader;
  end = EndOfRun(result);
  if (work->missing && end.stop == ScriptStop::kConverted)
    end = StoppedAt(ScriptStop::kOutputMissing, 0);
  if (conversion.output == Output::kCompare && !work->missing && !diff) {
    // The conversion stopped at the first difference, or ran to its end.
    const ScriptStop stop = end.stop;
    if ((stop == ScriptStop::kWriteFailed && end.error == kNotCurrent) ||
        (stop == ScriptStop::kConverted &&
         EndComparing(&work->destination) == kNotCurrent))
      end = StoppedAt(ScriptStop::kOutputNotCurrent, 0);
  }
  if (work->directOpen) {
    work->directOpen = false;
    int closed = CloseOutputFile(&work->direct);
    if (closed != 0 && end.stop == ScriptStop::kConverted)
      end = StoppedAt(ScriptStop::kWriteFailed, closed);
  }
  return end;
}

// Whether the whole of `input`, read again from its start, is a script in
// the new style already, and with which line ends.
bool WholeInNewStyle(InputFile* input, NewStyleLineEnds* lineEnds) {
  if (fseek(input->stream, 0, SEEK_SET) != 0)
    return false;
  NewStyleReader reader;
  StartNewStyleReader(&reader);
  char buffer[16 * 1024];  // on a pool thread's small stack
  int error = 0;
  for (;;) {
    const size_t size = ReadInputFile(input, buffer, sizeof buffer, &error);
    if (size == 0)
      break;
    if (!ReadNewStyle(&reader, buffer, size))
      return false;
  }
  *lineEnds = reader.lineEnds;
  return error == 0 && EndsNewStyle(&reader);
}

// Copies the script, already in the new style, where it goes: its bytes as
// they are, under the rules of any destination (compared, judged).
ScriptEnd CopyAsItIs(const Conversion& conversion, const ScriptJob& job,
                     ScriptFiles* work) {
  AbandonDestination(&work->destination);
  work->writing = false;
  std::vector<PathString> earlier = std::move(work->destination.earlier);
  ScriptEnd end = OpenOutput(conversion, job, -1, work);
  work->destination.earlier = std::move(earlier);
  if (end.stop != ScriptStop::kConverted)
    return end;
  const bool diff = conversion.diffFolder != nullptr;
  if (work->missing && !diff)
    return StoppedAt(ScriptStop::kOutputMissing, 0);
  work->destination.raw = true;
  RestartCapture(&work->capture, true);
  int error = fseek(work->input.stream, 0, SEEK_SET) == 0 ? 0 : errno;
  char buffer[16 * 1024];  // on a pool thread's small stack
  while (error == 0) {
    const size_t size = ReadInputFile(&work->input, buffer, sizeof buffer, &error);
    if (size == 0)
      break;
    int failed = diff ? WriteCapture(&work->capture, buffer, size)
                      : WriteDestination(&work->destination, buffer, size);
    if (failed != 0) {
      end = StoppedAt(failed == kNotCurrent ? ScriptStop::kOutputNotCurrent
                                            : ScriptStop::kWriteFailed,
                      failed);
      return end;
    }
  }
  if (error != 0)
    end = StoppedAt(ScriptStop::kReadFailed, error);
  else if (work->missing)
    end = StoppedAt(ScriptStop::kOutputMissing, 0);
  else if (conversion.output == Output::kCompare && !diff &&
           EndComparing(&work->destination) == kNotCurrent)
    end = StoppedAt(ScriptStop::kOutputNotCurrent, 0);
  return end;
}

// In a suite, a script that stopped at its first line that is not old
// style, and that is in the new style as a whole, is what it should be:
// left in place, copied as it is, fine for --check.
bool TakeAsNewStyle(const Conversion& conversion, const ScriptJob& job,
                    const ScriptRecorder& recorder, ScriptFiles* work, ScriptEnd* end) {
  // --check -o stops at the first difference, which in a script copied as
  // it is comes before any line that is not old style.
  const ScriptStop stop = end->stop;
  // A header followed by blank and comment lines alone converts without a
  // fault: it would gain a header at each run.
  const bool maybe =
      (stop == ScriptStop::kMalformedPiece && recorder.malformed.firstLooksNewStyle) ||
      (stop == ScriptStop::kOutputNotCurrent && conversion.output == Output::kCompare) ||
      (stop == ScriptStop::kConverted && work->startsWithHeader);
  if (!conversion.keepNewStyle || !maybe || !work->input.identity.isRegular ||
      !WholeInNewStyle(&work->input, &work->keptLineEnds))
    return false;
  switch (conversion.output) {
    case Output::kPath:
    case Output::kStandardOutput:
    case Output::kNothing:
      *end = StoppedAt(ScriptStop::kConverted, 0);
      break;
    case Output::kInPlace:
      AbandonDestination(&work->destination);
      work->writing = false;
      *end = StoppedAt(ScriptStop::kConverted, 0);
      break;
    case Output::kFolder:
    case Output::kCompare:
      *end = CopyAsItIs(conversion, job, work);
      break;
  }
  end->newStyle = true;
  return true;
}

// --diff: what -o or --in-place would write, against what is there; null
// where it would write nothing, or nothing new.  --check -o still says
// whether the destination is current, as without --diff.
std::shared_ptr<PendingDiff> DiffOfScript(const Conversion& conversion,
                                          const ScriptNames& names,
                                          ScriptFiles* work, ScriptEnd* end,
                                          std::string* note) {
  const bool compare = conversion.output == Output::kCompare;
  if ((end->stop != ScriptStop::kConverted && end->stop != ScriptStop::kOutputMissing) ||
      (!compare && end->newStyle))
    return nullptr;
  if (!compare && !work->input.identity.isRegular) {
    *note = DescribeSystemError(names.in, kNotRegularFile);
    return nullptr;
  }
  FILE* old = !compare ? work->input.stream
              : work->missing ? nullptr
                              : work->destination.existing;
  DiffNames diffNames;
  PathBelow(compare ? names.out : names.in, *conversion.diffFolder, &diffNames.path);
  diffNames.oldMissing = old == nullptr;
  diffNames.colour = conversion.diffColour;
  const bool replaced = !compare || old == nullptr || WrittenByQuelt(old);
  bool same = false;
  std::shared_ptr<PendingDiff> diff;
  const int error = DiffScript(old, &work->capture, diffNames,
                               conversion.diffBudget, &same, &diff);
  if (error != 0) {
    *end = StoppedAt(compare ? ScriptStop::kOutputNotOpened : ScriptStop::kReadFailed,
                     error);
    return nullptr;
  }
  if (compare && old != nullptr && !same)
    end->stop = ScriptStop::kOutputNotCurrent;
  if (!replaced && !same) {
    *note = DescribeSystemError(names.out, kNotWrittenByQuelt);
    return nullptr;
  }
  return diff;
}

ScriptRecord ConvertOne(const Conversion& conversion, const ScriptJob& job,
                        const ScriptNames& names, ConversionThread* thread,
                        ScriptFiles* work, bool* turnPassed) {
  ScriptRecorder recorder;
  StartRecording(&recorder, names, conversion.colour, conversion.logging,
                 conversion.quiet);
  ScriptEnd end = OpenAndConvert(conversion, job, thread, &recorder, work);
  ScriptRecorder plain;
  ScriptRecorder* told = &recorder;
  if (TakeAsNewStyle(conversion, job, recorder, work, &end)) {
    // Its lines are no faults: nothing of them is told.
    StartRecording(&plain, names, conversion.colour, conversion.logging,
                   conversion.quiet);
    told = &plain;
  }
  std::string diffNote;
  std::shared_ptr<PendingDiff> diff;
  if (conversion.diffFolder != nullptr)
    diff = DiffOfScript(conversion, names, work, &end, &diffNote);
  if (work->opened)
    CloseInputFile(&work->input);
  work->opened = false;

  bool failed = end.stop != ScriptStop::kConverted;
  const PublishingTurns* turns = conversion.turns;
  if (turns != nullptr && !turns->wait(turns->context, job.index)) {
    *turnPassed = true;
    turns->pass(turns->context, job.index, true);
    ScriptRecord notDone;
    notDone.end.notDone = true;
    return notDone;
  }
  // A large replacement is put in place at once: what waits stays a few
  // MiB a thread, and so does what an interrupt has to remove.  Its flush
  // is long whenever it comes.
  const int64_t kMostWaitingInput = 1 << 20;
  if (work->writing && !failed && conversion.output == Output::kInPlace &&
      turns == nullptr && conversion.waitingDepth > 0 && !end.newStyle &&
      work->input.identity.isRegular &&
      work->input.identity.size <= kMostWaitingInput) {
    // Put in place later, once its write-back had time to finish, or with
    // its batch.
    const bool batched = conversion.flush.together &&
                         conversion.flush.flushesAsAWhole(work->destination);
    int error = StartWriteBack(&work->destination, !batched);
    if (error == 0) {
      work->writing = false;
      thread->waiting.push_back(Waiting{job.index, names, work->destination,
                                        FinishDescriptions(told->malformed),
                                        std::move(told->record.records),
                                        told->malformed.warned,
                                        work->input.identity.size});
      ScriptRecord waiting;
      waiting.waiting = true;
      return waiting;
    }
  }
  // What was only compared is closed with the work.
  if (work->writing && !failed && conversion.output != Output::kCompare) {
    work->writing = false;
    int error = PublishDestination(&work->destination,
                                   conversion.output == Output::kInPlace);
    if (error != 0) {
      end = PublishFailed(error);
      failed = true;
    }
    end.upToDate = work->destination.upToDate;
  }
  if (turns != nullptr) {
    *turnPassed = true;
    turns->pass(turns->context, job.index, failed);
  }
  RecordEnd(told, names, end,
            conversion.output == Output::kNothing ||
                conversion.output == Output::kCompare);
  SayWhatWasMet(work->destination, names, &told->record);
  SayLineEnds(conversion, *work, names, end, &told->record);
  told->record.said.err += diffNote;
  told->record.diff = std::move(diff);
  told->record.settling = work->destination.settling;
  return std::move(told->record);
}

}  // namespace

ScriptRecord ConvertOneScript(const Conversion& conversion, const ScriptJob& job,
                              const ScriptNames& names, ConversionThread* thread) {
  // Known outside the work, which an exception ends: a turn passed twice,
  // or never, would stop every later script.
  bool turnPassed = false;
  try {
    ScriptFiles work;
    return ConvertOne(conversion, job, names, thread, &work, &turnPassed);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  const PublishingTurns* turns = conversion.turns;
  if (turns != nullptr && !turnPassed && turns->wait(turns->context, job.index))
    turns->pass(turns->context, job.index, true);
  ScriptRecord record;
  record.end.outOfMemory = true;
  return record;
}

namespace {

// A batch of replacements flushed together holds at most this many files
// and bytes: what a flush of the whole file system waits for, and what an
// interrupt finds written and not yet in place.
const size_t kMostBatchFiles = 64;
const int64_t kMostBatchBytes = 16 << 20;

// Flushes the replacements that wait and were not flushed yet, from the
// oldest on, those on its file system, as one batch where the file system
// flushes as a whole, the oldest alone where it does not.
void FlushBatch(const FlushCalls& calls, std::vector<Waiting>* waiting) {
  Destination* batch[kMostBatchFiles];
  size_t places[kMostBatchFiles];
  int errors[kMostBatchFiles];
  const uint64_t volume = waiting->front().destination.volume;
  const bool together = calls.flushesAsAWhole(waiting->front().destination);
  size_t count = 0;
  int64_t bytes = 0;
  for (size_t i = 0; i < waiting->size() && count < kMostBatchFiles; ++i) {
    Waiting& one = (*waiting)[i];
    if (one.flushed != kNotFlushed || one.destination.volume != volume)
      continue;
    if (count > 0 && (!together || bytes + one.size > kMostBatchBytes))
      break;
    bytes += one.size;
    places[count] = i;
    batch[count++] = &one.destination;
  }
  FlushTogether(batch, count, calls, errors);
  for (size_t i = 0; i < count; ++i)
    (*waiting)[places[i]].flushed = errors[i];
}

// Puts the oldest replacement that waits in place, flushed first: with its
// batch, or on its own.
int PublishOldest(const Conversion& conversion, Waiting* oldest) {
  if (!conversion.flush.together)
    return PublishDestination(&oldest->destination, true);
  if (oldest->flushed == 0)
    return PublishDestination(&oldest->destination, false);
  // What was not flushed is never put in place.
  AbandonDestination(&oldest->destination);
  return oldest->flushed;
}

}  // namespace

ScriptRecord FinishOldestWaiting(const Conversion& conversion,
                                 ConversionThread* thread, size_t* index) {
  if (conversion.flush.together && thread->waiting.front().flushed == kNotFlushed)
    FlushBatch(conversion.flush, &thread->waiting);
  Waiting oldest = std::move(thread->waiting.front());
  thread->waiting.erase(thread->waiting.begin());
  *index = oldest.index;
  try {
    ScriptEnd end;
    int error = PublishOldest(conversion, &oldest);
    if (error != 0)
      end = PublishFailed(error);
    // It converted whole: only what its lines warned of is told.
    ScriptRecorder recorder;
    StartRecording(&recorder, oldest.names, conversion.colour, conversion.logging,
                   conversion.quiet);
    RecordEnd(&recorder, oldest.names, end, false);
    recorder.record.warned = std::move(oldest.warned);
    recorder.record.records = std::move(oldest.records);
    recorder.record.warnings = oldest.warnings;
    SayWhatWasMet(oldest.destination, oldest.names, &recorder.record);
    recorder.record.settling = oldest.destination.settling;
    return std::move(recorder.record);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  ScriptRecord record;
  record.end.outOfMemory = true;
  return record;
}
