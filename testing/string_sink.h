// An OutputSink that gathers into a string, for tests.

#ifndef QUELT_TESTING_STRING_SINK_H_
#define QUELT_TESTING_STRING_SINK_H_

#include <string>

#include "translate/output_sink.h"

struct StringSink {
  // Small, so that the tests also cross buffer boundaries.
  char buffer[64];
  std::string text;
  OutputSink sink;

  StringSink() { sink = MakeOutputSink(buffer, sizeof buffer, Drain, this); }

  // Everything written so far.
  const std::string& Text() {
    FlushSink(&sink);
    return text;
  }

  static char* Drain(void* context, char* data, size_t size) {
    static_cast<StringSink*>(context)->text.append(data, size);
    return data;
  }
};

#endif  // QUELT_TESTING_STRING_SINK_H_
