// What destination.cc shares with its two platform halves
// (destination-linux.cc, destination-win32.cc): destination.cc decides
// the steps a destination goes through, in their order; each half does
// them with its system's calls.  No other unit needs it.

#ifndef QUELT_FILES_DESTINATION_INTERNAL_H_
#define QUELT_FILES_DESTINATION_INTERNAL_H_

#include <cstdio>
#include <vector>

#include "files/destination.h"

// Whether the open file `existing` is one quelt may write over.
bool MayReplace(FILE* existing);

// The destination replaces `there`, which its name must still hold when
// it is replaced: what is judged is what is replaced.
void Replaces(Destination* destination, const FileIdentity& there);

// A destination created under its name, whole now: no longer in flight,
// so an interrupt leaves it, and settling.
void SettleCreated(Destination* destination);

// The folders made, the deepest first: a folder emptied of folders may go
// too.  None is made from then on.
std::vector<MadeFolders::Made> DeepestFirst(MadeFolders& made);

// Closes what the destination has open, the file there and the output,
// as it is abandoned.
void CloseFiles(Destination* destination);

// Removes the file's own name, if it still names the file.
void RemoveOwn(Destination* destination);

// What the output's stream holds, given to the system; 0, or why it could
// not be written.
int FlushWritten(Destination* destination);

// The halves' own.

// Removes one folder made, if it is still the folder made and empty.
bool RemoveIfEmpty(const OutputRoot& root, const MadeFolders::Made& folder);

// Opens the folder the destination `below` the root lies in, creating the
// folders on its way (Linux: one at a time, never through a link); the
// destination's name there (Windows: its path).  `*made`: the folder was
// made by this run, so that nothing of an earlier run is in it.
int OpenFolderOf(const OutputRoot& root, const PathString& below,
                 int* folder, PathString* name, bool* made);

// Creates the destination under its name, exclusively, when nothing has
// that name; EEXIST, and `*there` what the name holds (a link not
// followed), when something has.
int CreateAtName(bool made, Destination* destination, FileIdentity* there);

// A link at a destination: 0 when it points to a file quelt may write
// over or to nothing, so that it is replaced by a regular file.
int JudgeLinkTarget(const Destination& destination);

// Opens to be read the regular file at the destination, which must still
// be `there`.
int OpenExisting(const Destination& destination, const FileIdentity& there,
                 FILE** stream);

// Makes the file that will replace the destination.
int StartReplacing(Destination* destination);

// The part of OpenToCompare in a root that is there.
int OpenExistingToCompare(const OutputRoot& root, const PathString& below,
                          Destination* destination, bool* missing);

// The file written, made ready to be put in place: flushed, with `sync` to
// the disk; a nameless file given a name (its own when it is new, a
// temporary one when it replaces one); on Windows closed, as a file is
// renamed only once closed.
int CompleteWritten(Destination* destination, bool sync);

// Starts writing back to the disk what the system was given of the
// output (Linux: sync_file_range).
void StartWritingBack(Destination* destination);

// Closes the destination's folder, and the script it replaces, if they
// are held open.
void CloseFolder(Destination* destination);

// Runs of quelt exchange, check and put back names in a folder, and remove
// their temporaries there, one at a time, so that one run's put-back never
// swaps another run's new file into its own temporary name.  On Linux the
// lock is taken on a description of the folder of its own, which flock
// tells apart from every other, so it holds between the threads of one
// run too; where the file system refuses it, the run goes on without.
// Windows has no such lock.
class FolderLock {
 public:
  // `folder` -1: no lock at all.
  explicit FolderLock(int folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int descriptor_;
};

// What `name` (in the destination's folder; Windows: a path) holds, a
// link not followed.
FileIdentity IdentityOfName(const Destination& destination,
                            const PathString& name);

// Whether `name` holds the file that was read, and in place as it was
// opened (its size and modification time, and with `changed` its change
// time, which a rename moves, where it was noted).
bool NameHoldsRead(const Destination& destination, const PathString& name,
                   bool changed);

// Whether `name`, a regular file, still begins as quelt's.  Where names
// exchange, without memory of its own: it runs under the naming lock.
bool NameHoldsQuelts(const Destination& destination, const PathString& name);

void RemoveName(const Destination& destination, const PathString& name);

// Whether the system exchanges two names at once (Linux: renameat2), so
// that the original is looked at after it was taken from its name.
#ifdef _WIN32
const bool kNamesExchange = false;
#else
const bool kNamesExchange = true;
#endif
// What ExchangeNames answers where the file system cannot.
const int kCannotExchange = -1;

// Exchanges the destination's name and its temporary name.
int ExchangeNames(Destination* destination);

// Renames the temporary over the destination's name.
int RenameOver(Destination* destination);

#endif  // QUELT_FILES_DESTINATION_INTERNAL_H_
