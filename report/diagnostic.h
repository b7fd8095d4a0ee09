// What quelt tells people on standard error: where a script is malformed
// and why, in the form editors jump to (path:line:column: error: reason,
// then the line and a caret under the fault), and why a file could not be
// used.  Each function answers the text; the caller prints it.

#ifndef QUELT_REPORT_DIAGNOSTIC_H_
#define QUELT_REPORT_DIAGNOSTIC_H_

#include <cstdint>
#include <string>
#include <vector>

#include "files/errors.h"
#include "report/outcome.h"
#include "run/run.h"
// ShowPath and EscapeText: what these messages show of a path or a script
// goes through them, and so does what their callers print beside them.
#include "translate/text.h"

// At most this many malformed pieces are described, and this many warnings
// of a script; the rest are counted.
const int64_t kMaxShownMalformedPieces = 20;
const int64_t kMaxShownWarnings = 20;
// A script's warnings kept for a SARIF log, which holds no more results.
const size_t kMaxRecordedWarnings = 5000;


// The three lines that describe one malformed piece of `path` (as the
// system spells it: it is escaped here, as in the functions below), or
// with `warning` one piece warned of.
std::string DescribeMalformed(const std::string& path,
                              const MalformedPiece& piece, bool colour,
                              bool warning = false);

// What follows the descriptions: how many were not shown, how many there
// were, and whether quelt stopped looking (`end.readOn`: the rest of the
// input was read after the first one).
std::string SummarizeMalformed(const std::string& path, const ScriptEnd& end);

// Why a piece is malformed, with a suggestion where one is near; or with
// `warning`, what the old rules changed.  A warning that is a fault says
// --strict made it one; a fault in a piece that is not the first of its
// line says how the line is read.
std::string Reason(const MalformedPiece& piece, bool warning = false);
// The fault or the warning alone.
std::string FaultReason(const MalformedPiece& piece);

// What a report of the run that is not for people (SARIF) keeps of a
// malformed piece: where it is, in UTF-16 code units from 1, and why.
struct MalformedRecord {
  int64_t line;
  int64_t startColumn;
  int64_t endColumn;  // after the fault
  Fault fault;
  bool warning;     // a warning, not a fault
  bool inLongLine;  // a fault in a piece that is not the first of its line
  std::string message;
  // The piece's text without its line end (HashText), for a fingerprint
  // that follows the line when lines above it come and go.
  uint64_t lineHash;
};
MalformedRecord RecordOf(const MalformedPiece& piece, bool warning = false);

// What standard error says of a script's malformed pieces, collected as the
// run finds them (a MalformedFunction), to be printed once the output is
// closed, so that no message can cost the output its bytes.
struct MalformedDescriptions {
  std::string path;
  bool colour = false;
  int64_t described = 0;
  std::string text;
  size_t afterFirst = 0;
  bool firstLooksNewStyle = false;
  // The first fault says the file is not old style (UTF-16, or the new
  // style): nothing else of it is told.
  bool notOldStyle = false;
  bool quiet = false;  // -q: the notes are left out
  std::vector<MalformedRecord>* records = nullptr;  // every piece, if set
  int64_t warned = 0;  // warnings, those not shown included
  int64_t warningsShown = 0;
  // The line last told of, and where what was said of it starts.
  int64_t lastLine = 0;
  size_t lastLineText = 0;
  size_t lastLineRecord = 0;
};
void CollectMalformed(void* context, const MalformedPiece& piece);
// The same for a warning (a MalformedFunction too).
void CollectWarning(void* context, const MalformedPiece& piece);

// The descriptions, with a note after the first when its diagnosis found
// that the script looks converted already (but with -q), and the count of
// the warnings not shown.
std::string FinishDescriptions(const MalformedDescriptions& descriptions);

// "quelt: <path>: <the system's reason>".
std::string DescribeSystemError(const std::string& path, int error);
// "quelt: <the system's reason>", for a failure no file is the cause of.
std::string DescribeRunError(int error);

// A replacement put back after a renamer that is not quelt moved names:
// "quelt: f/a.txt: changed during the run; its original is kept as
// f/.quelt-…".
std::string DescribeKeptOriginal(const std::string& path, const std::string& kept);
// A temporary that an earlier run of quelt left where the run writes.
std::string DescribeEarlierTemporary(const std::string& path);
// A script in the new style kept with its own line ends, `crlf` or LF,
// which are not those of --eol `eol`: "quelt: note: in/a.txt: already in
// the new style, with CR LF line ends; left as it is (--eol lf)", or
// "copied as it is" where it is copied.
std::string DescribeKeptLineEnds(const std::string& path, bool crlf, bool copied,
                                 const char* eol);
// --check -o: a destination that is its conversion but for its line ends,
// every one `crlf` or LF: "quelt: new/a.txt: differs only in line ends (CR
// LF); --eol crlf would make it current".
std::string DescribeOnlyLineEnds(const std::string& path, bool crlf);
// Folders could not be locked for the exchanges (`error`): runs at once
// may undo each other's.
std::string DescribeNoFolderLock(int error);

// Why an output that opened was not written.  `samePath`: the two paths
// are spelled alike.
std::string DescribeRefusal(const std::string& output, const std::string& input,
                            OutputRefusal refusal, bool samePath);

#endif  // QUELT_REPORT_DIAGNOSTIC_H_
