/*
 * Hands each event of a run to the printers in the order they stand in `all`, and turns it into
 * text for the two standard streams, a diff or entries of the SARIF log. That order decides how
 * lines of different printers follow one another for the same event. Script and the other events
 * come first and Finished last, since the old converter's printer decides on the usage text at the
 * end from what it noted at each script. The counts in the closing lines come from the caller's
 * Totals, not from the printers.
 */
#include "report/printers.h"

#include <cerrno>

void Printers::Refused(const std::string& line) {
  for (Printer* printer : all)
    printer->Refused(line);
}

void Printers::Walked(const std::string& path, int error, bool skipped) {
  for (Printer* printer : all)
    printer->Walked(path, error, skipped);
}

void Printers::Unmatched(const std::string& option, const std::string& pattern,
                         const std::string& below, const std::string& nearest) {
  for (Printer* printer : all)
    printer->Unmatched(option, pattern, below, nearest);
}

void Printers::Awaiting(size_t index, size_t total, const std::string& in,
                        const AwaitedBytes& bytes) {
  for (Printer* printer : all)
    printer->Awaiting(index, total, in, bytes);
}

void Printers::Script(const ScriptNames& names, const ScriptRecord& record) {
  for (Printer* printer : all)
    printer->Script(names, record);
}

void Printers::NotDone(const ScriptNames& names) {
  for (Printer* printer : all)
    printer->NotDone(names);
}

void Printers::Orphan(const std::string& path, const std::string* bytes) {
  for (Printer* printer : all)
    printer->Orphan(path, bytes);
}

void Printers::Pruned(const std::string& path, PruneEnd end, int error,
                      const std::string& aside) {
  for (Printer* printer : all)
    printer->Pruned(path, end, error, aside);
}

void Printers::Finished(const Totals& totals, int lostOutput) {
  for (Printer* printer : all)
    printer->Finished(totals, lostOutput);
}

void OldConverterPrinter::Script(const ScriptNames&, const ScriptRecord& record) {
  // Lets Finished tell a run that reached a script, where usage_ decides, from a command line
  // refused before the first one.
  anyScript_ = true;
  // Short of memory, nothing but that is said.
  if (pair_ && Failed(record.end) && !record.end.outOfMemory)
    usage_ = true;
  // Being quiet drops the lines of successes only. A record with no text for standard output, such
  // as that of a script not done, prints nothing in either case.
  if (record.said.out.empty() || (quiet_ && !Failed(record.end)))
    return;
  // The old converter's failure texts, written and let go; a conversion's
  // line is what a caller waits for.
  if (toStandardError_)
    screen_->Err(record.said.out);
  else
    screen_->Out(record.said.out, !(pair_ && Failed(record.end)));
}

void OldConverterPrinter::Orphan(const std::string& path, const std::string*) {
  if (toStandardError_)
    screen_->Err(OrphanMessage(path));
  else
    screen_->Out(OrphanMessage(path), true);
}

// A script that ran short of memory sets anyScript_ but not usage_, so neither condition holds and
// no usage text follows it. The write is unchecked: losing the usage text does not itself fail the
// run.
void OldConverterPrinter::Finished(const Totals& totals, int) {
  // Also after a command line that named no two files.
  if (usage_ || (pair_ && !anyScript_ && totals.failed > 0))
    screen_->Out(kUsage, false);
}

void DiagnosticPrinter::Refused(const std::string& line) {
  screen_->Err(line);
}

void DiagnosticPrinter::Walked(const std::string& path, int error, bool skipped) {
  if (skipped)
    screen_->Err("quelt: warning: " + ShowPath(path) + ": not a regular file; skipped\n");
  else
    screen_->Err(DescribeSystemError(path, error));
}

void DiagnosticPrinter::Unmatched(const std::string& option,
                                  const std::string& pattern,
                                  const std::string& below,
                                  const std::string& nearest) {
  // The line is put together whole and written by one Err call. The two hints are independent;
  // when both are there, the one about the folder comes first.
  std::string line =
      "quelt: warning: " + option + " " + ShowPath(pattern) + " matched nothing";
  if (!below.empty())
    line += "; patterns with a / are matched below the folder named, as " +
            ShowPath(below);
  if (!nearest.empty())
    line += "; did you mean " + ShowPath(nearest) + "?";
  screen_->Err(line + "\n");
}

