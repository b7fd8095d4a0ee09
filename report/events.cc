#include "report/events.h"

void StartRecording(ScriptRecorder* recorder, const ScriptNames& names,
                    bool colour, bool logging, bool quiet) {
  recorder->malformed.path = names.in;
  recorder->malformed.colour = colour;
  recorder->malformed.quiet = quiet;
  if (logging)
    recorder->malformed.records = &recorder->record.records;
}

FaultReport RecorderReport(ScriptRecorder* recorder) {
  return FaultReport{CollectMalformed, &recorder->malformed};
}

void RecordEnd(ScriptRecorder* recorder, const ScriptNames& names,
               const ScriptEnd& end, bool check) {
  ScriptRecord& record = recorder->record;
  const RunStop stop = end.result.stop;
  record.stop = stop;
  record.error = end.result.systemError;
  record.failed = stop != RunStop::kEndOfInput;
  record.upToDate = end.upToDate;
  record.newStyle = end.newStyle;
  // A destination not current is what --check -o answers, not a failure
  // to use a file.
  record.fileFailure = record.failed && stop != RunStop::kMalformedPiece &&
                       stop != RunStop::kOutputMissing &&
                       stop != RunStop::kOutputNotCurrent;
  record.aboutOutput = ConcernsOutput(stop);
  const std::string described = FinishDescriptions(recorder->malformed);
  record.said = DescribeStop(end.result, end.refusal, names.in, names.out,
                             names.samePath, described);
  // One fault, and no count of the lines that would only say it again.
  if (stop == RunStop::kMalformedPiece && recorder->malformed.notOldStyle)
    record.said.err = described;
  if (!record.failed && check)
    record.said.out.clear();
}
