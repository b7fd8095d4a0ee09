// The POSIX half of the two files: descriptors, and what tells an output
// that is the input through an overlay mount.

#include "files/script_files.h"

#include <cerrno>
#include <cstring>

#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/errors.h"
#include "files/platform-posix.h"
#include "files/script_files_internal.h"
#include "files/waiting_io.h"

namespace {

// The first `size` bytes of `descriptor` from its start; false when they
// cannot be read.
bool ReadStart(int descriptor, char* data, size_t size, size_t* length) {
  *length = 0;
  while (*length < size) {
    ssize_t count = pread(descriptor, data + *length, size - *length,
                          static_cast<off_t>(*length));
    if (count < 0)
      return false;
    if (count == 0)
      break;
    *length += static_cast<size_t>(count);
  }
  return true;
}

// Whether the files hold the same first 64 KiB.  The output is opened for
// writing only (a FIFO opened for reading too would never see its reader
// go); its bytes are read through a second descriptor on the same open
// file, not through its path.  Where they cannot be read, they count as
// the same.
bool SameFirstBytes(int input, int output) {
  const size_t kCompared = 64 * 1024;
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[2 * kCompared]);
  if (bytes == nullptr)
    return true;
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", output);
  int reopened = open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (reopened < 0)
    return true;
  size_t inLength;
  size_t outLength;
  bool read = ReadStart(input, bytes.get(), kCompared, &inLength) &&
              ReadStart(reopened, bytes.get() + kCompared, kCompared, &outLength);
  close(reopened);
  if (!read)
    return true;
  return inLength == outLength &&
         memcmp(bytes.get(), bytes.get() + kCompared, inLength) == 0;
}

// An overlay shows a file of its lower folder on a device of its own, with
// an inode number that is the lower one's or, with xino=on, another.  Where
// one of two files on two devices is on an overlay, the same size, the same
// modification time to the nanosecond and the same first bytes mean that
// writing one may well empty the other.  Anywhere else, device and inode
// decide alone: a copy made with cp -p, a snapshot or a file on another
// tmpfs is another file.
bool MaybeSameFileThroughOverlay(const FileIdentity& in, int inDescriptor,
                                 const FileIdentity& out, int outDescriptor) {
  return in.isRegular && out.isRegular && in.volume != out.volume &&
         (in.onOverlay || out.onOverlay) && in.size == out.size &&
         in.modifiedNs == out.modifiedNs &&
         SameFirstBytes(inDescriptor, outDescriptor);
}

bool IsStandardStream(int descriptor, const FileIdentity& file) {
  return SameRegularFile(IdentityOfDescriptor(descriptor), file);
}

FILE* OpenFile(const char* path, const char* mode) {
  return fopen(path, mode);
}

}  // namespace

// The two below go past stdio, which gives up at EAGAIN and leaves the
// stream in error: these streams hold no buffer of their own.
size_t ReadInputFile(void* context, char* data, size_t size, int* error) {
  FILE* stream = static_cast<InputFile*>(context)->stream;
  errno = 0;
  const ssize_t count = ReadWaiting(fileno(stream), data, size);
  if (count >= 0)
    return static_cast<size_t>(count);
  *error = LastError();
  return 0;
}

int WriteBytes(FILE* stream, const char* data, size_t size) {
  return WriteWaiting(fileno(stream), data, size);
}

int OpenInputFile(const PathChar* path, InputFile* file) {
  errno = 0;
  file->stream = OpenFile(path, "rb");
  if (file->stream == nullptr) {
    return LastError();
  }
  // The reader has a block of its own; a stream buffer would only copy twice.
  setvbuf(file->stream, nullptr, _IONBF, 0);
  file->identity = IdentityOfDescriptor(fileno(file->stream));
  // Found before an output is opened, which a folder could only empty.
  if (file->identity.isFolder) {
    fclose(file->stream);
    file->stream = nullptr;
    return EISDIR;
  }
  return 0;
}

int InputFromDescriptor(int descriptor, InputFile* file) {
  errno = 0;
  file->stream = fdopen(descriptor, "rb");
  if (file->stream == nullptr) {
    int error = LastError();
    close(descriptor);
    return error;
  }
  setvbuf(file->stream, nullptr, _IONBF, 0);
  file->identity = IdentityOfDescriptor(descriptor);
  return 0;
}

int OpenOutputFile(const char* path, const InputFile& input, OutputFile* file,
                   OutputRefusal* refusal) {
  *refusal = OutputRefusal::kNone;
  file->stream = nullptr;
  errno = 0;
  int descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0)
    return LastError();
  FileIdentity out = IdentityOfDescriptor(descriptor);
  const FileIdentity& in = input.identity;
  if (SameRegularFile(out, in))
    *refusal = OutputRefusal::kInput;
  else if (MaybeSameFileThroughOverlay(in, fileno(input.stream), out, descriptor))
    *refusal = OutputRefusal::kMaybeInput;
  else if (IsStandardStream(STDOUT_FILENO, out))
    *refusal = OutputRefusal::kStandardOutput;
  else if (IsStandardStream(STDERR_FILENO, out))
    *refusal = OutputRefusal::kStandardError;
  if (*refusal != OutputRefusal::kNone) {
    close(descriptor);
    return 0;
  }
  file->fastSink = !out.isRegular && IsFastSink(descriptor);
  // An empty file is left as it is: ext4 writes a file back when it is
  // closed after being emptied, even one that was empty already (a new
  // output of 1292 MiB: 1.13 s with the ftruncate, 0.69 s without).
  errno = 0;
  if (out.isRegular && out.size > 0 && ftruncate(descriptor, 0) != 0) {
    int error = LastError();
    close(descriptor);
    return error;
  }
  return OutputFromDescriptor(descriptor, file);
}

// Any character device, not only the null device (1,3, a number Linux
// alone gives it): a terminal is one too, and none has the page cache
// behind it.  One that is slow, a serial line, keeps more workers waiting
// with their chunks converted, within the run's memory, at no cost in time.
bool IsFastSink(int descriptor) {
  struct stat info;
  return fstat(descriptor, &info) == 0 &&
         (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

int OutputFromDescriptor(int descriptor, OutputFile* file) {
  errno = 0;
  file->stream = fdopen(descriptor, "wb");
  if (file->stream == nullptr) {
    int error = LastError();
    close(descriptor);
    return error;
  }
  setvbuf(file->stream, nullptr, _IONBF, 0);
  return 0;
}

int CloseOutputFile(OutputFile* file, bool sync) {
  errno = 0;
  int error = fflush(file->stream) == 0 && !ferror(file->stream) ? 0 : LastError();
  if (sync && error == 0) {
    if (fsync(fileno(file->stream)) != 0)
      error = LastError();
  }
  errno = 0;
  if (fclose(file->stream) != 0 && error == 0)
    error = LastError();
  file->stream = nullptr;
  return error;
}
