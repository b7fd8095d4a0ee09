// The forms of what quelt says, each a printer of the same events: the old
// converter's texts on standard output, the diagnostics and the summary on
// standard error, the SARIF log; the progress line is the console's
// (cli/console.h).  The two-argument form and a suite differ in which
// printers they have and how each is set, not in code that calls them.
// Every call comes from one thread, a script's in its turn.

#ifndef QUELT_REPORT_PRINTERS_H_
#define QUELT_REPORT_PRINTERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/orphans.h"
#include "report/events.h"
#include "report/outcome.h"
#include "report/sarif.h"

// Where printers write: the two standard streams, behind the console,
// which clears its progress line before any other write.
class Screen {
 public:
  // `checked`: a failure to write or flush standard output fails the run.
  virtual void Out(const std::string& text, bool checked) = 0;
  virtual void Err(const std::string& text) = 0;
  // Bytes on standard output as they are, NUL and CR included (--diff);
  // a failure fails the run.
  virtual void OutBytes(const char* data, size_t size) {
    Out(std::string(data, size), true);
  }
  // A text that needs no memory to be said: short of memory.
  virtual void ErrWithoutMemory(const char* text) = 0;
  // From a thread that is not the run's (an interrupt's), while the run's
  // own write nothing: `out` on standard output, then `line` on standard
  // error.
  virtual void SayFromAnotherThread(const std::string& out,
                                    const std::string& line) = 0;
  // Standard output flushed at the end of the run; answers the first
  // failure to write it that was checked, or 0.
  virtual int FinishOutput() = 0;

 protected:
  ~Screen() = default;
};

// "quelt: 3 scripts: 2 converted, 1 failed", with "checked" for --check
// ("2 fine, 1 missing"), a count of 0 left out; `prefix` before it (an
// interrupt's).
std::string Summary(const Totals& totals, bool check, const char* prefix);

// The bytes of an awaited script and of the run's scripts that are regular
// files: read so far, and in all, as the walk found their sizes; -1 for
// the size of a script that is no regular file.
struct AwaitedBytes {
  int64_t read;
  int64_t size;
  int64_t runRead;
  int64_t runSize;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // A command line that cannot run: `line` is what standard error says.
  virtual void Refused(const std::string& line) { (void)line; }
  // What the walk could not take: a fault (`error`), or with `skipped` an
  // entry that is not a regular file.
  virtual void Walked(const std::string& path, int error, bool skipped) {
    (void)path, (void)error, (void)skipped;
  }
  // An --include or --exclude `pattern` (`option`) that matched nothing in
  // the walk; `below`, if not empty, what it matches as below the folder
  // that its first component names; `nearest`, if not empty, the name or
  // path the walk met that it was likely meant to be.
  virtual void Unmatched(const std::string& option, const std::string& pattern,
                         const std::string& below, const std::string& nearest) {
    (void)option, (void)pattern, (void)below, (void)nearest;
  }
  // Script `index` of `total` is awaited: its conversion may take a while.
  virtual void Awaiting(size_t index, size_t total, const std::string& in,
                        const AwaitedBytes& bytes) {
    (void)index, (void)total, (void)in, (void)bytes;
  }
  virtual void Script(const ScriptNames& names, const ScriptRecord& record) {
    (void)names, (void)record;
  }
  // A script the run did not get to: --fail-fast stopped it first.
  virtual void NotDone(const ScriptNames& names) { (void)names; }
  // --orphans: the file `path` below the output folder is quelt's, and no
  // script of the run maps to it.
  // `bytes`, with --diff, what it holds, read from what was judged.
  virtual void Orphan(const std::string& path, const std::string* bytes) {
    (void)path, (void)bytes;
  }
  // --prune: what became of the orphan, or the folder, `path`; `aside`
  // the name it was left under (PruneEnd::kLeftAside).
  virtual void Pruned(const std::string& path, PruneEnd end, int error,
                      const std::string& aside) {
    (void)path, (void)end, (void)error, (void)aside;
  }
  // The end of the run: its totals, and why standard output failed, or 0.
  virtual void Finished(const Totals& totals, int lostOutput) {
    (void)totals, (void)lostOutput;
  }
};

// The printers of a run, each told every event in turn.
struct Printers {
  std::vector<Printer*> all;

