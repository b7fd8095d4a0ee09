// A ReadFunction over bytes in memory, handing them out a few at a time.

#ifndef QUELT_TESTING_MEMORY_SOURCE_H_
#define QUELT_TESTING_MEMORY_SOURCE_H_

#include <cerrno>
#include <cstring>
#include <string>

struct MemorySource {
  std::string bytes;
  size_t chunk;  // the most one read hands out
  size_t failAt = std::string::npos;  // the read that reaches here fails
  size_t at = 0;

  MemorySource(std::string text, size_t chunkSize)
      : bytes(std::move(text)), chunk(chunkSize) {}

  static size_t Read(void* context, char* data, size_t size, int* error) {
    MemorySource* source = static_cast<MemorySource*>(context);
    if (source->at >= source->failAt) {
      *error = EIO;
      return 0;
    }
    size_t count = source->bytes.size() - source->at;
    if (count > size)
      count = size;
    if (count > source->chunk)
      count = source->chunk;
    if (source->failAt != std::string::npos &&
        count > source->failAt - source->at)
      count = source->failAt - source->at;
    memcpy(data, source->bytes.data() + source->at, count);
    source->at += count;
    return count;
  }
};

#endif  // QUELT_TESTING_MEMORY_SOURCE_H_
