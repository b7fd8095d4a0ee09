// ConvertScriptLine on one piece of each kind of line, into a sink that
// throws the output away.

#include <cstring>

#include <benchmark/benchmark.h>

#include "translate/old_style.h"

namespace {

// Answers the buffer it was given, so the sink goes on gathering in the same memory and never
// counts as failed.
char* Discard(void*, char* data, size_t) {
  return data;
}

void BM_ConvertScriptLine(benchmark::State& state, const char* line) {
  static char buffer[1 << 16];
  OutputSink out = MakeOutputSink(buffer, sizeof buffer, Discard, nullptr);
  char piece[kReadBufferSize];
  // Counts the NUL as well, so that the copy below is terminated.
  size_t length = strlen(line) + 1;
  size_t written = 0;
  for (auto _ : state) {
    // Conversion trims the line end inside the piece, so each round needs a fresh copy; the
    // copying is part of the time measured.
    memcpy(piece, line, length);
    benchmark::DoNotOptimize(ConvertScriptLine(piece, &out));
    // Has to be read before the flush, which sets the size back to 0. It is the whole output of
    // the piece, because even the hundred-URL case, under 10000 bytes, fits in the buffer without
    // a drain on the way.
    written += out.size;
    FlushSink(&out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(length - 1));
  state.counters["out_bytes/line"] = benchmark::Counter(
      static_cast<double>(written) / static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(BM_ConvertScriptLine, comment,
                  "# scenario: browse the catalog and buy\n");
BENCHMARK_CAPTURE(BM_ConvertScriptLine, blank, "\n");
BENCHMARK_CAPTURE(BM_ConvertScriptLine, get_one_url,
                  "12 GET /catalog/index.htm\n");
BENCHMARK_CAPTURE(BM_ConvertScriptLine, ssl_keep_alive_six_urls,
                  "7\tSsl_Get_Keep_Alive /a/cart.htm /checkout.html?id=4711  "
                  "/pay.js\t/img/logo.jpg /static/site.css /account/orders\n");
// The URLs /0 to /99 are exactly 100, the most one piece converts.
BENCHMARK_CAPTURE(BM_ConvertScriptLine, hundred_urls,
                  "3 get /0 /1 /2 /3 /4 /5 /6 /7 /8 /9 /10 /11 /12 /13 /14 "
                  "/15 /16 /17 /18 /19 /20 /21 /22 /23 /24 /25 /26 /27 /28 "
                  "/29 /30 /31 /32 /33 /34 /35 /36 /37 /38 /39 /40 /41 /42 "
                  "/43 /44 /45 /46 /47 /48 /49 /50 /51 /52 /53 /54 /55 /56 "
                  "/57 /58 /59 /60 /61 /62 /63 /64 /65 /66 /67 /68 /69 /70 "
                  "/71 /72 /73 /74 /75 /76 /77 /78 /79 /80 /81 /82 /83 /84 "
                  "/85 /86 /87 /88 /89 /90 /91 /92 /93 /94 /95 /96 /97 /98 "
                  "/99\n");
BENCHMARK_CAPTURE(BM_ConvertScriptLine, malformed_kind, "5 POST /a /b /c\n");

}  // namespace

BENCHMARK_MAIN();