void DiagnosticPrinter::Script(const ScriptNames& names, const ScriptRecord& record) {
  // Comes before anything that builds a string: the text is a literal, and ErrWithoutMemory is the
  // one call that needs no memory to say it.
  if (record.end.outOfMemory) {
    screen_->ErrWithoutMemory("quelt: Cannot allocate memory\n");
    return;
  }
  // Warnings go before the reasons, both in a single write.
  if (!record.warned.empty() || !record.said.err.empty())
    screen_->Err(record.warned + record.said.err);
  // A null hint_ turns off both notes below, the one about folders as well.
  if (hint_ == nullptr)
    return;
  // The size test keeps a lone dash from being taken for an option, and makes sure that there is a
  // first character to look at.
  if (record.end.stop == ScriptStop::kInputNotOpened && names.in.size() > 1 &&
      names.in[0] == '-') {
    // Most likely an option, or one misspelt, which the two-argument form
    // takes for a file name.
    const std::string nearest = hint_(names.in);
    // An empty answer from hint_ means no near option, and the note then points to --help.
    screen_->Err("quelt: note: " + ShowPath(names.in) + " is not an option; " +
                 (nearest.empty() ? "see quelt --help"
                                  : "did you mean " + nearest + "?") +
                 "\n");
  }
  // InputNotOpened turns EISDIR into kReadFailed, so a folder gets this note whether opening it or
  // reading it failed.
  if (record.end.stop == ScriptStop::kReadFailed && record.end.error == EISDIR)
    screen_->Err("quelt: note: " + ShowPath(names.in) +
                 " is a folder; to convert a folder: quelt -o DIR " +
                 ShowPath(names.in) + "\n");
}

