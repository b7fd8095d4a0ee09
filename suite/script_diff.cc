/*
 * Collects a script's new text and compares it with the old file, leaving a diff that can be
 * written later. WriteCapture gathers the bytes, in memory at first and in a temporary file once
 * they grow large. DiffScript then plans the diff and either renders it at once, if the shared
 * byte budget allows, or keeps both files open to render it in its turn. The caller gets a
 * PendingDiff either way, and none when the two sides are the same.
 */
#include "suite/script_diff.h"

#include <cerrno>
#include <utility>

#include "files/script_files.h"
#include "translate/new_style.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

const size_t kMostInMemory = 1 << 20;

int Seek(FILE* stream, int64_t at) {
#ifdef _WIN32
  return _fseeki64(stream, at, SEEK_SET);
#else
  return fseeko(stream, static_cast<off_t>(at), SEEK_SET);
#endif
}

int64_t SizeOfStream(FILE* stream) {
#ifdef _WIN32
  if (_fseeki64(stream, 0, SEEK_END) != 0)
    return -1;
  return _ftelli64(stream);
#else
  if (fseeko(stream, 0, SEEK_END) != 0)
    return -1;
  return static_cast<int64_t>(ftello(stream));
#endif
}

// Seeks before each read because taking the size leaves the stream at its end, and because C wants
// a reposition between writing a stream and reading it, as with a spilled capture. A short read is
// a failure.
bool ReadStream(void* context, int64_t at, char* data, size_t size) {
  FILE* stream = static_cast<FILE*>(context);
  return Seek(stream, at) == 0 && fread(data, 1, size, stream) == size;
}

// A side read from `stream`, or /dev/null for none; false when its size
// cannot be known.
bool StreamSide(FILE* stream, DiffSide* side) {
  *side = DiffSide{-1, ReadStream, stream};
  if (stream == nullptr)
    return true;
  side->size = SizeOfStream(stream);
  // Size -1 already stands for no file, so a failed size is refused here, or the file would pass
  // for an absent one.
  return side->size >= 0;
}

bool SideOfCapture(Capture* capture, DiffSide* side) {
  if (capture->spilled == nullptr) {
    *side = MemorySide(&capture->memory);
    return true;
  }
  return StreamSide(capture->spilled, side);
}

int Spill(Capture* capture) {
  capture->spilled = tmpfile();
  if (capture->spilled == nullptr)
    return errno != 0 ? errno : EIO;
  const std::string& memory = capture->memory;
  errno = 0;
  if (fwrite(memory.data(), 1, memory.size(), capture->spilled) != memory.size())
    return errno != 0 ? errno : EIO;
  // Released only once all of it is in the file.
  capture->memory = std::string();
  return 0;
}

// Another stream over the file `stream` reads, for a turn that comes after
// the script's own files are closed: never the name opened again.
FILE* KeepOpen(FILE* stream) {
  if (stream == nullptr)
    return nullptr;
  fflush(stream);
#ifdef _WIN32
  const int descriptor = _dup(_fileno(stream));
  FILE* kept = descriptor < 0 ? nullptr : _fdopen(descriptor, "rb");
  if (kept == nullptr && descriptor >= 0)
    _close(descriptor);
#else
  // The duplicate shares its file offset with the original, so reads cannot rely on the position
  // left behind; ReadStream seeks each time.
  const int descriptor = dup(fileno(stream));
  FILE* kept = descriptor < 0 ? nullptr : fdopen(descriptor, "rb");
  if (kept == nullptr && descriptor >= 0)
    close(descriptor);
#endif
  return kept;
}

// A diff written into memory, which the budget gets back with it.
class DiffInMemory : public PendingDiff {
 public:
  DiffInMemory(std::string text, std::atomic<int64_t>* budget)
      : text_(std::move(text)), budget_(budget) {}
  ~DiffInMemory() override {
    // Returns what DiffScript left reserved for this text, so the budget must outlive the diff.
    budget_->fetch_add(static_cast<int64_t>(text_.size()));
  }
  bool Write(DiffWrite write) override {
    return write.write(write.context, text_.data(), text_.size());
  }

 private:
  std::string text_;
  std::atomic<int64_t>* budget_;
};

