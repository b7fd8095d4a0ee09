// quelt: converts an old-style Tolmera script into a new-style one.
//
// Every message goes to standard output.  Exit status 0 after a conversion
// whose output was written whole, 1 after any failure.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <csignal>
#endif

#include "front/run.h"

namespace {

[[noreturn]] void PrintUsage() {
  fputs("quelt <input file> <output file>\n"
        "<input file> - old style Tolmera script file to convert\n"
        "<output file> - file name for new style Tolmera script file\n",
        stdout);
  exit(1);
}

void ReportStop(const RunResult& result, const char* inputPath,
                const char* outputPath) {
  switch (result.stop) {
    case RunStop::kEndOfInput:
      break;
    case RunStop::kInputNotOpened:
      printf("Unable to open input file %s\n", inputPath);
      break;
    case RunStop::kOutputIsInput:
      printf("Unable to open output file %s: it is the input file\n",
             outputPath);
      break;
    case RunStop::kOutputNotOpened:
      printf("Unable to open output file %s\n", outputPath);
      break;
    case RunStop::kMalformedPiece:
      printf("Error parsing line %" PRId64 " of %s\n", result.lineNumber,
             inputPath);
      break;
    case RunStop::kReadFailed:
      printf("Unable to read input file %s\n", inputPath);
      break;
    case RunStop::kWriteFailed:
      printf("Unable to write output file %s\n", outputPath);
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    PrintUsage();
#ifdef SIGXFSZ
  // Past a file-size limit a write should fail and be reported, not kill.
  signal(SIGXFSZ, SIG_IGN);
#endif
  const char* inputPath = argv[1];
  const char* outputPath = argv[2];
  FaultReport report = {nullptr, nullptr};
  RunResult result = RunConversion(inputPath, outputPath, report);
  ReportStop(result, inputPath, outputPath);
  if (result.stop != RunStop::kEndOfInput)
    PrintUsage();
  printf("File %s successfully converted and stored in %s\n", inputPath,
         outputPath);
  return 0;
}
