/*
 * Converts one script from opening its input to the record of how it ended. The input is opened
 * first, then the output that the conversion asks for, and the text runs from one to the other
 * through a pair of callbacks. When scripts take turns, converting may overlap but publishing
 * waits for the script's turn, which is then handed on with whether it failed. A Work object owns
 * the open files, so that an early return or an exception still releases them.
 */
#include "cli/conversion.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// Answers 0, success, for whatever it is given, so that a conversion without an output still reads
// its whole script.
int DiscardOutput(void*, const char*, size_t) {
  return 0;
}

// What one script is doing with its files, so that whatever stops it, its
// input is closed and a destination not yet whole abandoned.
struct Work {
  InputFile input;
  bool opened = false;
  Destination destination;
  bool writing = false;  // into `destination`
  OutputFile direct = {nullptr};  // the old converter's destination
  bool directOpen = false;

  // Each flag must be cleared as soon as its file is closed or published elsewhere, or the file
  // would be released twice.
  ~Work() {
    if (opened)
      CloseInputFile(&input);
    if (writing)
      AbandonDestination(&destination);
    if (directOpen)
      CloseOutputFile(&direct);
  }
};

ScriptEnd Ended(RunStop stop, int error) {
  ScriptEnd end;
  end.result = StoppedRun(stop, error);
  return end;
}

// Opens where the script goes; answers kEndOfInput, or how a conversion
// that cannot start stops.  `folder`: in place, the script's folder, which
// the replacement takes over.
ScriptEnd OpenOutput(const Conversion& conversion, const ScriptJob& job,
                     int folder, Work* work) {
  int error = 0;
  switch (conversion.output) {
    case Output::kNothing:
      break;
    // A refusal outranks the error number: the stop is first set to kOutputNotOpened, then
    // replaced when there is a refusal.
    case Output::kPath: {
      OutputRefusal refusal;
      error = OpenOutputFile(job.outPath, work->input, &work->direct, &refusal);
      if (error != 0 || refusal != OutputRefusal::kNone) {
        ScriptEnd end = Ended(RunStop::kOutputNotOpened, error);
        if (refusal == OutputRefusal::kInput || refusal == OutputRefusal::kMaybeInput)
          end.result.stop = RunStop::kOutputIsInput;
        else if (refusal != OutputRefusal::kNone)
          end.result.stop = RunStop::kOutputIsStandardStream;
        end.refusal = refusal;
        return end;
      }
      work->directOpen = true;
      break;
    }
    // This case, kInPlace and kCompare read job.script, so it must not be null for them.
    case Output::kFolder: {
      bool isInput = false;
      // Set before the call, so that a destination left half made by an error or an exception is
      // still abandoned.
      work->writing = true;
      error = CreateDestination(*conversion.root, job.script->below,
                                *conversion.inputs, &work->destination, &isInput);
      if (isInput) {
        ScriptEnd end = Ended(RunStop::kOutputIsInput, 0);
        end.refusal = OutputRefusal::kInputOfRun;
        return end;
      }
      break;
    }
    case Output::kInPlace:
      work->writing = true;
      error = CreateReplacement(*job.script, folder, work->input, &work->destination);
      break;
    case Output::kCompare: {
      bool missing = false;
      work->writing = true;
      error = OpenToCompare(*conversion.root, job.script->below,
                            &work->destination, &missing);
      if (missing)
        return Ended(RunStop::kOutputMissing, 0);
      // kNotCurrent travels as an error number but means a difference, so it is taken out before
      // the general test for errors below.
      if (error == kNotCurrent)
        return Ended(RunStop::kOutputNotCurrent, 0);
      break;
    }
  }
  if (error != 0)
    return Ended(RunStop::kOutputNotOpened, error);
  return Ended(RunStop::kEndOfInput, 0);
}

