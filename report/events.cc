/*
 * Fills one script's record in three calls, in this order: StartRecording sets the recorder up,
 * RecorderReport gives the run its callbacks, and RecordEnd makes the texts to print from what
 * they collected.
 */
#include "report/events.h"

void StartRecording(ScriptRecorder* recorder, const ScriptNames& names,
                    bool colour, bool logging, bool quiet) {
  recorder->malformed.path = names.in;
  recorder->malformed.colour = colour;
  recorder->malformed.quiet = quiet;
  // This points into the recorder itself, as does the report made from it, so the recorder must
  // stay where it is until the end is recorded.
  if (logging)
    recorder->malformed.records = &recorder->record.records;
}

FaultReport RecorderReport(ScriptRecorder* recorder) {
  return FaultReport{CollectMalformed, &recorder->malformed, CollectWarning};
}

void RecordEnd(ScriptRecorder* recorder, const ScriptNames& names,
               const ScriptEnd& end, bool check) {
  ScriptRecord& record = recorder->record;
  record.end = end;
  const std::string described = FinishDescriptions(recorder->malformed);
  record.said = DescribeStop(end, names.in, names.out, names.samePath, described);
  // One fault, and no count of the lines that would only say it again.
  if (end.stop == ScriptStop::kMalformedPiece && recorder->malformed.notOldStyle)
    record.said.err = described;
  // For a malformed stop the same descriptions are already in said.err; keeping them here too
  // would print them twice.
  if (end.stop != ScriptStop::kMalformedPiece)
    record.warned = described;
  record.warnings = recorder->malformed.warned;
  if (!Failed(end) && check)
    record.said.out.clear();
}
