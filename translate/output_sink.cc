#include "translate/output_sink.h"

OutputSink MakeOutputSink(char* buffer, size_t capacity, DrainFunction drain,
                          void* context) {
  OutputSink sink;
  sink.data = buffer;
  sink.capacity = capacity;
  sink.size = 0;
  sink.drain = drain;
  sink.context = context;
  sink.failed = false;
  return sink;
}

bool FlushSink(OutputSink* sink) {
  if (sink->size > 0 && !sink->failed &&
      !sink->drain(sink->context, sink->data, sink->size))
    sink->failed = true;
  sink->size = 0;
  return !sink->failed;
}

void AppendSlow(OutputSink* sink, const char* text, size_t length) {
  FlushSink(sink);
  if (sink->failed)
    return;
  if (length <= sink->capacity) {
    memcpy(sink->data, text, length);
    sink->size = length;
    return;
  }
  // Larger than the whole buffer: no use copying it piecewise.
  if (!sink->drain(sink->context, text, length))
    sink->failed = true;
}
