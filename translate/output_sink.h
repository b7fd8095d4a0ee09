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

// Copies the few dozen bytes of a field or a line in copies of fixed size,
// the last one overlapping the one before, so that no byte outside either
// text is touched.  The compiler turns each into a move or two, where a copy
// of a length it cannot know becomes a call.  FIXME measured.
inline void CopyShort(char* to, const char* from, size_t length) {
  if (length >= 16) {
    for (size_t i = 0; i + 16 < length; i += 16)
      memcpy(to + i, from + i, 16);
    memcpy(to + length - 16, from + length - 16, 16);
  } else if (length >= 8) {
    memcpy(to, from, 8);
    memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 4) {
    memcpy(to, from, 4);
    memcpy(to + length - 4, from + length - 4, 4);
  } else if (length > 0) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  }
}

inline void Append(OutputSink* sink, const char* text, size_t length) {
  if (length <= sink->capacity - sink->size) {
    CopyShort(sink->data + sink->size, text, length);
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
