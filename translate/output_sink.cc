/*
 * Gathers text in a fixed buffer and hands it to the drain when more text needs room or a caller
 * flushes.
 */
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
  if (sink->size > 0 && !sink->failed) {
    char* next = sink->drain(sink->context, sink->data, sink->size);
    if (next == nullptr)
      sink->failed = true;
    else
      sink->data = next;
  }
  // Emptied after a failure too, where the gathered bytes are dropped.
  sink->size = 0;
  return !sink->failed;
}

void AppendSlow(OutputSink* sink, const char* text, size_t length) {
  while (!sink->failed) {
    size_t room = sink->capacity - sink->size;
    size_t part = length < room ? length : room;
    memcpy(sink->data + sink->size, text, part);
    sink->size += part;
    text += part;
    length -= part;
    // An exactly filled buffer is not drained here; it waits for the next append or flush.
    if (length == 0)
      return;
    FlushSink(sink);
  }
}
