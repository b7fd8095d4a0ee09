// Where a run's outputs go, and how one changes only when whole.
//
// On Linux a file is made nameless (O_TMPFILE, in the folder it will be
// named in) and given its name only once it is whole: linked under its
// name when it is new (which fails if that name appeared meanwhile), or
// under a temporary name of its own and renamed over the file it replaces.
// So nothing half-written ever has a name, whatever stops quelt, and a
// failed file has nothing to remove.  Where the file system cannot make or
// name a nameless file, and on Windows, a new destination is created
// exclusively under its name and one that exists is replaced through a
// temporary file in its folder (.quelt-<random>, which a walk never takes)
// and a rename (ReplaceFileW on Windows); those are noted in the list of
// files in flight, and a failure removes only a file that it made and that
// its name still names.
//
// On Linux the folders below the output folder are opened one at a time
// from its descriptor without following links, so that a folder swapped
// for a link during the run cannot send a write elsewhere.

#ifndef QUELT_FILES_DESTINATION_H_
#define QUELT_FILES_DESTINATION_H_

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "files/errors.h"
#include "files/script_files.h"
#include "files/walk.h"

// The folders below the output folder that a run made, so that those it
// left empty (every script in them failed) are removed at the end.
struct MadeFolders {
  struct Made {
    PathString below;  // Windows: the whole path
    uint64_t volume;
    uint64_t index;
  };
  std::mutex lock;
  std::vector<Made> made;
  // Taken for the end (DeepestFirst): no folder is made any more.
  bool closed = false;
};

// What earlier runs of quelt left in the folders a run replaces files in:
// temporaries that no live run holds and that are older than this run.
// Each folder is looked at once, the first time a file is replaced there.
struct EarlierTemporaries {
  EarlierTemporaries();
  std::mutex lock;
  std::set<std::pair<uint64_t, uint64_t>> looked;  // folders, by identity
  int64_t startNs;  // when the run began, as file times count
};

// The output folder of -o, opened once; in place, only what the run shares
// across folders.
struct OutputRoot {
  PathString path;
  int folder;  // Linux: its descriptor
  bool missing = false;  // --check -o: there is none
  // Made by this run: what is in it was put there during the run.
  bool madeByRun = false;
  std::shared_ptr<MadeFolders> made = std::make_shared<MadeFolders>();
  std::shared_ptr<EarlierTemporaries> earlier =
      std::make_shared<EarlierTemporaries>();
};

// Creates the folder and those above it as needed, and opens it.  It must
// be `planned`, the folder the run found when it was planned; one that
// was not there then must be a folder, not a link, when it is opened.
int OpenOutputRoot(const PathString& path, const FileIdentity& planned,
                   OutputRoot* root);
void CloseOutputRoot(OutputRoot* root);

// Removes the folders that the run made below the root and left empty,
// the deepest first, each only if it is still the folder made; no folder
// is made below the root from then on.  Safe on an interrupt's thread.
void RemoveEmptyMadeFolders(const OutputRoot& root);

// --check -o: the output folder opened to be read, never made; one that is
// not there is no error (`root->missing`): every destination is missing.
int OpenOutputRootToRead(const PathString& path, const FileIdentity& planned,
                         OutputRoot* root);

struct Destination {
  OutputFile file = {nullptr};  // what the conversion writes
  int folder = -1;  // Linux: the destination's folder, owned
  PathString name;  // the destination, in `folder` (Windows: its path)
  PathString temporary;   // the name the file has while written, if any
  bool nameless = false;  // no name until it is published
  bool replaces = false;  // an existing file is replaced
  bool direct = false;    // not a regular file: written as it is
  uint64_t volume = 0;    // the file written
  uint64_t index = 0;
  // In place: the script that was read, which its name must still be
  // right before it is replaced.
  bool checkRead = false;
  uint64_t readVolume = 0;
  uint64_t readIndex = 0;
  // In place, also its size and times as it was opened: an edit since,
  // which would be lost, fails the replacement.
  bool checkTimes = false;
  int64_t readSize = 0;
  int64_t readModifiedNs = 0;
  int64_t readChangedNs = 0;
  // Linux, in place: the script read, held open until its replacement is
  // in place, so that its name goes under the folder's lock and its blocks
  // are freed outside it, as it is closed: removing the last name of a
  // 10 KiB script took 0.36 ms, and every thread waited for it.
  int heldRead = -1;
  // A put-back found someone else's file under the temporary name (a
  // renamer that is not quelt moved names meanwhile): it is kept there,
  // never removed, and said.
  PathString kept;
  // Where the run looks for earlier runs' temporaries, and those found in
  // the destination's folder, the first time it was looked at.
  EarlierTemporaries* earlierScan = nullptr;
  std::vector<PathString> earlier;
  // Published, under the naming lock: the caller owes EndSettling once its
  // script is recorded as done (files/in_flight.h).
  bool settling = false;
  // -o: what the name held was judged quelt's (LooksWrittenByQuelt); it
  // must still be when it is replaced.
  bool judged = false;
  int place = -1;  // in the list of files in flight
  // -o: the file already there, read alongside the conversion while the
  // two are alike; null once they differ.  Nothing is made until then.
  FILE* existing = nullptr;
  int64_t alike = 0;      // bytes of the conversion that it holds
  uint64_t alikeHash = 0;  // of those bytes: they must be the same when copied
  bool upToDate = false;  // it held the whole conversion: nothing was written
  bool compareOnly = false;  // --check -o: never written
  // The bytes as they come, no CR added before an LF: a script already in
  // the new style, copied.
  bool raw = false;
  // How the conversion's lines end, written and compared (--eol).
  bool crlf = kNativeCrLf;
  // --check -o: a line end of the conversion was found alike.
  bool lineEndSeen = false;
  // --check -o: compared on with the other line end (`crlf` turned) from
  // a first difference that came before any line end.
  bool otherLineEnds = false;
  // --check -o: what is there is the conversion but for its line ends,
  // every one of the other kind.
  bool onlyLineEnds = false;

