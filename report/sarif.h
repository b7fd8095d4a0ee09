// A SARIF 2.1.0 log of a run, for code scanning (GitHub, Azure DevOps) and
// the editors' SARIF viewers: one rule per kind of fault, one result per
// malformed line, warning and destination --check -o finds wanting (at
// most kMaxSarifResults), the failures to use a file as
// notifications of the invocation.  Streamed as the run goes into a file
// that has no name of its own, or a temporary one, in the folder of the
// log, and renamed over it at the end (files/destination.h); a path that
// is not a regular file (/dev/null, a pipe) is written directly.  The
// same run gives the same bytes: nothing in it tells the time.

#ifndef QUELT_REPORT_SARIF_H_
#define QUELT_REPORT_SARIF_H_

#include <cstdio>
#include <string>
#include <vector>

#include "files/destination.h"
#include "files/path.h"
#include "report/diagnostic.h"

// GitHub shows 5,000 results of a run and refuses a run of more than 25,000.
const size_t kMaxSarifResults = 5000;

// What the log's paths are relative to, and what its run is called.
struct SarifPlace {
  // The current folder, absolute, as shown; empty when it cannot be had.
  std::string folder;
  // --sarif-root DIR, absolute, as shown; empty for `folder`.  A log that
  // names its root (originalUriBaseIds) is no longer the same bytes
  // wherever the suite is checked out, so only a root given is named.
  std::string root;
  std::string category;  // --sarif-category: run.automationDetails.id
};

struct SarifLog {
  PathString path;
  SarifPlace place;
  Destination file;
  FILE* stream = nullptr;
  size_t results = 0;
  size_t leftOut = 0;  // malformed lines
  size_t warningsLeftOut = 0;
  size_t destinationsLeftOut = 0;
  std::vector<std::string> notifications;  // as JSON objects
  int error = 0;  // the first failure to write
};

// Opens the log; answers 0 or the system's error number.
int OpenSarifLog(const PathString& path, const SarifPlace& place, SarifLog* log);

// Where a result is: a script or destination as messages show it, or
// standard input, which has no path unless --stdin-filename gave it one.
struct SarifArtifact {
  std::string path;
  // What it is in words, for a stream without a name: "standard input".
  const char* unnamed = nullptr;
};

// The results of one script's malformed lines and warnings.  `warnings`:
// how many it warned of, those it did not keep a record of included.
// Each result's fingerprint is its rule, its path, the text of its line
// and how many lines of that text and rule came before it in the script,
// so that code scanning follows it when lines above it come and go.
void AddSarifResults(SarifLog* log, const SarifArtifact& script,
                     const std::vector<MalformedRecord>& records,
                     int64_t warnings);

// What --check -o found of a destination: not the conversion of its
// script, missing, or a file quelt wrote that no script maps to.
enum class DestinationFault { kNotCurrent, kMissing, kOrphan };
// Its result, at `at`: the destination when it is not current, the
// script when its destination is missing, the orphan itself; fingerprinted
// by the rule and the `destination`.  `text` is what standard output said
// of it.
void AddSarifDestinationResult(SarifLog* log, DestinationFault fault,
                               const SarifArtifact& at,
                               const std::string& destination,
                               const std::string& text);

// A failure that no line is the place of (a file that cannot be used, a
// command line that cannot run): `text` is what standard error said;
// `path`, where it is about, may be empty.
void AddSarifNotification(SarifLog* log, const std::string& text,
                          const SarifArtifact& at);

// Ends the log, with executionSuccessful as the exit status tells, and puts
// it in place; answers 0 or the system's error number.
int CloseSarifLog(SarifLog* log, bool successful);

// The URI of `path` in a log: relative as given, "/"-separated and
// percent-encoded, or a file:// URI when it is absolute.
std::string SarifUri(const std::string& path);

// Where `path` (as shown) is in a log of `place`: a URI relative to the
// root, with `relative` set, or the file:// URI of a path outside it.  A
// path that names a file is placed as the file's own (RealPathShown); one
// that names none, by its text.
std::string SarifUriIn(const SarifPlace& place, const std::string& path,
                       bool* relative);

// `path` made absolute against `folder` (both as shown), without "." and
// ".." components where they can be taken away.
std::string AbsoluteShown(const std::string& folder, const std::string& path);

#endif  // QUELT_REPORT_SARIF_H_
