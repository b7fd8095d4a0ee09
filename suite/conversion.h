// The conversion of one script: the one road of every script, taken once
// for each script of the plan (the two-argument form's plan has one).
// It opens what the script reads and where it writes (from the folders the
// plan found, by descriptor where the platform allows), converts, writes,
// and puts the output in place whole (files/destination.h) or, for the old
// converter's destination, closes it; what happens is recorded for the
// printers (report/events.h).  It prints nothing.

#ifndef QUELT_SUITE_CONVERSION_H_
#define QUELT_SUITE_CONVERSION_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/destination.h"
#include "files/open_script.h"
#include "files/script_files.h"
#include "files/walk.h"
#include "report/events.h"
#include "run/run.h"
#include "suite/script_diff.h"
#include "suite/settings.h"

// With --fail-fast, outputs are put in place in input order: `wait` waits
// for the turn of script `index` and answers false when an earlier one
// failed; `pass` passes the turn on.
struct PublishingTurns {
  bool (*wait)(void* context, size_t index);
  void (*pass)(void* context, size_t index, bool failed);
  void* context;
};

// What is the same for every script of a run.
struct Conversion {
  Output output = Output::kPath;
  const OutputRoot* root = nullptr;  // kFolder, kCompare
  // kFolder: the run's inputs, never written over.
  const std::vector<FileIdentity>* inputs = nullptr;
  bool colour = false;   // the descriptions are for a terminal that shows it
  bool logging = false;  // every malformed line is kept for a SARIF log
  bool quiet = false;    // -q: no notes
  bool standardInputClosed = false;  // "-" cannot be read
  // The script is opened by its path as given, not from the folders the
  // plan found: the old converter's one script.
  bool opensByPath = false;
  // A script already in the new style is left as it is, or copied.
  bool keepNewStyle = false;
  // Each line written ends with CR LF, not LF (--eol).
  bool crlf = kNativeCrLf;
  // --eol's value as given, or null: a script kept in the new style with
  // the other line end is noted.
  const char* eolGiven = nullptr;
  // What fails a script beside its malformed lines (--strict).
  Warnings refused = 0;
  const PublishingTurns* turns = nullptr;  // --fail-fast
  // What is read of the scripts that are regular files is added here as it
  // is read, for the progress line; null for no count.
  std::atomic<int64_t>* runRead = nullptr;
  // In place: how many replacements a thread keeps waiting, written and
  // being written back, before it flushes the oldest, with its batch where
  // they are flushed together, and puts it in place: one flush then no
  // longer waits for a write-back it started itself.  0: each is put in
  // place at once.
  size_t waitingDepth = 0;
  // In place: how those that wait are made durable, together where the
  // system and the file system allow; without `together`, each is flushed
  // as it is put in place.
  FlushCalls flush;
  // How each script is cut and converted, worked out once for the run:
  // the cores quelt may use are asked once, not once a script.  The fast
  // shape is for a script whose output is not wanted or is a fast sink.
  RunShape shape = DefaultRunShape();
  RunShape fastShape = FastSinkRunShape();
  // --diff (kNothing, kCompare): what would be written is diffed against
  // what is there, named relative to this folder; null: no diff.  The
  // diffs held in memory take from `diffBudget`.
  const std::string* diffFolder = nullptr;
  bool diffColour = false;
  std::atomic<int64_t>* diffBudget = nullptr;
};

// One script of the plan: where it is read and where it goes.
struct ScriptJob {
  size_t index;
  const Script* script;
  // Where it goes, as the plan chose it: below the root (kFolder,
  // kCompare), or the output file (kPath).
  const PathString* destination;
  // What is read of it is added here as it is read; null for no count.
  std::atomic<int64_t>* read;
};

// A replacement that waits and whose batch was not flushed yet.
const int kNotFlushed = -1;

// A replacement written whole, whose write-back has started, waiting to
// be flushed and put in place.
struct Waiting {
  size_t index;
  ScriptNames names;
  Destination destination;
  // What its lines warned of.
  std::string warned;
  std::vector<MalformedRecord> records;
  int64_t warnings;
  // What was written of it, and once its batch was flushed, 0 or why its
  // flush failed.
  int64_t size = 0;
  int flushed = kNotFlushed;
};

// What a thread keeps from one script to the next: the run's memory (null
// when it could not be had), the folder of its last script, and in place
// the replacements that wait.
struct ConversionThread {
  RunMemory* run = nullptr;
  FolderCache cache;
  std::vector<Waiting> waiting;

  ConversionThread() : run(NewRunMemory()) {}
  ~ConversionThread() {
    for (Waiting& left : waiting)
      AbandonDestination(&left.destination);
    CloseFolderCache(&cache);
    DeleteRunMemory(run);
  }
  ConversionThread(const ConversionThread&) = delete;
  ConversionThread& operator=(const ConversionThread&) = delete;
};

// Converts one script; whatever stops it, its input is closed and a
// destination that is not whole is left as it was.  Short of memory
// anywhere, the record says only that.
ScriptRecord ConvertOneScript(const Conversion& conversion, const ScriptJob& job,
                              const ScriptNames& names, ConversionThread* thread);

// Flushes the oldest replacement that waits and puts it in place; answers
// its record, and in `*index` its script.
ScriptRecord FinishOldestWaiting(const Conversion& conversion,
                                 ConversionThread* thread, size_t* index);

#endif  // QUELT_SUITE_CONVERSION_H_
