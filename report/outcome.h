// How the conversion of one script ended, and what a whole run did: the one
// type every printer, the summary and the exit status take it from.

#ifndef QUELT_REPORT_OUTCOME_H_
#define QUELT_REPORT_OUTCOME_H_

#include <cstddef>
#include <cstdint>

#include "files/errors.h"
#include "run/run.h"

// Where the conversion of one script stopped: the run's own stops, and
// those of the files around it.
enum class ScriptStop {
  kConverted,  // the whole input converted, and the output is where it goes
  kInputNotOpened,
  kOutOfMemory,  // the run's memory could not be had; no output was opened
  kOutputIsInput,           // or may be: the refusal tells which
  kOutputIsStandardStream,  // the file behind standard output or error
  kOutputNotOpened,
  kMalformedPiece,
  kReadFailed,
  kWriteFailed,  // some of the output could not be written, flushed or closed
  // --check -o: the destination is not there, or is not the conversion.
  kOutputMissing,
  kOutputNotCurrent,
};

struct ScriptEnd {
  ScriptStop stop = ScriptStop::kConverted;
  int error = 0;  // the system's error number, when it stopped for one
  // The malformed pieces, as the run counted them (run/run.h).
  int64_t lineNumber = 0;  // of the first
  int64_t malformedPieces = 0;
  bool stoppedLooking = false;
  bool readOn = false;
  OutputRefusal refusal = OutputRefusal::kNone;  // why an output was refused
  bool upToDate = false;  // -o: the destination held the conversion already
  bool newStyle = false;  // the script is in the new style already
  bool notDone = false;   // --fail-fast: an earlier script failed first
  bool outOfMemory = false;  // nothing could be said: no memory for it
};

// The end of a run that stopped as `result` says.
ScriptEnd EndOfRun(const RunResult& result);
// A script that stopped at `stop`, with the system's `error`.
ScriptEnd StoppedAt(ScriptStop stop, int error);
// The input could not be opened: a folder reads as one that fails to be
// read (EISDIR), as on POSIX, whatever the platform.
ScriptEnd InputNotOpened(int error);

bool Failed(const ScriptEnd& end);
// A file could not be used; a destination not current is what --check -o
// answers, not such a failure.
bool FileFailed(const ScriptEnd& end);
// Whether the failure `stop` is about the output file, not the input.
bool ConcernsOutput(ScriptStop stop);

// What became of one script, as the summary counts it: by what became of
// its destination.
enum class Outcome { kConverted, kUpToDate, kNewStyle, kNotCurrent, kMissing,
                     kFailed, kNotDone };
const int kOutcomes = 7;
Outcome OutcomeOf(const ScriptEnd& end);

// What a whole run did.  Each script is counted once.
struct Totals {
  size_t converted = 0;  // written; with --check, fine
  size_t upToDate = 0;   // -o: left, as it held the conversion already
  size_t newStyle = 0;   // already in the new style: copied or left
  size_t notCurrent = 0;  // --check -o: the destination differs
  size_t missing = 0;     // --check -o: there is none
  size_t failed = 0;  // scripts, and faults of the walk
  size_t notDone = 0;
  // Not scripts: the files below DIR that no script maps to, named
  // (--orphans) or removed (--prune).
  size_t orphans = 0;
  size_t pruned = 0;
  // Not scripts: what the old rules would have changed in silence, told
  // as warnings.
  int64_t warnings = 0;
};
void AddToTotals(Totals* totals, Outcome outcome, size_t count = 1);

// Whether the run failed: a script that failed, a fault of the walk, a
// destination not current or missing (--check -o), an orphan named.
bool RunFailed(const Totals& totals);

#endif  // QUELT_REPORT_OUTCOME_H_
