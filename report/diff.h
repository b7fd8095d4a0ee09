// --diff: what a run would write, as a unified diff that git apply and
// patch -p1 take from the current folder.  A conversion changes nearly
// every line, so no longest common subsequence is looked for: the common
// head and tail of the two files, by whole lines, are trimmed, and what is
// between is one hunk, with up to three lines of context on each side.
// Each side is read through DiffSide, again for each pass (trim, count,
// write), so that a file of any size is diffed in bounded memory.

#ifndef QUELT_REPORT_DIFF_H_
#define QUELT_REPORT_DIFF_H_

#include <cstddef>
#include <cstdint>
#include <string>

// One side of a diff, read at any offset.
struct DiffSide {
  int64_t size;  // -1: no file (/dev/null)
  // `size` bytes at `at`; false when they could not be read.
  bool (*read)(void* context, int64_t at, char* data, size_t size);
  void* context;
};

// What the counting passes found, enough to write the diff.
struct DiffPlan {
  bool same = false;  // nothing to write
  int64_t head = 0;   // bytes of the common head, whole lines
  int64_t headLines = 0;
  int64_t contextStart = 0;  // where the context before the change starts
  int64_t contextBefore = 0;  // lines
  int64_t oldEnd = 0;  // where the common tail starts on each side
  int64_t newEnd = 0;
  int64_t oldLines = 0;  // of the change, on each side
  int64_t newLines = 0;
  int64_t contextEnd = 0;  // where the context after it ends, as the old side counts
  int64_t contextAfter = 0;  // lines
  int64_t bytes = 0;  // of the diff as written, headers included
};

// Names the two sides as headers give them: `path` relative to the
// current folder, '/'-separated; `oldMissing` for /dev/null.
struct DiffNames {
  std::string path;
  bool oldMissing = false;
  bool newMissing = false;  // the file is removed
  bool colour = false;  // git's: bold headers, cyan @@, red -, green +
};

// Where the diff is written, in pieces; false stops it.
struct DiffWrite {
  bool (*write)(void* context, const char* data, size_t size);
  void* context;
};

// The trim and the counts; false when a side could not be read.
bool PlanDiff(const DiffSide& old, const DiffSide& now, const DiffNames& names,
              DiffPlan* plan);

// The diff `plan` found, read again from the two sides; false when a side
// could not be read or the write failed.
bool WriteDiff(const DiffSide& old, const DiffSide& now, const DiffNames& names,
               const DiffPlan& plan, DiffWrite write);

// A DiffSide over bytes in memory, and a DiffWrite appending to a string.
DiffSide MemorySide(const std::string* bytes);
DiffWrite AppendTo(std::string* text);

// A script's diff, kept until its turn and written then.
class PendingDiff {
 public:
  virtual ~PendingDiff() = default;
  // False when a side could not be read or the write failed.
  virtual bool Write(DiffWrite write) = 0;
};

// `path`, as messages show it, relative to `folder` (absolute, as shown),
// '/'-separated, without "." or ".." in it, as a patch names it; false
// when it is outside the folder, where git apply and patch refuse it.
bool PathBelow(const std::string& path, const std::string& folder,
               std::string* relative);

// A path as git writes it (core.quotePath): in double quotes with C
// escapes, and octal for control bytes and those from 0x80, when it holds
// any of those or '"' or '\'; as it is otherwise.
std::string GitQuoted(const std::string& path);

#endif  // QUELT_REPORT_DIFF_H_
