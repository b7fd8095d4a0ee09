/*
 * Turns the way a script's conversion stopped into a ScriptEnd, sorts that end into one Outcome,
 * and adds the outcomes up. EndOfRun, StoppedAt and InputNotOpened build the end; OutcomeOf sorts
 * it, AddToTotals counts it, and RunFailed judges the sums. Nothing is kept here between calls:
 * the caller owns the Totals.
 */
#include "report/outcome.h"

#include <cerrno>

namespace {

ScriptStop StopOfRun(RunStop stop) {
  switch (stop) {
    case RunStop::kEndOfInput:
      break;
    case RunStop::kOutOfMemory:
      return ScriptStop::kOutOfMemory;
    case RunStop::kMalformedPiece:
      return ScriptStop::kMalformedPiece;
    case RunStop::kReadFailed:
      return ScriptStop::kReadFailed;
    case RunStop::kWriteFailed:
      return ScriptStop::kWriteFailed;
  }
  return ScriptStop::kConverted;
}

}  // namespace

ScriptEnd EndOfRun(const RunResult& result) {
  // Fields not copied below keep their defaults: refusal is kNone, and upToDate, newStyle, notDone
  // and outOfMemory are false.
  ScriptEnd end;
  end.stop = StopOfRun(result.stop);
  end.error = result.systemError;
  end.lineNumber = result.lineNumber;
  end.malformedPieces = result.malformedPieces;
  end.stoppedLooking = result.stoppedLooking;
  end.readOn = result.readOn;
  return end;
}

ScriptEnd StoppedAt(ScriptStop stop, int error) {
  ScriptEnd end;
  end.stop = stop;
  end.error = error;
  return end;
}

ScriptEnd InputNotOpened(int error) {
  return StoppedAt(error == EISDIR ? ScriptStop::kReadFailed
                                   : ScriptStop::kInputNotOpened,
                   error);
}

bool Failed(const ScriptEnd& end) {
  return end.stop != ScriptStop::kConverted || end.notDone || end.outOfMemory;
}

bool FileFailed(const ScriptEnd& end) {
  return end.stop != ScriptStop::kConverted &&
         end.stop != ScriptStop::kMalformedPiece &&
         end.stop != ScriptStop::kOutputMissing &&
         end.stop != ScriptStop::kOutputNotCurrent;
}

bool ConcernsOutput(ScriptStop stop) {
  return stop == ScriptStop::kOutputIsInput ||
         stop == ScriptStop::kOutputIsStandardStream ||
         stop == ScriptStop::kOutputNotOpened || stop == ScriptStop::kWriteFailed;
}

// The order of the tests matters. Failed is also true of notDone, kOutputNotCurrent and
// kOutputMissing, so these are picked out before it; behind it they would all be counted as
// kFailed.
Outcome OutcomeOf(const ScriptEnd& end) {
  if (end.notDone)
    return Outcome::kNotDone;
  if (end.stop == ScriptStop::kOutputNotCurrent)
    return Outcome::kNotCurrent;
  if (end.stop == ScriptStop::kOutputMissing)
    return Outcome::kMissing;
  if (Failed(end))
    return Outcome::kFailed;
  // Up to date, a new-style script's included.
  if (end.upToDate)
    return Outcome::kUpToDate;
  return end.newStyle ? Outcome::kNewStyle : Outcome::kConverted;
}

void AddToTotals(Totals* totals, Outcome outcome, size_t count) {
  // Indexed by the enumerator's value, so the order here must be that of Outcome: kMissing is 4
  // and picks &totals->missing.
  size_t* counts[kOutcomes] = {&totals->converted, &totals->upToDate,
                               &totals->newStyle,  &totals->notCurrent,
                               &totals->missing,   &totals->failed,
                               &totals->notDone};
  *counts[static_cast<int>(outcome)] += count;
}

bool RunFailed(const Totals& totals) {
  return totals.failed > 0 || totals.notCurrent > 0 || totals.missing > 0 ||
         totals.orphans > 0;
}