// Opens the script's files and converts it.
ScriptEnd OpenAndConvert(const Conversion& conversion, const ScriptJob& job,
                         ConversionThread* thread, ScriptRecorder* recorder,
                         Work* work) {
  if (thread->run == nullptr)
    return Ended(RunStop::kOutOfMemory, ENOMEM);
  int folder = -1;
  const int error =
      job.script != nullptr
          ? OpenScript(*job.script, &thread->cache, &work->input,
                       conversion.output == Output::kInPlace ? &folder : nullptr)
          : OpenInputFile(job.inPath, &work->input);
  if (error != 0)
    return ScriptEnd{InputNotOpened(error)};
  // Only now is there an input to close; the returns above leave nothing open.
  work->opened = true;
  ScriptEnd end = OpenOutput(conversion, job, folder, work);
  if (end.result.stop != RunStop::kEndOfInput)
    return end;
  ScriptInput source = {ReadInputFile, &work->input, kCtrlZEndsInput,
                        work->input.identity.known, work->input.identity.size};
  ScriptOutput sink = {DiscardOutput, nullptr};
  if (work->writing)
    sink = ScriptOutput{WriteDestination, &work->destination};
  else if (work->directOpen)
    sink = ScriptOutput{WriteOutputToFile, &work->direct};
  end.result = ConvertScript(thread->run, source, sink, DefaultRunShape(),
                             RecorderReport(recorder));
  if (conversion.output == Output::kCompare) {
    // The conversion stopped at the first difference, or ran to its end.
    const RunStop stop = end.result.stop;
    // The comparing sink reports a difference as a failed write with kNotCurrent. Output that
    // matched so far must still pass EndComparing, which is asked only after a conversion that
    // reached the end. A script that stopped for a reason of its own keeps that stop.
    if ((stop == RunStop::kWriteFailed && end.result.systemError == kNotCurrent) ||
        (stop == RunStop::kEndOfInput &&
         EndComparing(&work->destination) == kNotCurrent))
      end.result = StoppedRun(RunStop::kOutputNotCurrent, 0);
  }
  if (work->directOpen) {
    // Cleared before closing, so that the destructor does not close the file again.
    work->directOpen = false;
    int closed = CloseOutputFile(&work->direct);
    // A failed close counts only if nothing went wrong earlier; otherwise the first reason is
    // kept.
    if (closed != 0 && end.result.stop == RunStop::kEndOfInput)
      end.result = StoppedRun(RunStop::kWriteFailed, closed);
  }
  return end;
}

ScriptRecord ConvertOne(const Conversion& conversion, const ScriptJob& job,
                        const ScriptNames& names, ConversionThread* thread,
                        Work* work, bool* turnPassed) {
  ScriptRecorder recorder;
  StartRecording(&recorder, names, conversion.colour, conversion.logging);
  ScriptEnd end = OpenAndConvert(conversion, job, thread, &recorder, work);
  if (work->opened)
    CloseInputFile(&work->input);
  // The input is closed before the wait below, so a script waiting its turn does not hold it open,
  // and before an in-place replacement is published.
  work->opened = false;

  // A compared output that is missing or not current counts as failed too, and is passed on as
  // such.
  bool failed = end.result.stop != RunStop::kEndOfInput;
  const Turns* turns = conversion.turns;
  if (turns != nullptr && !turns->wait(turns->context, job.index)) {
    *turnPassed = true;
    // Nothing is published here: writing is still set for a destination, so the work's end
    // abandons it.
    turns->pass(turns->context, job.index, true);
    ScriptRecord notDone;
    notDone.failed = true;
    notDone.notDone = true;
    return notDone;
  }
  // What was only compared is closed with the work.
  if (work->writing && !failed && conversion.output != Output::kCompare) {
    // From here the destination is left to PublishDestination, even if that fails; the destructor
    // no longer abandons it.
    work->writing = false;
    int error = PublishDestination(&work->destination,
                                   conversion.output == Output::kInPlace);
    if (error != 0) {
      end.result = StoppedRun(RunStop::kWriteFailed, error);
      failed = true;
    }
    end.upToDate = work->destination.upToDate;
  }
  if (turns != nullptr) {
    *turnPassed = true;
    // Passed before the record is finished, so that later scripts need not wait for RecordEnd.
    turns->pass(turns->context, job.index, failed);
  }
  RecordEnd(&recorder, names, end,
            conversion.output == Output::kNothing ||
                conversion.output == Output::kCompare);
  // A member of a local is not moved implicitly; without std::move the record would be copied.
  return std::move(recorder.record);
}

}  // namespace

ScriptRecord ConvertOneScript(const Conversion& conversion, const ScriptJob& job,
                              const ScriptNames& names, ConversionThread* thread) {
  // Known outside the work, which an exception ends: a turn passed twice,
  // or never, would stop every later script.
  bool turnPassed = false;
  try {
    // Inside the try, so that its destructor has closed the files and abandoned the destination
    // before the code below waits for a turn.
    Work work;
    return ConvertOne(conversion, job, names, thread, &work, &turnPassed);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  const Turns* turns = conversion.turns;
  // The script may have run out of memory before its turn came, so the turn is waited for first,
  // to keep the order, and then passed on as failed.
  if (turns != nullptr && !turnPassed && turns->wait(turns->context, job.index))
    turns->pass(turns->context, job.index, true);
  ScriptRecord record;
  record.failed = true;
  record.outOfMemory = true;
  return record;
}
