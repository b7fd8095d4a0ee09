#include "files/open_script.h"

#include <cerrno>


#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void CloseFolderCache(FolderCache* cache) {
#ifndef _WIN32
  if (cache->folder >= 0)
    close(cache->folder);
#endif
  cache->folder = -1;
}

#ifdef _WIN32

int OpenScript(const Script& script, FolderCache*, InputFile* input,
               int* folder) {
  if (folder != nullptr)
    *folder = -1;
  return OpenInputFile(script.path.c_str(), input);
}

#else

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
  if (script.walked) {
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(descriptor);
      return kChangedDuringRun;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  }
  if (folder != nullptr) {
    *folder = fcntl(cache->folder, F_DUPFD_CLOEXEC, 0);
    if (*folder < 0) {
      int error = errno;
      close(descriptor);
      return error;
    }
  }
  int error = InputFromDescriptor(descriptor, input);
  if (error != 0 && folder != nullptr) {
    close(*folder);
    *folder = -1;
  }
  return error;
}

#endif
