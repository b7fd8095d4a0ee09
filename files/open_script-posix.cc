// The POSIX half of opening a script: at a descriptor of its folder, which
// stays open for the scripts of the same folder after it.

#include "files/open_script.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

void CloseFolderCache(FolderCache* cache) {
  if (cache->folder >= 0)
    close(cache->folder);
  cache->folder = -1;
}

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
  // A walked script is opened without waiting: were it a FIFO now, the
  // open would wait for a writer that may never come.
  int descriptor =
      openat(cache->folder, script.name.c_str(),
             O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC |
                 (script.walked ? O_NONBLOCK : 0));
  if (descriptor < 0)
    return errno;
  // O_NONBLOCK stays: it changes nothing for a regular file.
  int error = InputFromDescriptor(descriptor, input);
  if (error != 0)
    return error;
  if (script.walked && !input->identity.known) {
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
