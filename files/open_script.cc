#include "files/open_script.h"

#include "files/open_script_internal.h"

int OpenScript(const Script& script, FolderCache* cache, InputFile* input,
               int* folder) {
  if (folder != nullptr)
    *folder = -1;
  int error = OpenFolderOfScript(script, cache);
  if (error != 0)
    return error;
  error = folder != nullptr && !script.walked ? OpenJudged(script, *cache, input)
                                              : OpenAsFound(script, *cache, input);
  if (error != 0)
    return error;
  // A script found by a walk that is no regular file now (a FIFO put there
  // since) would hang the run.
  if (script.walked && !input->identity.isRegular) {
    CloseInputFile(input);
    return kChangedDuringRun;
  }
  if (folder != nullptr) {
    error = ShareFolder(*cache, folder);
    if (error != 0) {
      CloseInputFile(input);
      return error;
    }
  }
  return 0;
}
