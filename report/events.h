// What happens to one script, as its conversion tells the printers: its
// names, each malformed line with its diagnosis (a MalformedPiece), how it
// ended.  A suite converts scripts side by side and prints them in input
// order, so what the printers need of a script's events is recorded as
// they come, on the thread that converts it, and printed in the script's
// turn (report/printers.h); the two-argument form records and prints its
// one script the same way.

#ifndef QUELT_REPORT_EVENTS_H_
#define QUELT_REPORT_EVENTS_H_

#include <memory>
#include <string>
#include <vector>

#include "files/errors.h"
#include "report/diagnostic.h"
#include "report/diff.h"
#include "report/messages.h"
#include "report/outcome.h"
#include "run/run.h"

// Standard input as a script, and standard output as its destination, as
// messages (and the SARIF log) name them.
const char kStandardInputName[] = "<stdin>";
const char kStandardOutputName[] = "<stdout>";

// A script and its destination, as messages show them.
struct ScriptNames {
  std::string in;
  std::string out;
  bool samePath = false;  // the two paths are spelled alike
  // `in` is standard input, under its own name or that of
  // --stdin-filename.
  bool standardInput = false;
  bool standardOutput = false;  // `out` is the pipe form's standard output
};

// What quelt says of one script, kept until its turn.
struct ScriptRecord {
  ScriptTexts said;
  std::vector<MalformedRecord> records;  // for a SARIF log
  ScriptEnd end;
  // What its lines warned of, said before `said.err`, when no malformed
  // line stopped it; the descriptions of those lines hold it otherwise.
  std::string warned;
  int64_t warnings = 0;  // told of its lines
  // In place: written whole and waiting to be put in place; its record
  // comes when it is (FinishWaiting).
  bool waiting = false;
  // Its file was just put in place: whoever takes the record first ends
  // its settling (files/in_flight.h).
  bool settling = false;
  // --diff: what would be written, against what is there.
  std::shared_ptr<PendingDiff> diff;
};

// Records the events of one script as they come.
struct ScriptRecorder {
  MalformedDescriptions malformed;
  ScriptRecord record;
};

// `colour`: the descriptions are for a terminal that shows it.
// `logging`: every malformed line is kept for a SARIF log.  `quiet`: no
// notes.
void StartRecording(ScriptRecorder* recorder, const ScriptNames& names,
                    bool colour, bool logging, bool quiet);
// What the run tells of each malformed line.
FaultReport RecorderReport(ScriptRecorder* recorder);
// The end.  `check`: a script that converted is not named on standard
// output.
void RecordEnd(ScriptRecorder* recorder, const ScriptNames& names,
               const ScriptEnd& end, bool check);

#endif  // QUELT_REPORT_EVENTS_H_
