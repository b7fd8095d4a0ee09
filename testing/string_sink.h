// An OutputSink that gathers into a string, for tests.

#ifndef QUELT_TESTING_STRING_SINK_H_
#define QUELT_TESTING_STRING_SINK_H_

#include <string>

#include "translate/output_sink.h"

struct StringSink {
  char buffer[4096];
  std::string text;
  OutputSink sink;

  // Small by default, so that the tests also cross buffer boundaries; a
  // larger one takes the paths where everything fits.
  explicit StringSink(size_t capacity = 64) {
    sink = MakeOutputSink(buffer, capacity < sizeof buffer ? capacity
                                                           : sizeof buffer,
                          Drain, this);
  }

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
