// The Windows half of opening a script: by its verbatim path, with no
// folder kept open.

#include "files/open_script.h"

void CloseFolderCache(FolderCache* cache) {
  cache->folder = -1;
}

int OpenScript(const Script& script, FolderCache*, InputFile* input,
               int* folder) {
  if (folder != nullptr)
    *folder = -1;
  int error = OpenInputFile(VerbatimScriptPath(script).c_str(), input);
  if (error != 0)
    return error;
  if (script.walked && !input->identity.known) {
    CloseInputFile(input);
    return kChangedDuringRun;
  }
  return 0;
}
