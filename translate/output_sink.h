// A buffer in front of whatever takes the converted text: the translator
// appends to it and never learns where the bytes go.

#ifndef QUELT_TRANSLATE_OUTPUT_SINK_H_
#define QUELT_TRANSLATE_OUTPUT_SINK_H_

#include <cstddef>
#include <cstring>

// Takes `size` bytes the sink has gathered; answers false when they could not
// be written.
typedef bool (*DrainFunction)(void* context, const char* data, size_t size);

struct OutputSink {
  char* data;
  size_t capacity;
  size_t size;
  DrainFunction drain;
  void* context;
  // Set by the first failed drain; from then on the sink drops what it gets.
  bool failed;
};

// A sink that gathers into `buffer` and hands full buffers to `drain`.
OutputSink MakeOutputSink(char* buffer, size_t capacity, DrainFunction drain,
                          void* context);

// Hands everything gathered so far to the drain.  False once any drain failed.
bool FlushSink(OutputSink* sink);

// Out of line: the text does not fit in what is left of the buffer.
void AppendSlow(OutputSink* sink, const char* text, size_t length);

inline void Append(OutputSink* sink, const char* text, size_t length) {
  if (length <= sink->capacity - sink->size) {
    memcpy(sink->data + sink->size, text, length);
    sink->size += length;
    return;
  }
  AppendSlow(sink, text, length);
}

// Appends the first `length` bytes of `text`, which may be read up to
// `readable` bytes.  The copy runs in whole 32-byte strides: for short texts
// that is much faster than a copy of the exact length, and the bytes past
// `length` land where the next append overwrites them.
inline void AppendBounded(OutputSink* sink, const char* text, size_t length,
                          size_t readable) {
  const size_t kStride = 32;
  size_t strided = (length + kStride - 1) & ~(kStride - 1);
  if (strided <= readable && strided <= sink->capacity - sink->size) {
    char* to = sink->data + sink->size;
    for (size_t i = 0; i < strided; i += kStride)
      memcpy(to + i, text + i, kStride);
    sink->size += length;
    return;
  }
  Append(sink, text, length);
}

inline void AppendChar(OutputSink* sink, char c) {
  if (sink->size < sink->capacity) {
    sink->data[sink->size++] = c;
    return;
  }
  AppendSlow(sink, &c, 1);
}

#endif  // QUELT_TRANSLATE_OUTPUT_SINK_H_
