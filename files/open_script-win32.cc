// The Windows half of opening a script: by its verbatim path, with no
// folder kept open.

#include "files/open_script.h"

#include <windows.h>

#include "files/errors.h"
#include "files/platform-win32.h"

void CloseFolderCache(FolderCache* cache) {
  cache->folder = -1;
}

namespace {

// A name in place is what the run replaces: it is judged on a handle that
// asks for no access (a console or a pipe is not read), and must be a
// file on a disk (GetFileType) that is no folder.
int JudgeRegularFile(const PathString& path, FileIdentity* judged) {
  HANDLE handle = CreateFileW(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return ErrnoOfSystemError(GetLastError());
  *judged = IdentityOfHandle(handle);
  CloseHandle(handle);
  return judged->isRegular ? 0 : kNotRegularFile;
}

}  // namespace

int OpenScript(const Script& script, FolderCache*, InputFile* input,
               int* folder) {
  if (folder != nullptr)
    *folder = -1;
  const PathString path = VerbatimScriptPath(script);
  const bool judging = folder != nullptr && !script.walked;
  FileIdentity judged = FileIdentity();
  if (judging) {
    int error = JudgeRegularFile(path, &judged);
    if (error != 0)
      return error;
  }
  int error = OpenInputFile(path.c_str(), input);
  if (error != 0)
    return error;
  // Opened by its path again: a walked script must still be a regular
  // file, and a judged one the very file judged.
  if ((script.walked && !input->identity.isRegular) ||
      (judging && !SameFile(input->identity, judged))) {
    CloseInputFile(input);
    return kChangedDuringRun;
  }
  return 0;
}