  // The name the file has now, if it has one of its own: what a failure
  // removes, if the name still names it.
  const PathString* OwnName() const;
};

// Opens the destination `below` the root (a relative path, with the
// platform's separator), creating the folders on its way.  Refused, with
// `*isInput` and 0, when it exists and is one of `inputs` (SortFiles); refused with
// kNotWrittenByQuelt when what is there is not a file quelt may write
// over (LooksWrittenByQuelt), judged by the file a symbolic link points
// to.  A regular file there is compared with the conversion as it is
// written (WriteDestination), and replaced only from the first difference
// on, by a file that holds the conversion whole.
int CreateDestination(const OutputRoot& root, const PathString& below,
                      const std::vector<FileIdentity>& inputs,
                      Destination* destination, bool* isInput);

// Opens the file that will replace `script`, which was opened as `input`
// from `folder` (Linux: the descriptor of its folder, which this takes
// over; `earlier`, if not null, where earlier runs' temporaries found
// there are noted), with the script's permission bits and, where quelt may set them,
// its owner and group; set-user-ID, set-group-ID and sticky only where the
// owner and group are kept.
int CreateReplacement(const Script& script, int folder, const InputFile& input,
                      EarlierTemporaries* earlier, Destination* destination);

// Opens a file that will be put whole at `path` (links in the path are
// followed); a path that names something other than a regular file (a
// device, a pipe) is written directly.
int CreateFileAt(const PathString& path, Destination* destination);

// --check -o: opens the destination `below` the root to be compared with
// the conversion and never written, as CreateDestination would open it;
// `*missing` when there is none.  A destination that is not a regular file
// is kNotCurrent.
int OpenToCompare(const OutputRoot& root, const PathString& below,
                  Destination* destination, bool* missing);
// A WriteFunction over a destination's output.
int WriteDestination(void* destination, const char* data, size_t size);

// Closes the output and puts it in place; with `sync`, flushed to the disk
// first, so that a crash leaves the old file or the new one.  On failure
// nothing is left of it.  Once in place, `settling` (BeginSettling).  A destination found up to date is left as it
// was, and `upToDate` says so.
int PublishDestination(Destination* destination, bool sync);

// A log of the run, written whole after a failure `error` or none (0):
// put in place, and its settling ended, as no script waits on it, or
// abandoned.  Answers `error`, or the failure to put it in place.
int FinishLog(Destination* log, int error);

// Gives the system what the output holds, to be flushed later; with
// `start`, starts writing it back too (Linux: sync_file_range), so that the
// flush of PublishDestination, later, finds little left to wait for.  A
// batch flushed together is written back faster whole: in place, 1,000
// scripts of 10 KiB took 0.834 of the time without the starts.  0, or why
// the output could not be written.
int StartWriteBack(Destination* destination, bool start);

// Closes the output and removes what was made for it.
void AbandonDestination(Destination* destination);

// How replacements written whole are made durable before they are put in
// place, as calls a test may fail.  A flush of the whole file system is one
// journal commit for every file written, where a flush of each file is one
// commit each: 1,000 replacements of 10 KiB written, flushed at once and
// then renamed took 0.574 of the time flushed one by one (ext4).
struct FlushCalls {
  // The system's flush of a whole file system reports the write-back
  // errors it met (Linux from 5.8; an older one answers 0 whatever
  // failed): only then are replacements flushed together.
  bool together = false;
  // Whether a flush of the whole file system the destination is written on
  // writes back every file and waits for the disk (ext4, xfs, btrfs);
  // elsewhere (FUSE, network file systems) it may return at once.
  bool (*flushesAsAWhole)(const Destination& destination) = nullptr;
  // The whole file system (syncfs), and the destination's data alone
  // (fdatasync): 0, or why they failed.
  int (*flushWhole)(const Destination& destination) = nullptr;
  int (*flushOne)(const Destination& destination) = nullptr;
};

// The system's own; the kernel is asked once, here.
FlushCalls SystemFlushCalls();

// Makes durable `count` destinations written whole (StartWriteBack), all on
// the file system of the first: with one flush of the whole file system
// where it may, and a flush of each file where it may not or where that
// reports an error, to learn which failed.  `errors[i]`: 0 when destination
// i is on the disk and may be put in place (PublishDestination, without
// `sync`), or why its flush failed.
void FlushTogether(Destination* const* batch, size_t count, const FlushCalls& calls,
                   int* errors);

// The first reason a folder could not be locked for an exchange (flock, as
// some network file systems refuse it), or 0: the run went on without.
int FolderLockFailure();

// A name beside a destination that no other run is likely to take, and
// that a killed run's stale file does not block: the caller tries another,
// up to kTemporaryAttempts, on EEXIST.
PathString TemporaryName();
const int kTemporaryAttempts = 100;

// Compared to the end: either the destination was the conversion whole
// (`upToDate`), or the file that replaces it now holds the conversion so
// far.  0, or the error.
int EndComparing(Destination* destination);

#endif  // QUELT_FILES_DESTINATION_H_