// A diff read from the two files in its turn, as the plan found it.
class DiffFromFiles : public PendingDiff {
 public:
  DiffFromFiles(FILE* old, FILE* now, const DiffNames& names, const DiffPlan& plan)
      : old_(old), now_(now), names_(names), plan_(plan) {}
  ~DiffFromFiles() override {
    if (old_ != nullptr)
      fclose(old_);
    fclose(now_);
  }
  bool Write(DiffWrite write) override {
    DiffSide old;
    DiffSide now;
    if (!StreamSide(old_, &old) || !StreamSide(now_, &now))
      return false;
    // A file changed since makes a patch that does not apply.
    return WriteDiff(old, now, names_, plan_, write);
  }

 private:
  FILE* old_;
  FILE* now_;
  DiffNames names_;
  DiffPlan plan_;
};

}  // namespace

bool WrittenByQuelt(FILE* old) {
  char head[kQueltsHeadLength];
  if (Seek(old, 0) != 0)
    return false;
  const size_t size = fread(head, 1, sizeof head, old);
  // A file shorter than the buffer was read to its end, so the head is all there is to judge.
  const bool whole = size < sizeof head && !ferror(old);
  return !ferror(old) && LooksWrittenByQuelt(head, size, whole);
}

Capture::~Capture() {
  if (spilled != nullptr)
    fclose(spilled);
}

int WriteCapture(void* context, const char* data, size_t size) {
  Capture* capture = static_cast<Capture*>(context);
  std::string bytes;
  if (capture->crlf && !capture->raw) {
    bytes.reserve(size + size / 16);
    for (size_t at = 0; at < size; ++at) {
      if (data[at] == '\n')
        bytes += '\r';
      bytes += data[at];
    }
    data = bytes.data();
    size = bytes.size();
  }
  // The limit counts bytes after line ends are widened, and exactly 1 MiB still fits. Once
  // spilled, later writes go to the file however small, which keeps them in order.
  if (capture->spilled == nullptr && capture->memory.size() + size <= kMostInMemory) {
    capture->memory.append(data, size);
    return 0;
  }
  if (capture->spilled == nullptr) {
    const int error = Spill(capture);
    if (error != 0)
      return error;
  }
  errno = 0;
  if (fwrite(data, 1, size, capture->spilled) != size)
    return errno != 0 ? errno : EIO;
  return 0;
}

void RestartCapture(Capture* capture, bool raw) {
  if (capture->spilled != nullptr)
    fclose(capture->spilled);
  capture->spilled = nullptr;
  capture->memory.clear();
  capture->raw = raw;
}

int DiffScript(FILE* old, Capture* capture, const DiffNames& names,
               std::atomic<int64_t>* budget, bool* same,
               std::shared_ptr<PendingDiff>* diff) {
  diff->reset();
  if (capture->spilled != nullptr && fflush(capture->spilled) != 0)
    return errno != 0 ? errno : EIO;
  DiffSide oldSide;
  DiffSide newSide;
  DiffPlan plan;
  if (!StreamSide(old, &oldSide) || !SideOfCapture(capture, &newSide) ||
      !PlanDiff(oldSide, newSide, names, &plan))
    return EIO;
  *same = plan.same;
  if (plan.same)
    return 0;
  // fetch_sub returns the budget before the subtraction, so threads cannot reserve the same bytes.
  // With 1000 left and a plan of 300, 700 remain; a text of 280 gives 20 back at once and 280 when
  // the diff is destroyed. With 200 left, the 300 are returned below and the files are used.
  if (budget->fetch_sub(plan.bytes) >= plan.bytes) {
    std::string text;
    const bool written = WriteDiff(oldSide, newSide, names, plan, AppendTo(&text));
    // Given back whole by the diff held, or now.
    budget->fetch_add(plan.bytes - static_cast<int64_t>(written ? text.size() : 0));
    if (!written)
      return EIO;
    diff->reset(new DiffInMemory(std::move(text), budget));
    return 0;
  }
  budget->fetch_add(plan.bytes);
  // Spilling empties the memory newSide reads from, so newSide must not be used after this.
  if (capture->spilled == nullptr) {
    const int error = Spill(capture);
    if (error != 0)
      return error;
  }
  FILE* kept = KeepOpen(old);
  // A null result is an error only if there was an old file to keep.
  if (old != nullptr && kept == nullptr)
    return errno != 0 ? errno : EMFILE;
  diff->reset(new DiffFromFiles(kept, capture->spilled, names, plan));
  // The diff now owns the stream; left set, the capture's destructor would close it a second time.
  capture->spilled = nullptr;
  return 0;
}
