// Where a suite's outputs go, and how one changes only when whole.
//
// A destination that does not exist yet is created exclusively and removed
// again on any failure; one that exists is replaced through a temporary
// file in its folder (named .quelt-..., which a walk never takes) and a
// rename, so that a reader sees the old bytes or the new ones and nothing
// between.  On Linux the folders below the output folder are opened one at
// a time from its descriptor without following links, so that a folder
// swapped for a link during the run cannot send a write elsewhere.

#ifndef QUELT_FILES_DESTINATION_H_
#define QUELT_FILES_DESTINATION_H_

#include <vector>

#include "files/script_files.h"

// The output folder of -o, opened once.
struct OutputRoot {
  PathString path;
  int folder;  // Linux: its descriptor
};

// Creates the folder and those above it as needed, and opens it.
int OpenOutputRoot(const PathString& path, OutputRoot* root);
void CloseOutputRoot(OutputRoot* root);

struct Destination {
  OutputFile file;  // what the conversion writes
  int folder;       // Linux: the destination's folder, owned
  PathString name;  // the destination, in `folder` (Windows: its path)
  PathString temporary;  // the file written, when it replaces one
  int place;             // in the list of files in flight
  bool created;          // a file was created for it, to remove on failure
};

// Opens the destination `below` the root (a relative path, with the
// platform's separator), creating the folders on its way.  Refused, with
// `*isInput` and 0, when it exists and is one of `inputs`.
int CreateDestination(const OutputRoot& root, const PathString& below,
                      const std::vector<FileIdentity>& inputs,
                      Destination* destination, bool* isInput);

// Opens a temporary file beside `script` (beside the file a link points
// to: the link stays), with the script's permission bits and, where quelt
// may set them, its owner and group.
int CreateReplacement(const PathString& script, Destination* destination);

// Closes the output and puts it in place; with `sync`, flushed to the disk
// first, so that a crash leaves the old file or the new one.  On failure
// nothing is left of it.
int PublishDestination(Destination* destination, bool sync);

// Closes the output and removes what was created for it.
void AbandonDestination(Destination* destination);

#endif  // QUELT_FILES_DESTINATION_H_
