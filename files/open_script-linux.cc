// The Linux half of opening a script: at a descriptor of its folder, which
// stays open for the scripts of the same folder after it.

#include "files/open_script.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

int OpenScript(const Script& script, FolderCache* cache, InputFile* input,
               int* folder) {
  if (folder != nullptr)
    *folder = -1;
  if (cache->folder < 0 || cache->top != script.top ||
      cache->within != script.within) {
    CloseFolderCache(cache);
    int error = OpenScriptFolder(script, &cache->folder);
    if (error != 0) {
      cache->folder = -1;
      return error;
    }
    cache->top = script.top;
    cache->within = script.within;
  }
  int descriptor;
  if (folder != nullptr && !script.walked) {
    int error = OpenRegularFile(cache->folder, script.name.c_str(), &descriptor);
    if (error != 0)
      return error;
  } else {
    // A walked script is opened without waiting: were it a FIFO now, the
    // open would wait for a writer that may never come.
    descriptor = openat(cache->folder, script.name.c_str(),
                        kReadFlags | (script.walked ? O_NONBLOCK : 0));
    if (descriptor < 0)
      return errno;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file.
  int error = InputFromDescriptor(descriptor, input);
  if (error != 0)
    return error;
  if (script.walked && !input->identity.isRegular) {
    CloseInputFile(input);
    return kChangedDuringRun;
  }
  if (folder != nullptr) {
    *folder = fcntl(cache->folder, F_DUPFD_CLOEXEC, 0);
    if (*folder < 0) {
      error = errno;
      CloseInputFile(input);
      return error;
    }
  }
  return 0;
}