namespace {

// Only 1 goes without the "s": 0 gives "0 scripts", 1 "1 script".
std::string Plural(size_t count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

}  // namespace

// Builds the list of parts first, adding up the scripts on the way, because their number stands in
// front of the list. With 2 converted and 1 failed, `all` is 3 and `said` is ": 2 converted, 1
// failed".
std::string Summary(const Totals& totals, bool check, const char* prefix) {
  struct Part {
    size_t count;
    const char* word;
  };
  // Both tables must keep five rows, the bound of the loop below. This one has no row for
  // notCurrent and missing, so such scripts would not be in its sum.
  const Part written[] = {{totals.converted, "converted"},
                          {totals.upToDate, "up to date"},
                          {totals.newStyle, "already in the new style"},
                          {totals.failed, "failed"},
                          {totals.notDone, "not done"}};
  // A check does not tell the three good outcomes apart: 1 converted and 1 up to date make "2
  // fine".
  const Part checked[] = {{totals.converted + totals.upToDate + totals.newStyle, "fine"},
                          {totals.notCurrent, "not current"},
                          {totals.missing, "missing"},
                          {totals.failed, "failed"},
                          {totals.notDone, "not done"}};
  const Part* parts = check ? checked : written;
  size_t all = 0;
  std::string said;
  for (size_t i = 0; i < 5; ++i) {
    all += parts[i].count;
    if (parts[i].count == 0)
      continue;
    // The first part that is not 0 follows a colon, later ones a comma. If every count is 0 there
    // is no colon, and the line is "quelt: 0 scripts".
    said += said.empty() ? ": " : ", ";
    said += std::to_string(parts[i].count) + " " + parts[i].word;
  }
  // Files, not scripts: beside the scripts' count.
  if (totals.orphans > 0)
    said += (said.empty() ? ": " : ", ") + Plural(totals.orphans, "orphan");
  // An orphan or a pruned file may be the first thing named, so the choice between colon and comma
  // is made again here.
  if (totals.pruned > 0)
    said += (said.empty() ? ": " : ", ") + std::to_string(totals.pruned) + " pruned";
  // Warnings follow a semicolon, whatever stands before them, as they are no part of the list.
  if (totals.warnings > 0)
    said += "; " + Plural(static_cast<size_t>(totals.warnings), "warning");
  return std::string("quelt: ") + prefix + Plural(all, "script") +
         (check ? " checked" : "") + said + "\n";
}

void DiagnosticPrinter::Pruned(const std::string& path, PruneEnd end, int error,
                               const std::string& aside) {
  // Of the other arguments, `error` is read only for kFailed and `aside` only for kLeftAside.
  const std::string shown = ShowPath(path);
  switch (end) {
    case PruneEnd::kRemoved:
      screen_->Err("quelt: removed " + shown + ": no script\n");
      break;
    case PruneEnd::kFolderRemoved:
      screen_->Err("quelt: removed " + shown + ": left empty by the pruning\n");
      break;
    case PruneEnd::kNotOrphan:
      screen_->Err("quelt: warning: " + shown +
                   ": changed since it was found; not pruned\n");
      break;
    case PruneEnd::kPutBack:
      screen_->Err("quelt: " + shown +
                   ": another file took its place while it was pruned; put "
                   "back, not removed\n");
      break;
    case PruneEnd::kLeftAside:
      screen_->Err("quelt: " + shown +
                   ": another file took its place while it was pruned; left "
                   "as " + ShowPath(aside) + ", not removed\n");
      break;
    case PruneEnd::kFailed:
      screen_->Err("quelt: " + shown + ": not pruned: " + ReasonOf(error) + "\n");
      break;
  }
}

// The failure of standard output is said first, then the swap note, the summary and the note on
// mending.
void DiagnosticPrinter::Finished(const Totals& totals, int lostOutput) {
  if (lostOutput != 0)
    screen_->Err(DescribeSystemError("standard output", lostOutput));
  // The scripts that are not counted as in the new style. Orphans, pruned files and warnings are
  // left out, as they are not scripts.
  const size_t others = totals.converted + totals.upToDate + totals.notCurrent +
                        totals.missing + totals.failed + totals.notDone;
  // Needs at least one script, all of them in the new style: 3 such and 1 converted give no note.
  if (swapNote_ && totals.newStyle > 0 && others == 0)
    screen_->Err(
        "quelt: note: every script is already in the new style; were -o and "
        "the folder swapped?\n");
  if (summary_)
    screen_->Err(Summary(totals, check_, ""));
  // mending_ stays empty unless NoteMending was called. With 2 scripts not current and 1 orphan,
  // the command named is the pruning one.
  if (!mending_.empty() && totals.notCurrent + totals.missing + totals.orphans > 0)
    screen_->Err("quelt: note: " + (totals.orphans > 0 ? pruning_ : mending_) +
                 " makes " + ShowPath(mendedFolder_) + " current\n");
}

namespace {

// Fits Screen to the callback the diff writer takes; the pointer must have been a Screen* when it
// was handed over. OutBytes returns nothing, so this answers true, and a failed write is left for
// the screen to keep until FinishOutput.
bool WriteOut(void* screen, const char* data, size_t size) {
  static_cast<Screen*>(screen)->OutBytes(data, size);
  return true;
}

}  // namespace

// A record without a diff prints nothing. WriteOut does not fail, so a false from Write has
// another cause, and EIO stands for it.
void DiffPrinter::Script(const ScriptNames& names, const ScriptRecord& record) {
  if (record.diff != nullptr && !record.diff->Write(DiffWrite{WriteOut, screen_}))
    screen_->Err(DescribeSystemError(names.out, EIO));
}

void DiffPrinter::Orphan(const std::string& path, const std::string* bytes) {
  std::string relative;
  // An orphan without its bytes, or one that PathBelow does not place below the current folder,
  // gets no diff.
  if (bytes == nullptr || !PathBelow(path, CurrentFolderShown(), &relative))
    return;
  DiffNames names;
  names.path = relative;
  names.newMissing = true;
  names.colour = colour_;
  const DiffSide old = MemorySide(bytes);
  // MemorySide takes a pointer, so the empty string is a named local that lives until the diff is
  // written.
  const std::string nothing;
  DiffSide none = MemorySide(&nothing);
  none.size = -1;
  DiffPlan plan;
  // WriteDiff runs only if PlanDiff succeeded, since it needs the plan filled in. Either failure
  // gives the same message.
  if (!PlanDiff(old, none, names, &plan) ||
      !WriteDiff(old, none, names, plan, DiffWrite{WriteOut, screen_}))
    screen_->Err(DescribeSystemError(path, EIO));
}

namespace {

// Standard input has no path, so it is described in words, unless the log is to use the name given
// for it.
SarifArtifact InOf(const ScriptNames& names, bool logNamesInput) {
  if (names.standardInput && !logNamesInput)
    return SarifArtifact{std::string(), "standard input"};
  return SarifArtifact{names.in, nullptr};
}

SarifArtifact OutOf(const ScriptNames& names) {
  if (names.standardOutput)
    return SarifArtifact{std::string(), "standard output"};
  return SarifArtifact{names.out, nullptr};
}

}  // namespace

void SarifPrinter::Refused(const std::string& line) {
  AddSarifNotification(log_, line, SarifArtifact());
}

void SarifPrinter::Walked(const std::string& path, int error, bool skipped) {
  // A skipped entry is no fault and stays out of the log; DiagnosticPrinter warns of it on
  // standard error.
  if (!skipped)
    AddSarifNotification(log_, DescribeSystemError(path, error),
                         SarifArtifact{path, nullptr});
}

void SarifPrinter::Script(const ScriptNames& names, const ScriptRecord& record) {
  if (record.end.outOfMemory)
    return;
  const SarifArtifact in = InOf(names, namedInput_);
  // Done for every end but that of short memory: a script that converted can still have warnings.
  AddSarifResults(log_, in, record.records, record.warnings);
  // A destination that differs is reported at the output file. A missing one is reported at the
  // input, as there is no output file to point to.
  if (record.end.stop == ScriptStop::kOutputNotCurrent)
    AddSarifDestinationResult(log_, DestinationFault::kNotCurrent, OutOf(names),
                              names.out, record.said.out);
  else if (record.end.stop == ScriptStop::kOutputMissing)
    AddSarifDestinationResult(log_, DestinationFault::kMissing, in, names.out,
                              record.said.out);
  // FileFailed leaves out malformed pieces and the two answers of a check, so these get no
  // notification beside their results. ConcernsOutput picks the place: kWriteFailed points to the
  // output, kReadFailed to the input.
  if (FileFailed(record.end))
    AddSarifNotification(log_, record.said.err,
                         ConcernsOutput(record.end.stop) ? OutOf(names) : in);
}

void SarifPrinter::Orphan(const std::string& path, const std::string*) {
  // An orphan has no ScriptRecord, so its text is built here, the same one OldConverterPrinter
  // writes.
  AddSarifDestinationResult(log_, DestinationFault::kOrphan,
                            SarifArtifact{path, nullptr}, path, OrphanMessage(path));
}