  void Refused(const std::string& line);
  void Walked(const std::string& path, int error, bool skipped);
  void Unmatched(const std::string& option, const std::string& pattern,
                 const std::string& below, const std::string& nearest);
  void Awaiting(size_t index, size_t total, const std::string& in,
                const AwaitedBytes& bytes);
  void Script(const ScriptNames& names, const ScriptRecord& record);
  void NotDone(const ScriptNames& names);
  void Orphan(const std::string& path, const std::string* bytes);
  void Pruned(const std::string& path, PruneEnd end, int error,
              const std::string& aside);
  void Finished(const Totals& totals, int lostOutput);
};

// The old converter's texts on standard output.  `pair`: the two-argument
// form, which writes its texts as the old converter did, unchecked but for
// the success, and the usage text after a failure.  `quiet`: only what
// failed is named.  `toStandardError`: the pipe form, whose standard
// output is the script.
class OldConverterPrinter : public Printer {
 public:
  OldConverterPrinter(Screen* screen, bool pair, bool quiet,
                      bool toStandardError = false)
      : screen_(screen), pair_(pair), quiet_(quiet),
        toStandardError_(toStandardError) {}
  void Script(const ScriptNames& names, const ScriptRecord& record) override;
  void Orphan(const std::string& path, const std::string* bytes) override;
  void Finished(const Totals& totals, int lostOutput) override;

 private:
  Screen* screen_;
  bool pair_;
  bool quiet_;
  bool toStandardError_;
  bool usage_ = false;  // after a script that failed
  bool anyScript_ = false;
};

// Standard error: each script's reasons, the walk's faults and warnings,
// and with `summary` the count at the end.  `swapNote`: a run into a
// folder whose every script is in the new style already notes that the
// folders may be swapped.  `hint`, set in the two-argument
// form but with -q, names the option nearest to an input that could not be
// opened and reads as one, and adds the two-argument form's notes (an
// input that is a folder).
class DiagnosticPrinter : public Printer {
 public:
  typedef std::string (*HintFunction)(const std::string& word);
  DiagnosticPrinter(Screen* screen, bool summary, bool check, HintFunction hint,
                    bool swapNote = false)
      : screen_(screen), summary_(summary), check_(check), hint_(hint),
        swapNote_(swapNote) {}
  // --check -o: after the summary of a folder that is not current, a note
  // that `command` (as typed at a shell) makes `folder` current, or
  // `pruning`, when there are orphans.
  void NoteMending(const std::string& command, const std::string& pruning,
                   const std::string& folder) {
    mending_ = command;
    pruning_ = pruning;
    mendedFolder_ = folder;
  }
  void Refused(const std::string& line) override;
  void Walked(const std::string& path, int error, bool skipped) override;
  void Unmatched(const std::string& option, const std::string& pattern,
                 const std::string& below, const std::string& nearest) override;
  void Script(const ScriptNames& names, const ScriptRecord& record) override;
  void Pruned(const std::string& path, PruneEnd end, int error,
              const std::string& aside) override;
  void Finished(const Totals& totals, int lostOutput) override;

 private:
  Screen* screen_;
  bool summary_;
  bool check_;
  HintFunction hint_;
  bool swapNote_;
  std::string mending_;
  std::string pruning_;
  std::string mendedFolder_;
};

// --diff: each script's diff on standard output, in its turn.
class DiffPrinter : public Printer {
 public:
  DiffPrinter(Screen* screen, bool colour) : screen_(screen), colour_(colour) {}
  void Script(const ScriptNames& names, const ScriptRecord& record) override;
  // An orphan's removal.
  void Orphan(const std::string& path, const std::string* bytes) override;

 private:
  Screen* screen_;
  bool colour_;
};

// The SARIF log: each malformed line a result, each failure to use a file
// and a command line that cannot run a notification.
class SarifPrinter : public Printer {
 public:
  // `namedInput`: --stdin-filename named standard input, which is then
  // where its results are, as for any file.
  SarifPrinter(SarifLog* log, bool namedInput) : log_(log), namedInput_(namedInput) {}
  void Refused(const std::string& line) override;
  void Walked(const std::string& path, int error, bool skipped) override;
  void Script(const ScriptNames& names, const ScriptRecord& record) override;
  void Orphan(const std::string& path, const std::string* bytes) override;

 private:
  SarifLog* log_;
  bool namedInput_;
};

#endif  // QUELT_REPORT_PRINTERS_H_
