// A buffer in front of whatever takes the converted text: the translator
// appends to it and never learns where the bytes go.

#ifndef QUELT_TRANSLATE_OUTPUT_SINK_H_
#define QUELT_TRANSLATE_OUTPUT_SINK_H_

#include <cstddef>
#include <cstring>

// Takes the `size` bytes the sink has gathered in `data` and answers the
// buffer to gather the next ones in: `data` again, or another buffer of the
// same capacity while `data` is still being written.  Null when the bytes
// could not be written.
typedef char* (*DrainFunction)(void* context, char* data, size_t size);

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

inline void AppendChar(OutputSink* sink, char c) {
  if (sink->size < sink->capacity) {
    sink->data[sink->size++] = c;
    return;
  }
  AppendSlow(sink, &c, 1);
}

#endif  // QUELT_TRANSLATE_OUTPUT_SINK_H_
