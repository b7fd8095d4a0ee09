// The Linux half of opening a script: at a descriptor of its folder, which
// stays open for the scripts of the same folder after it.

#include "files/open_script.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/errors.h"
#include "files/open_script_internal.h"
#include "files/platform-posix.h"

void CloseFolderCache(FolderCache* cache) {
  if (cache->folder >= 0)
    close(cache->folder);
  cache->folder = -1;
}

namespace {

const int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// By name again, where there is no /proc: without waiting, and taken only
// when it is the file judged.
int ReopenByName(int folder, const char* name, const struct stat& judged,
                 int* descriptor) {
  *descriptor = openat(folder, name, kReadFlags | O_NONBLOCK);
  // Gone, or a link or a socket now: not the regular file judged.
  if (*descriptor < 0)
    return errno == ENOENT || errno == ELOOP || errno == ENXIO ? kChangedDuringRun
                                                               : errno;
  struct stat info;
  if (fstat(*descriptor, &info) != 0 || info.st_dev != judged.st_dev ||
      info.st_ino != judged.st_ino) {
    close(*descriptor);
    *descriptor = -1;
    return kChangedDuringRun;
  }
  return 0;
}

// A name in place is what the run replaces: it is judged on a descriptor
// that opens nothing (a FIFO waits for no writer, a device is not woken),
// and only a regular file is then opened for reading, as the very file
// judged.
int OpenRegularFile(int folder, const char* name, int* descriptor) {
  *descriptor = -1;
  const int path = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (path < 0)
    return errno;
  struct stat judged;
  int error = fstat(path, &judged) == 0 ? 0 : errno;
  if (error == 0 && !S_ISREG(judged.st_mode))
    error = kNotRegularFile;
  if (error == 0) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", path);
    *descriptor = open(self, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (*descriptor < 0)
      error = errno == ENOENT ? ReopenByName(folder, name, judged, descriptor)
                              : errno;
  }
  close(path);
  return error;
}

}  // namespace

int OpenFolderOfScript(const Script& script, FolderCache* cache) {
  if (cache->folder >= 0 && cache->top == script.top &&
      cache->within == script.within)
    return 0;
  CloseFolderCache(cache);
  int error = OpenScriptFolder(script, &cache->folder);
  if (error != 0) {
    cache->folder = -1;
    return error;
  }
  cache->top = script.top;
  cache->within = script.within;
  return 0;
}

int OpenJudged(const Script& script, const FolderCache& cache, InputFile* input) {
  int descriptor;
  int error = OpenRegularFile(cache.folder, script.name.c_str(), &descriptor);
  return error != 0 ? error : InputFromDescriptor(descriptor, input);
}

int OpenAsFound(const Script& script, const FolderCache& cache, InputFile* input) {
  // A walked script is opened without waiting: were it a FIFO now, the
  // open would wait for a writer that may never come.  O_NONBLOCK stays:
  // it changes nothing for a regular file.
  int descriptor = openat(cache.folder, script.name.c_str(),
                          kReadFlags | (script.walked ? O_NONBLOCK : 0));
  if (descriptor < 0)
    return errno;
  return InputFromDescriptor(descriptor, input);
}

int ShareFolder(const FolderCache& cache, int* folder) {
  *folder = fcntl(cache.folder, F_DUPFD_CLOEXEC, 0);
  return *folder < 0 ? errno : 0;
}
