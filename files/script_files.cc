#include "files/script_files.h"

#include <cerrno>

#include "files/script_files_internal.h"

FileIdentity UnknownIdentity() {
  FileIdentity identity;
  identity.volume = 0;
  identity.index = 0;
  identity.size = 0;
  identity.modifiedNs = 0;
  identity.isRegular = false;
  identity.onOverlay = false;
  identity.present = false;
  identity.isFolder = false;
  identity.isLink = false;
  identity.error = 0;
  return identity;
}

// Only a regular file can be emptied by opening it.
bool SameRegularFile(const FileIdentity& a, const FileIdentity& b) {
  return a.isRegular && b.isRegular && a.volume == b.volume && a.index == b.index;
}

// errno of the failed call, and never 0 for a failure.
int LastError() {
  return errno != 0 ? errno : EIO;
}

namespace {

// Each LF goes out as CR LF, as a Windows text stream writes it.
int WriteWithCrLf(FILE* stream, const char* data, size_t size) {
  char translated[4096];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof translated) {
      int error = WriteBytes(stream, translated, used);
      if (error != 0)
        return error;
      used = 0;
    }
    if (data[i] == '\n')
      translated[used++] = '\r';
    translated[used++] = data[i];
  }
  return WriteBytes(stream, translated, used);
}

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.present && b.present && a.volume == b.volume && a.index == b.index;
}

bool IsOneOf(const FileIdentity& identity, const std::vector<FileIdentity>& files) {
  for (const FileIdentity& file : files) {
    if (SameFile(identity, file))
      return true;
  }
  return false;
}

void CloseInputFile(InputFile* file) {
  fclose(file->stream);
  file->stream = nullptr;
}

int WriteOutputToFile(void* file, const char* data, size_t size) {
  FILE* stream = static_cast<OutputFile*>(file)->stream;
  if (kWriteCrLf)
    return WriteWithCrLf(stream, data, size);
  return WriteBytes(stream, data, size);
}
