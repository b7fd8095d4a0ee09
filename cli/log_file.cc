#include "cli/log_file.h"

#include <cstdlib>

namespace {

// The folder a path lies in, and its last component.
void Split(const PathString& path, PathString* folder, PathString* name) {
  size_t end = path.size();
  size_t at = end;
  while (at > 0 && !IsSeparator(path[at - 1]))
    --at;
  *name = path.substr(at);
  if (at == 0) {
    *folder = PathString(1, PathChar('.'));
    return;
  }
  *folder = path.substr(0, at);
}

FileIdentity Identity(const PathString& path) {
  return IdentityOfPath(path.c_str(), Links::kFollow);
}

// A folder's path without "./" parts and doubled separators.
PathString Tidy(const PathString& folder) {
  PathString tidy;
  for (size_t at = 0; at < folder.size();) {
    size_t end = at;
    while (end < folder.size() && !IsSeparator(folder[end]))
      ++end;
    const PathString part = folder.substr(at, end - at);
    if (!part.empty() && part != PathString(1, PathChar('.'))) {
      if (!tidy.empty() || (at > 0))
        tidy += PathChar('/');
      tidy += part;
    }
    at = end + 1;
  }
  return tidy;
}

// The path of the file a log that exists is, its links followed.
PathString Resolved(const PathString& log, const FileIdentity& file) {
#ifndef _WIN32
  if (file.present) {
    char* real = realpath(log.c_str(), nullptr);
    if (real != nullptr) {
      PathString path = real;
      free(real);
      return path;
    }
  }
#else
  (void)file;
#endif
  return log;
}

// Whether two folders, which need not be there yet, are one: a folder that
// is not there is one only as the two paths spell it.
bool SameFolder(const PathString& folder, const FileIdentity& identity,
                const PathString& other) {
  const FileIdentity otherIdentity = Identity(other);
  return identity.present ? SameFile(identity, otherIdentity)
                          : !otherIdentity.present && Tidy(folder) == Tidy(other);
}

// Where a log lands: the folder and name its path resolves to.
struct Landing {
  PathString folder;
  PathString name;
  FileIdentity folderIdentity;
};

Landing LandingOf(const PathString& log, const FileIdentity& file) {
  Landing landing;
  Split(Resolved(log, file), &landing.folder, &landing.name);
  landing.folderIdentity = Identity(landing.folder);
  return landing;
}

// Whether `path` names where the log lands, though neither may exist yet;
// by name first, which costs no call.
bool Names(const Landing& landing, const PathString& path) {
  PathString otherFolder;
  PathString otherName;
  Split(path, &otherFolder, &otherName);
  return SameName(landing.name, otherName) &&
         SameFolder(landing.folder, landing.folderIdentity, otherFolder);
}

}  // namespace

std::vector<FileIdentity> FilesNamed(const std::vector<PathString>& paths,
                                     bool dashIsStandardInput) {
  std::vector<FileIdentity> files;
  for (const PathString& path : paths) {
    const bool dash = path.size() == 1 && path[0] == '-';
    files.push_back(dash && dashIsStandardInput ? IdentityOfStandardInput()
                                                : Identity(path));
  }
  return files;
}

std::string RefuseLog(const PathString& log,
                      const std::vector<FileIdentity>& files,
                      const std::vector<PathString>& paths,
                      const ScriptsOfRun* scripts) {
  const size_t count = scripts != nullptr ? scripts->count : 0;
  const std::string shown = DisplayPath(log.c_str());
  FileIdentity file = Identity(log);
  if (file.isFolder)
    return shown + ": the log is a folder";
  if (file.isRegular) {
    const FileIdentity out = IdentityOfStandardOutput();
    const FileIdentity err = IdentityOfStandardError();
    if ((out.isRegular && SameFile(file, out)) || (err.isRegular && SameFile(file, err)))
      return shown + ": the log is the file standard output or standard error "
                     "writes to";
  }
  // A pipe too: the run would wait on it, opened for writing, for a
  // reader that is the run itself.
  if (file.present) {
    for (const FileIdentity& input : files) {
      if (SameFile(file, input))
        return shown + ": the log is a script of the run";
    }
    for (size_t i = 0; i < count; ++i) {
      if (SameFile(file, scripts->identity(scripts->context, i)))
        return shown + ": the log is a script of the run";
    }
  }
  // The log replaces the name that it resolves to, which a file the run
  // writes must not have.
  const Landing landing = LandingOf(log, file);
  for (const PathString& path : paths) {
    if (Names(landing, path))
      return shown + ": the log is a file the run writes";
  }
  for (size_t i = 0; i < count; ++i) {
    const PathString path = scripts->written(scripts->context, i);
    if (!path.empty() && Names(landing, path))
      return shown + ": the log is a file the run writes";
  }
  return std::string();
}

std::string RefuseLogAsStandardInput(const PathString& log, const PathString& name) {
  if (name.empty())
    return std::string();
  // Both as they resolve: either may be a link to the other.
  const Landing landing = LandingOf(log, Identity(log));
  const Landing named = LandingOf(name, Identity(name));
  if (!SameName(landing.name, named.name) ||
      !SameFolder(landing.folder, landing.folderIdentity, named.folder))
    return std::string();
  return DisplayPath(log.c_str()) +
         ": the log is the name --stdin-filename gives standard input";
}

std::string RefuseOneFileForTwoLogs(const PathString& sarif, const PathString& junit) {
  const FileIdentity first = Identity(sarif);
  const FileIdentity second = Identity(junit);
  bool same = first.present && second.present && SameFile(first, second);
  if (!first.present && !second.present) {
    PathString folder, name, otherFolder, otherName;
    Split(sarif, &folder, &name);
    Split(junit, &otherFolder, &otherName);
    same = SameName(name, otherName) &&
           SameFolder(folder, Identity(folder), otherFolder);
  }
  if (!same)
    return std::string();
  return DisplayPath(junit.c_str()) + ": --sarif and --junit name the same file";
}
