#include "files/destination.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

#include "files/destination_internal.h"
#include "files/errors.h"
#include "files/in_flight.h"
#include "translate/new_style.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/random.h>
#include <unistd.h>
#endif

namespace {

std::atomic<uint64_t> g_temporaries{0};

uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

PathString TemporaryName() {
  uint64_t seed = 0;
#ifdef _WIN32
  seed = GetCurrentProcessId();
#else
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
    seed = static_cast<uint64_t>(getpid());
#endif
  seed ^= static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t value = Mix(seed ^ Mix(g_temporaries.fetch_add(1)));
  char name[32];
  snprintf(name, sizeof name, ".quelt-%016llx",
           static_cast<unsigned long long>(value));
  return PathString(name, name + strlen(name));
}

EarlierTemporaries::EarlierTemporaries()
    : startNs(std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count()) {}

const PathString* Destination::OwnName() const {
  if (nameless || direct)
    return nullptr;
  return replaces ? &temporary : &name;
}

bool MayReplace(FILE* existing) {
  char head[kQueltsHeadLength];
  const size_t size = fread(head, 1, sizeof head, existing);
  const bool whole = size < sizeof head && !ferror(existing);
  const bool may = !ferror(existing) && LooksWrittenByQuelt(head, size, whole);
  rewind(existing);
  return may;
}

namespace {

// A digest of bytes compared, so that the start copied later is known to
// be what was compared: a file rewritten in place meanwhile would
// otherwise lend its new bytes to the conversion.
// Adler's two sums, without the modulus: any byte changed changes them, in
// a pass cheap beside the compare itself.
uint64_t Digest(uint64_t digest, const char* data, size_t size) {
  uint32_t sum = static_cast<uint32_t>(digest);
  uint32_t sums = static_cast<uint32_t>(digest >> 32);
  for (size_t at = 0; at < size; ++at) {
    sum += static_cast<unsigned char>(data[at]);
    sums += sum;
  }
  return static_cast<uint64_t>(sums) << 32 | sum;
}

const uint64_t kDigestStart = 1;

// From the first difference on, the conversion is written: into the file
// that replaces the destination, after the start that the two had alike,
// copied as it is from the file that was there.
int StartWriting(Destination* destination) {
  if (destination->compareOnly)
    return kNotCurrent;
  FILE* existing = destination->existing;
  destination->existing = nullptr;
  int error = StartReplacing(destination);
  rewind(existing);
  char buffer[16 * 1024];  // on a pool thread's small stack
  uint64_t digest = kDigestStart;
  for (int64_t left = destination->alike; error == 0 && left > 0;) {
    size_t size = fread(buffer, 1, left < static_cast<int64_t>(sizeof buffer)
                                         ? static_cast<size_t>(left)
                                         : sizeof buffer,
                        existing);
    if (size == 0) {
      error = ferror(existing) ? EIO : kChangedDuringRun;
      break;
    }
    digest = Digest(digest, buffer, size);
    errno = 0;
    if (fwrite(buffer, 1, size, destination->file.stream) != size)
      error = errno != 0 ? errno : EIO;
    left -= static_cast<int64_t>(size);
  }
  fclose(existing);
  if (error == 0 && destination->alike > 0 && digest != destination->alikeHash)
    error = kChangedDuringRun;
  return error;
}

// Whether the next bytes of `existing` are `data` as it is written (with
// `crlf`, each LF as CR LF); `*read` counts the bytes compared.
bool Alike(FILE* existing, const char* data, size_t size, bool crlf,
           int64_t* read, uint64_t* digest) {
  char written[16 * 1024];
  char there[sizeof written];
  size_t at = 0;
  while (at < size) {
    size_t length = 0;
    if (crlf) {
      while (at < size && length + 2 <= sizeof written) {
        if (data[at] == '\n')
          written[length++] = '\r';
        written[length++] = data[at++];
      }
    } else {
      length = std::min(size - at, sizeof written);
      memcpy(written, data + at, length);
      at += length;
    }
    if (fread(there, 1, length, existing) != length ||
        memcmp(there, written, length) != 0)
      return false;
    *read += static_cast<int64_t>(length);
    *digest = Digest(*digest, there, length);
  }
  return true;
}

// --check -o: a destination whose first difference comes before any line
// end of the conversion may hold it with the other line end throughout;
// it is compared so from where the difference came, and never again the
// other way.
bool AlikeWithOtherLineEnds(Destination* destination, const char* data,
                            size_t size) {
  if (!destination->compareOnly || destination->raw ||
      destination->lineEndSeen || destination->otherLineEnds ||
      destination->alike > LONG_MAX ||
      fseek(destination->existing, static_cast<long>(destination->alike),
            SEEK_SET) != 0)
    return false;
  destination->otherLineEnds = true;
  destination->crlf = !destination->crlf;
  int64_t read = 0;
  uint64_t digest = kDigestStart;
  return Alike(destination->existing, data, size, destination->crlf, &read,
               &digest);
}

}  // namespace

int WriteDestination(void* context, const char* data, size_t size) {
  Destination* destination = static_cast<Destination*>(context);
  if (destination->existing != nullptr) {
    int64_t read = 0;
    uint64_t digest = destination->alike == 0 ? kDigestStart : destination->alikeHash;
    if (Alike(destination->existing, data, size,
              destination->crlf && !destination->raw, &read, &digest)) {
      destination->alike += read;
      destination->alikeHash = digest;
      if (!destination->lineEndSeen)
        destination->lineEndSeen = memchr(data, '\n', size) != nullptr;
      return 0;
    }
    if (AlikeWithOtherLineEnds(destination, data, size)) {
      destination->lineEndSeen = true;
      return 0;
    }
    int error = StartWriting(destination);
    if (error != 0)
      return error;
  }
  if (!destination->raw)
    return WriteLines(destination->file.stream, data, size, destination->crlf);
  errno = 0;
  if (fwrite(data, 1, size, destination->file.stream) != size)
    return errno != 0 ? errno : EIO;
  return 0;
}

void Replaces(Destination* destination, const FileIdentity& there) {
  destination->replaces = true;
  destination->checkRead = true;
  destination->readVolume = there.volume;
  destination->readIndex = there.index;
}

std::vector<MadeFolders::Made> DeepestFirst(MadeFolders& made) {
  std::vector<MadeFolders::Made> folders;
  {
    std::lock_guard<std::mutex> lock(made.lock);
    made.closed = true;
    folders = made.made;
  }
  std::sort(folders.begin(), folders.end(),
            [](const MadeFolders::Made& a, const MadeFolders::Made& b) {
              return a.below.size() > b.below.size();
            });
  return folders;
}

void SettleCreated(Destination* destination) {
  NamingLock naming;
  RemoveInFlight(destination->place);
  destination->place = -1;
  BeginSettling();
  destination->settling = true;
}

void RemoveEmptyMadeFolders(const OutputRoot& root) {
  const std::vector<MadeFolders::Made> made = DeepestFirst(*root.made);
  // A folder that holds one that stays is not empty: it is not looked at,
  // and neither are those above it.  Each look opens the folders from the
  // root down, so looking at every folder of a chain of 3,000 made for one
  // script took 12.6 s.
  std::set<PathString> kept;
  for (const MadeFolders::Made& folder : made) {
    const bool holdsOne = kept.count(folder.below) != 0;
    if (!holdsOne && RemoveIfEmpty(root, folder))
      continue;
    const size_t slash = LastSeparator(folder.below);
    if (slash != PathString::npos)
      kept.insert(folder.below.substr(0, slash));
  }
}

int FlushWritten(Destination* destination) {
  FILE* stream = destination->file.stream;
  errno = 0;
  if (fflush(stream) != 0 || ferror(stream))
    return errno != 0 ? errno : EIO;
  return 0;
}

int StartWriteBack(Destination* destination, bool start) {
  const int error = FlushWritten(destination);
  if (error == 0 && start)
    StartWritingBack(destination);
  return error;
}

void FlushTogether(Destination* const* batch, size_t count, const FlushCalls& calls,
                   int* errors) {
  if (count == 0)
    return;
  // The flush of the whole says only that something failed, somewhere on
  // the file system: each file's own flush then tells which of the batch.
  const bool whole = calls.together && calls.flushesAsAWhole(*batch[0]) &&
                     calls.flushWhole(*batch[0]) == 0;
  for (size_t i = 0; i < count; ++i)
    errors[i] = whole ? 0 : calls.flushOne(*batch[i]);
}

void CloseFiles(Destination* destination) {
  if (destination->existing != nullptr)
    fclose(destination->existing);
  destination->existing = nullptr;
  if (destination->file.stream != nullptr)
    CloseOutputFile(&destination->file);
  destination->file.stream = nullptr;
}

int OpenToCompare(const OutputRoot& root, const PathString& below,
                  Destination* destination, bool* missing) {
  *destination = Destination();
  destination->compareOnly = true;
  *missing = root.missing;
  if (*missing)
    return 0;
  return OpenExistingToCompare(root, below, destination, missing);
}

int EndComparing(Destination* destination) {
  FILE* existing = destination->existing;
  if (existing == nullptr)
    return 0;
  if (fgetc(existing) == EOF && !ferror(existing)) {
    fclose(existing);
    destination->existing = nullptr;
    if (destination->otherLineEnds) {
      destination->onlyLineEnds = true;
      return kNotCurrent;
    }
    destination->upToDate = true;
    return 0;
  }
  return StartWriting(destination);
}

void RemoveOwn(Destination* destination) {
  const PathString* own = destination->OwnName();
  if (own == nullptr)
    return;
  // Without memory of its own: it runs as a failed script is let go.  Under
  // the folder's lock for a temporary: another run's put-back may be
  // moving it.
  FolderLock lock(destination->replaces ? destination->folder : -1);
  const FileIdentity there = IdentityOfName(*destination, *own);
  if (there.present && there.volume == destination->volume &&
      there.index == destination->index)
    RemoveName(*destination, *own);
}

int CreateDestination(const OutputRoot& root, const PathString& below,
                      const std::vector<FileIdentity>& inputs,
                      Destination* destination, bool* isInput) {
  *destination = Destination();
  *isInput = false;
  bool made = false;
  int error = OpenFolderOf(root, below, &destination->folder,
                           &destination->name, &made);
  if (error != 0)
    return error;
  // A folder the run made holds nothing of an earlier run.
  if (!made)
    destination->earlierScan = root.earlier.get();
  FileIdentity there = FileIdentity();
  error = CreateAtName(made, destination, &there);
  if (error != EEXIST)
    return error;
  if (there.isFolder)
    return EISDIR;
  if (IsOneOfSorted(there, inputs)) {
    *isInput = true;
    return 0;
  }
  Replaces(destination, there);
  if (there.isLink) {
    // Judged by the file it points to, and replaced by a regular file.
    error = JudgeLinkTarget(*destination);
    return error != 0 ? error : StartReplacing(destination);
  }
  if (!there.isRegular)
    return kNotWrittenByQuelt;
  FILE* stream = nullptr;
  error = OpenExisting(*destination, there, &stream);
  if (error != 0)
    return error;
  if (!MayReplace(stream)) {
    fclose(stream);
    return kNotWrittenByQuelt;
  }
  destination->existing = stream;
  destination->judged = true;
  return 0;
}

namespace {

// Under the naming lock, at once with the rename: an interrupt that came
// between would remove what was just put in place, and with it what it
// replaced.
void SettleReplaced(Destination* destination) {
  RemoveInFlight(destination->place);
  destination->place = -1;
  BeginSettling();
  destination->settling = true;
}

// Exchanges the two names back after what came out was not what was read.
// The temporary name then holds the file written, which a failure removes;
// anything else there was moved by a renamer that is not quelt, and may be
// a script's original: it is kept, and said.
void PutBack(Destination* destination) {
  ExchangeNames(destination);
  const FileIdentity there = IdentityOfName(*destination, destination->temporary);
  if (there.present && !(there.volume == destination->volume &&
                         there.index == destination->index))
    destination->kept = destination->temporary;
}

// Puts the file written over the script it replaces, only if the name
// still holds the file that was read, untouched: looked at, then the two
// are exchanged at once, and what came out is looked at again (an edit
// that landed in between); anything else is put back.
int ExchangeWithRead(Destination* destination) {
  if (destination->checkTimes &&
      !NameHoldsRead(*destination, destination->name, true))
    return kChangedDuringRun;
  int error = ExchangeNames(destination);
  if (error != 0)
    return error;
  // -o: what came out was judged quelt's once; rewritten since, in place,
  // it is put back.
  if (destination->judged &&
      !NameHoldsQuelts(*destination, destination->temporary)) {
    PutBack(destination);
    return kNotWrittenByQuelt;
  }
  if (NameHoldsRead(*destination, destination->temporary, false)) {
    // The script read, now under the temporary name, is no more.
    RemoveName(*destination, destination->temporary);
    RemoveInFlight(destination->place);
    destination->place = -1;
    return 0;
  }
  PutBack(destination);
  return kChangedDuringRun;
}

// The file written put over the file it replaces, under the folder's lock,
// which other runs of quelt take for the same steps.
int PutInPlace(Destination* destination) {
  // The folder's lock first: a thread that holds it may be waiting for the
  // naming lock.
  FolderLock folderLock(destination->folder);
  int error = kCannotExchange;
  if (kNamesExchange && destination->checkRead) {
    // The script read is under the temporary name from the exchange until
    // it is removed or put back: an interrupt must not come between.
    NamingLock naming;
    error = ExchangeWithRead(destination);
    if (error == 0)
      SettleReplaced(destination);
  }
  if (error != kCannotExchange)
    return error;
  // Where names cannot be exchanged: looked at, then renamed.
  if (destination->checkRead &&
      !NameHoldsRead(*destination, destination->name, true))
    return kChangedDuringRun;
  // -o: what was judged quelt's must still be, rewritten in place or not.
  if (destination->judged && !NameHoldsQuelts(*destination, destination->name))
    return kNotWrittenByQuelt;
  NamingLock naming;
  error = RenameOver(destination);
  if (error == 0)
    SettleReplaced(destination);
  return error;
}

}  // namespace

int FinishLog(Destination* log, int error) {
  if (error != 0) {
    AbandonDestination(log);
    return error;
  }
  error = PublishDestination(log, false);
  if (log->settling)
    EndSettling();
  return error;
}

int PublishDestination(Destination* destination, bool sync) {
  // A device is not flushed: there is no disk to flush it to.
  if (destination->direct)
    return CloseOutputFile(&destination->file, false);
  int error = EndComparing(destination);
  if (error != 0 || destination->upToDate) {
    if (error != 0)
      AbandonDestination(destination);
    else
      CloseFolder(destination);
    return error;
  }
  error = CompleteWritten(destination, sync);
  if (error == 0 && destination->replaces)
    error = PutInPlace(destination);
  // A failure removes the name while the file is open and held, where it
  // still is: another run never sees a temporary of this one that no run
  // holds.
  const bool failed = error != 0;
  if (failed)
    RemoveOwn(destination);
  if (destination->file.stream != nullptr) {
    const int closed = CloseOutputFile(&destination->file, false);
    // Renamed already, a file that replaces another: too late to take it
    // back.
    if (error == 0 && !destination->replaces)
      error = closed;
  }
  if (error != 0 && !failed)
    RemoveOwn(destination);
  if (error == 0 && !destination->settling)
    SettleCreated(destination);
  RemoveInFlight(destination->place);
  CloseFolder(destination);
  return error;
}
