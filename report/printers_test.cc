/*
 * Feeds script ends and run events to the old converter's printer and the diagnostic one, and
 * compares everything they write with an expected transcript. Both streams go into one string, so
 * a change in the order of lines fails a test as surely as a change of wording. A second table
 * sends ends through OutcomeOf, FileFailed, AddToTotals and StatusOf, with no printer involved.
 */
#include "report/printers.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "report/events.h"
#include "report/outcome.h"
#include "suite/exit_status.h"

namespace {

// The two streams as one transcript: "out: " for a write whose failure
// fails the run, "out~ " for one let go, "err: " for standard error.
class Transcript : public Screen {
 public:
  // The prefix shows the `checked` flag, which the text alone would not: a failure text is "out~ "
  // in the two-argument form and "out: " in a suite.
  void Out(const std::string& text, bool checked) override {
    said += (checked ? "out: " : "out~ ") + text;
  }
  // One prefix for each call, not for each line, and no LF is added. Splitting a message over two
  // calls would therefore change the transcript.
  void Err(const std::string& text) override { said += "err: " + text; }
  // Has its own prefix, so that a message sent through Err by mistake would not match.
  void ErrWithoutMemory(const char* text) override { said += std::string("err! ") + text; }
  // Pure in Screen, so it needs a body; the printers under test do not call it.
  void SayFromAnotherThread(const std::string&, const std::string&) override {}
  // The tests hand Finished its lostOutput argument themselves, so this answer is not used.
  int FinishOutput() override { return 0; }

