// The Windows half of opening a script: by its verbatim path, with no
// folder kept open.

#include "files/open_script.h"

#include <windows.h>

#include "files/errors.h"
#include "files/open_script_internal.h"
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

int OpenFolderOfScript(const Script&, FolderCache*) {
  return 0;
}

int OpenJudged(const Script& script, const FolderCache&, InputFile* input) {
  const PathString path = VerbatimScriptPath(script);
  FileIdentity judged = FileIdentity();
  int error = JudgeRegularFile(path, &judged);
  if (error != 0)
    return error;
  error = OpenInputFile(path.c_str(), input);
  if (error != 0)
    return error;
  // Opened by its path again: it must be the very file judged.
  if (!SameFile(input->identity, judged)) {
    CloseInputFile(input);
    return kChangedDuringRun;
  }
  return 0;
}

int OpenAsFound(const Script& script, const FolderCache&, InputFile* input) {
  return OpenInputFile(VerbatimScriptPath(script).c_str(), input);
}

int ShareFolder(const FolderCache&, int* folder) {
  *folder = -1;
  return 0;
}
