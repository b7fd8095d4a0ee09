#include "files/script_files.h"

#include "files/script_files_internal.h"

// Only a regular file can be emptied by opening it.
bool SameRegularFile(const FileIdentity& a, const FileIdentity& b) {
  return a.isRegular && b.isRegular && a.volume == b.volume && a.index == b.index;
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

void CloseInputFile(InputFile* file) {
  fclose(file->stream);
  file->stream = nullptr;
}

int WriteLines(FILE* stream, const char* data, size_t size, bool crlf) {
  if (crlf)
    return WriteWithCrLf(stream, data, size);
  return WriteBytes(stream, data, size);
}

int WriteOutputToFile(void* file, const char* data, size_t size) {
  const OutputFile* output = static_cast<OutputFile*>(file);
  return WriteLines(output->stream, data, size, output->crlf);
}
