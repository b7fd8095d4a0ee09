// Where a --sarif or --junit log may go: never onto a file of the run, nor
// both onto one file.  A log is put in place by a rename, so it would
// replace whatever its name names; a log that is one of the run's inputs
// or outputs, the regular file that standard output or standard error
// writes to, or a folder, is an error of the command line, decided on the
// files before anything is written.

#ifndef QUELT_CLI_LOG_FILE_H_
#define QUELT_CLI_LOG_FILE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "files/identity.h"
#include "files/path.h"

// The files that the PATHs of the command line name now, their links
// followed: where `dashIsStandardInput` (every form but the two-argument
// one), a PATH of "-" is the file standard input reads.
std::vector<FileIdentity> FilesNamed(const std::vector<PathString>& paths,
                                     bool dashIsStandardInput);

// A suite's scripts, asked one at a time: what each is, and where it is
// written (empty for nowhere but itself), which a plan keeps no list of.
struct ScriptsOfRun {
  size_t count;
  FileIdentity (*identity)(const void* context, size_t index);
  PathString (*written)(const void* context, size_t index);
  const void* context;
};

// What is wrong with writing the log at `log`, in a line, or empty.
// `files` are files of the run that exist (the inputs); `paths` are where
// the run writes, which may not exist yet; `scripts`, when given, are
// more of each.
std::string RefuseLog(const PathString& log,
                      const std::vector<FileIdentity>& files,
                      const std::vector<PathString>& paths,
                      const ScriptsOfRun* scripts = nullptr);

// What is wrong with a log at `log` where --stdin-filename gives standard
// input `name` (empty for none), in a line, or empty: the log would be
// taken for the script by whatever reads it, and a later run on NAME
// would read the log.
std::string RefuseLogAsStandardInput(const PathString& log, const PathString& name);
// What is wrong with writing the two logs where they go, or empty: the
// same file, however the two paths spell it.
std::string RefuseOneFileForTwoLogs(const PathString& sarif, const PathString& junit);

#endif  // QUELT_CLI_LOG_FILE_H_