  std::string said;
};

// A fixed answer keeps the expected note independent of how the nearest option is really found.
std::string NearestOfAnything(const std::string&) {
  return "--check";
}

// What the printers of a form are set to.
struct Form {
  bool pair;      // the two-argument form's texts
  // Given both to the old converter's printer and to the recorder.
  bool quiet;
  bool pipe;      // standard output is the script
  bool summary;   // a suite's count at the end
  // Given both to DiagnosticPrinter, for the wording of the summary, and to RecordEnd, for what
  // the record says.
  bool check;
  // False passes a null hint function, which turns off both notes of DiagnosticPrinter.
  bool hint;
};
// The values follow the order of Form's fields, so a field added in the middle shifts all six
// rows. In kPair the first true is `pair` and the last is `hint`; kPairQuiet sets `quiet` and
// drops the hint.
const Form kPair = {true, false, false, false, false, true};
const Form kPairQuiet = {true, true, false, false, false, false};
const Form kPipe = {false, false, true, false, false, false};
const Form kSuite = {false, false, false, true, false, false};
const Form kSuiteQuiet = {false, true, false, true, false, false};
const Form kCheck = {false, false, false, true, true, false};

// The default suits stops without a system error, such as kOutputMissing.
ScriptEnd EndAt(ScriptStop stop, int error = 0) {
  return StoppedAt(stop, error);
}

// `stop` stays kConverted; the flag alone moves the script from converted to up to date.
ScriptEnd UpToDate() {
  ScriptEnd end;
  end.upToDate = true;
  return end;
}

// Counts as failed for Failed although `stop` is kConverted, yet OutcomeOf answers kNotDone
// because it tests the flag first.
ScriptEnd NotDone() {
  ScriptEnd end;
  end.notDone = true;
  return end;
}

// Here too `stop` is kConverted, and only the flag makes Failed true.
ScriptEnd OutOfMemory() {
  ScriptEnd end;
  end.outOfMemory = true;
  return end;
}

ScriptEnd Refused(OutputRefusal refusal) {
  ScriptEnd end = EndAt(ScriptStop::kOutputIsInput);
  end.refusal = refusal;
  return end;
}

// The wording of a system error differs between platforms, so expected texts ask strerror for it.
// The result is copied, as a later call may overwrite the buffer.
std::string Reason(int error) {
  return strerror(error);
}

// A script's end, recorded as its conversion records it, through the
// printers of a form, then the end of the run: what each says.
TEST(PrintersTest, SayEachEndAsTheFormHasIt) {
  // `in` differs between rows because the notes depend on its spelling: "--chek" reads as an
  // option, "dir" stands for a folder. `said` is the whole transcript, the end of the run
  // included.
  struct Row {
    const char* name;
    Form form;
    const char* in;
    ScriptEnd end;
    std::string said;
  };
  // Marked as unchecked, as Finished writes it. It closes the rows of the two-argument form that
  // failed, but for the one short of memory.
  const std::string usage = std::string("out~ ") + kUsage;
  const Row rows[] = {
      {"PairConverted", kPair, "a.txt", ScriptEnd(),
       "out: File a.txt successfully converted and stored in b.txt\n"},
      {"PairInputMissingThenUsage", kPair, "a.txt",
       EndAt(ScriptStop::kInputNotOpened, ENOENT),
       "out~ Unable to open input file a.txt\nerr: quelt: a.txt: " + Reason(ENOENT) +
           "\n" + usage},
      {"PairAnOptionMisspelt", kPair, "--chek",
       EndAt(ScriptStop::kInputNotOpened, ENOENT),
       "out~ Unable to open input file --chek\nerr: quelt: --chek: " + Reason(ENOENT) +
           "\nerr: quelt: note: --chek is not an option; did you mean --check?\n" +
           usage},
      {"PairAFolder", kPair, "dir", EndAt(ScriptStop::kReadFailed, EISDIR),
       "out~ Unable to read input file dir\nerr: quelt: dir: " + Reason(EISDIR) +
           "\nerr: quelt: note: dir is a folder; to convert a folder: quelt -o DIR "
           "dir\n" +
           usage},
      {"PairQuietHasNoNote", kPairQuiet, "dir", EndAt(ScriptStop::kReadFailed, EISDIR),
       "out~ Unable to read input file dir\nerr: quelt: dir: " + Reason(EISDIR) +
           "\n" + usage},
      {"PairQuietConvertedSaysNothing", kPairQuiet, "a.txt", ScriptEnd(), ""},
      {"PairOutputIsInput", kPair, "a.txt", Refused(OutputRefusal::kInput),
       "out~ Unable to open output file b.txt: it is the input file\n"
       "err: quelt: b.txt: is the input file a.txt (by another name or link)\n" +
           usage},
      {"PairShortOfMemorySaysOnlyThat", kPair, "a.txt", OutOfMemory(),
       "err! quelt: Cannot allocate memory\n"},
      {"PipeTextsGoToStandardError", kPipe, "a.txt", ScriptEnd(),
       "err: File a.txt successfully converted and stored in b.txt\n"},
      {"PipeFailureHasNoUsage", kPipe, "a.txt", EndAt(ScriptStop::kWriteFailed, ENOSPC),
       "err: Unable to write output file b.txt\nerr: quelt: b.txt: " + Reason(ENOSPC) +
           "\n"},
      {"SuiteConverted", kSuite, "a.txt", ScriptEnd(),
       "out: File a.txt successfully converted and stored in b.txt\n"
       "err: quelt: 1 script: 1 converted\n"},
      {"SuiteUpToDate", kSuite, "a.txt", UpToDate(),
       "out: File a.txt successfully converted and stored in b.txt\n"
       "err: quelt: 1 script: 1 up to date\n"},
      {"SuiteFailureIsChecked", kSuite, "a.txt",
       EndAt(ScriptStop::kOutputNotOpened, EACCES),
       "out: Unable to open output file b.txt\nerr: quelt: b.txt: " + Reason(EACCES) +
           "\nerr: quelt: 1 script: 1 failed\n"},
      {"SuiteQuietNamesOnlyFailures", kSuiteQuiet, "a.txt", ScriptEnd(),
       "err: quelt: 1 script: 1 converted\n"},
      {"SuiteNotDoneSaysNothingOfItself", kSuite, "a.txt", NotDone(),
       "err: quelt: 1 script: 1 not done\n"},
      {"CheckFineIsNotNamed", kCheck, "a.txt", ScriptEnd(),
       "err: quelt: 1 script checked: 1 fine\n"},
      {"CheckNotCurrent", kCheck, "a.txt", EndAt(ScriptStop::kOutputNotCurrent),
       "out: Output file b.txt is not up to date with a.txt\n"
       "err: quelt: 1 script checked: 1 not current\n"},
      {"CheckMissing", kCheck, "a.txt", EndAt(ScriptStop::kOutputMissing),
       "out: Output file b.txt is missing for a.txt\n"
       "err: quelt: 1 script checked: 1 missing\n"},
  };
  for (const Row& row : rows) {
    // Screen and printers are new for each row. usage_ and anyScript_ are not reset, so a printer
    // used again would carry one row's failure into the next.
    Transcript screen;
    OldConverterPrinter standardOutput(&screen, row.form.pair, row.form.quiet,
                                       row.form.pipe);
    DiagnosticPrinter diagnostics(&screen, row.form.summary, row.form.check,
                                  row.form.hint ? NearestOfAnything : nullptr);
    Printers printers;
    // Standard output's printer is told first, which is why "out" comes before "err" for a script
    // in the expected texts.
    printers.all.push_back(&standardOutput);
    printers.all.push_back(&diagnostics);
    ScriptNames names;
    names.in = row.in;
    names.out = "b.txt";
    ScriptRecord record;
    if (row.end.notDone || row.end.outOfMemory) {
      // Nothing of these is recorded: the conversion answers them as they are.
      record.end = row.end;
    } else {
      ScriptRecorder recorder;
      // The recorder makes the texts, so these rows test its wording together with the printers'
      // choice of stream and order.
      StartRecording(&recorder, names, false, false, row.form.quiet);
      RecordEnd(&recorder, names, row.end, row.form.check);
      // Moved out because the recorder is gone at the end of this block, while the printers read
      // the record after it.
      record = std::move(recorder.record);
    }
    printers.Script(names, record);
    Totals totals;
    // One script, one count: a kOutputMissing end gives missing = 1, and the check form says "1
    // script checked: 1 missing".
    AddToTotals(&totals, OutcomeOf(record.end));
    printers.Finished(totals, 0);
    EXPECT_EQ(row.said, screen.said) << row.name;
  }
}

// A run that ends before any script: the old converter's usage after a
// refusal of the two-argument form, and standard output's failure said
// before the summary.
TEST(PrintersTest, SayTheEndOfARun) {
  {
    Transcript screen;
    OldConverterPrinter standardOutput(&screen, true, false);
    DiagnosticPrinter diagnostics(&screen, false, false, NearestOfAnything);
    Printers printers;
    printers.all.push_back(&standardOutput);
    printers.all.push_back(&diagnostics);
    // Only DiagnosticPrinter overrides Refused, so the line appears once, on standard error.
    printers.Refused("quelt: expected 2 arguments (input file, output file), got 1\n");
    Totals totals;
    // With no call of Script, this count is what makes Finished write the usage text; at 0 there
    // would be none.
    totals.failed = 1;
    printers.Finished(totals, 0);
    EXPECT_EQ("err: quelt: expected 2 arguments (input file, output file), got 1\n" +
                  std::string("out~ ") + kUsage,
              screen.said);
  }
  {
    Transcript screen;
    DiagnosticPrinter diagnostics(&screen, true, false, nullptr);
    Printers printers;
    printers.all.push_back(&diagnostics);
    // A fault with its error number, then a skipped entry, whose 0 is not looked at.
    printers.Walked("s/gone", ENOENT, false);
    printers.Walked("s/fifo.txt", 0, true);
    // The three calls cover a hint about the folder alone, a near name alone, and both in one
    // line.
    printers.Unmatched("--exclude", "x/y", "s/x/y", "");
    printers.Unmatched("--include", "chekout/", "", "checkout/");
    printers.Unmatched("--exclude", "s/ab/cdefgh", "ab/cdefgh", "a/cdefgh");
    Totals totals;
    // Set by hand, as the printers do not count events: 2 converted and 1 failed give the "3
    // scripts" of the last line.
    totals.converted = 2;
    totals.failed = 1;
    // The error number puts the line on standard output before the summary.
    printers.Finished(totals, EPIPE);
    EXPECT_EQ("err: quelt: s/gone: " + Reason(ENOENT) +
                  "\n"
                  "err: quelt: warning: s/fifo.txt: not a regular file; skipped\n"
                  "err: quelt: warning: --exclude x/y matched nothing; patterns "
                  "with a / are matched below the folder named, as s/x/y\n"
                  "err: quelt: warning: --include chekout/ matched nothing; did "
                  "you mean checkout/?\n"
                  "err: quelt: warning: --exclude s/ab/cdefgh matched nothing; "
                  "patterns with a / are matched below the folder named, as "
                  "ab/cdefgh; did you mean a/cdefgh?\n"
                  "err: quelt: standard output: " +
                  Reason(EPIPE) +
                  "\n"
                  "err: quelt: 3 scripts: 2 converted, 1 failed\n",
              screen.said);
  }
}

// How each end is counted, and the status the counts give.
TEST(OutcomeTest, CountsEachEndOnceAndDecidesTheStatus) {
  struct Row {
    const char* name;
    ScriptEnd end;
    Outcome outcome;
    // Kept apart from the outcome because the two can differ: a malformed script is kFailed, but
    // no file failed.
    bool fileFailed;
    ExitStatus status;
  };
  ScriptEnd newStyle;
  newStyle.newStyle = true;
  // Has both flags. OutcomeOf looks at upToDate before newStyle, so it is counted as up to date.
  ScriptEnd newStyleUpToDate = UpToDate();
  newStyleUpToDate.newStyle = true;
  const Row rows[] = {
      {"Converted", ScriptEnd(), Outcome::kConverted, false, ExitStatus::kSuccess},
      {"UpToDate", UpToDate(), Outcome::kUpToDate, false, ExitStatus::kSuccess},
      {"NewStyle", newStyle, Outcome::kNewStyle, false, ExitStatus::kSuccess},
      {"NewStyleLeftIsUpToDate", newStyleUpToDate, Outcome::kUpToDate, false,
       ExitStatus::kSuccess},
      {"Malformed", EndAt(ScriptStop::kMalformedPiece), Outcome::kFailed, false,
       ExitStatus::kFailure},
      {"InputNotOpened", EndAt(ScriptStop::kInputNotOpened, ENOENT), Outcome::kFailed,
       true, ExitStatus::kFailure},
      {"WriteFailed", EndAt(ScriptStop::kWriteFailed, ENOSPC), Outcome::kFailed, true,
       ExitStatus::kFailure},
      {"NotCurrent", EndAt(ScriptStop::kOutputNotCurrent), Outcome::kNotCurrent, false,
       ExitStatus::kFailure},
      {"Missing", EndAt(ScriptStop::kOutputMissing), Outcome::kMissing, false,
       ExitStatus::kFailure},
      {"OutOfMemory", OutOfMemory(), Outcome::kFailed, false, ExitStatus::kFailure},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.outcome, OutcomeOf(row.end)) << row.name;
    EXPECT_EQ(row.fileFailed, FileFailed(row.end)) << row.name;
    // Starts from zero for each row, so the status comes from that one end alone.
    Totals totals;
    AddToTotals(&totals, OutcomeOf(row.end));
    // With no lost output, the counts alone decide the status.
    EXPECT_EQ(row.status, StatusOf(totals, 0)) << row.name;
    // A failure of standard output fails the run whatever the counts are, even for the row where
    // the script converted.
    EXPECT_EQ(ExitStatus::kFailure, StatusOf(totals, EPIPE)) << row.name;
  }
  // A folder given as the input reads as one that fails to be read.
  EXPECT_EQ(ScriptStop::kReadFailed, InputNotOpened(EISDIR).stop);
  // An error other than EISDIR keeps the stop for an input that was not opened.
  EXPECT_EQ(ScriptStop::kInputNotOpened, InputNotOpened(ENOENT).stop);
}

}  // namespace
