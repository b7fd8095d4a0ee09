// quelt: converts an old-style Tolmera script into a new-style one.
//
// The messages that scripts parse go to standard output, as the old
// converter wrote them; what quelt adds for people (where a script is
// malformed and why, the system's reason for a failure) goes to standard
// error, which a successful run leaves empty.  Exit status 0 after a
// conversion whose output was written whole, 1 after any failure.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

#include "front/diagnostic.h"
#include "front/run.h"

namespace {

[[noreturn]] void PrintUsage() {
  fputs("quelt <input file> <output file>\n"
        "<input file> - old style Tolmera script file to convert\n"
        "<output file> - file name for new style Tolmera script file\n",
        stdout);
  exit(1);
}

// What the run tells of each malformed piece, as it finds them.
struct MalformedReport {
  std::string path;
  bool colour;
  int64_t described;
};

void DescribeEach(void* context, const MalformedPiece& piece) {
  MalformedReport* report = static_cast<MalformedReport*>(context);
  if (report->described == kMaxShownMalformedPieces)
    return;
  ++report->described;
  fputs(DescribeMalformed(report->path, piece, report->colour).c_str(), stderr);
}

// The message on standard output, then the reason on standard error.
void ReportStop(const RunResult& result, const char* inputPath,
                const char* outputPath) {
  std::string reason;
  switch (result.stop) {
    case RunStop::kEndOfInput:
      break;
    case RunStop::kInputNotOpened:
      printf("Unable to open input file %s\n", inputPath);
      reason = DescribeSystemError(inputPath, result.systemError);
      break;
    case RunStop::kOutputIsInput:
      printf("Unable to open output file %s: it is the input file\n",
             outputPath);
      reason = std::string("quelt: ") + outputPath + ": is the input file " +
               inputPath +
               (strcmp(outputPath, inputPath) != 0 ? " (by another name or link)\n"
                                                   : "\n");
      break;
    case RunStop::kOutputNotOpened:
      printf("Unable to open output file %s\n", outputPath);
      reason = DescribeSystemError(outputPath, result.systemError);
      break;
    case RunStop::kMalformedPiece:
      printf("Error parsing line %" PRId64 " of %s\n", result.lineNumber,
             inputPath);
      reason = SummarizeMalformed(inputPath, result, result.readOn);
      break;
    case RunStop::kReadFailed:
      printf("Unable to read input file %s\n", inputPath);
      reason = DescribeSystemError(inputPath, result.systemError);
      break;
    case RunStop::kWriteFailed:
      printf("Unable to write output file %s\n", outputPath);
      reason = DescribeSystemError(outputPath, result.systemError);
      break;
  }
  fflush(stdout);
  fputs(reason.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr,
            "quelt: expected 2 arguments (input file, output file), got %d\n",
            argc - 1);
    PrintUsage();
  }
#ifdef SIGXFSZ
  // Past a file-size limit a write should fail and be reported, not kill.
  signal(SIGXFSZ, SIG_IGN);
#endif
  const char* inputPath = argv[1];
  const char* outputPath = argv[2];
  MalformedReport malformed = {inputPath, WantsColour(), 0};
  FaultReport report = {DescribeEach, &malformed};
  RunResult result = RunConversion(inputPath, outputPath, report);
  ReportStop(result, inputPath, outputPath);
  if (result.stop != RunStop::kEndOfInput)
    PrintUsage();
  printf("File %s successfully converted and stored in %s\n", inputPath,
         outputPath);
  // The conversion is done, but whoever waits for this line would not know.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    int error = errno != 0 ? errno : EIO;
    fputs(DescribeSystemError("standard output", error).c_str(), stderr);
    return 1;
  }
  return 0;
}
