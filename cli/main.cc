// quelt: converts an old-style Tolmera script into a new-style one.
//
// The messages that scripts parse go to standard output, as the old
// converter wrote them; what quelt adds for people (where a script is
// malformed and why, the system's reason for a failure) goes to standard
// error, which a successful run leaves empty.  Exit status 0 after a
// conversion whose output was written whole, 1 after any failure.
//
// On Windows the arguments arrive as UTF-16 (wmain): no path goes through
// the ANSI code page.  Messages name paths in UTF-8.
//
// A single --help (or -h) or --version answers on standard output with
// status 0; with an output path, --help is a file name like any other.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

#include "cli/console.h"
#include "report/diagnostic.h"
#include "run/run.h"
#include "files/script_files.h"

namespace {

const char kUsage[] =
    "quelt <input file> <output file>\n"
    "<input file> - old style Tolmera script file to convert\n"
    "<output file> - file name for new style Tolmera script file\n";

[[noreturn]] void PrintUsage() {
  Say(stdout, kUsage);
  exit(1);
}

// Text asked for (--help, --version): on standard output, and a failure to
// write it is a failure.
int Answer(const std::string& text) {
  errno = 0;
  if (Say(stdout, text) && fflush(stdout) == 0 && !ferror(stdout))
    return 0;
  Say(stderr, DescribeSystemError("standard output", errno));
  return 1;
}

bool Is(const PathChar* argument, const char* option) {
  for (; *option != '\0'; ++argument, ++option) {
    if (*argument != static_cast<PathChar>(*option))
      return false;
  }
  return *argument == 0;
}

// What the run tells of each malformed piece, as it finds them: kept until
// the output is closed, so that no message, to a pipe that closes or a
// terminal that blocks, can cost the output its bytes.
struct MalformedReport {
  std::string path;
  bool colour;
  int64_t described;
  std::string text;
};

void DescribeEach(void* context, const MalformedPiece& piece) {
  MalformedReport* report = static_cast<MalformedReport*>(context);
  if (report->described == kMaxShownMalformedPieces)
    return;
  ++report->described;
  report->text += DescribeMalformed(report->path, piece, report->colour);
}

// The message on standard output, then the reasons on standard error.
void ReportStop(const RunResult& result, const std::string& in,
                const std::string& out, bool samePath,
                const std::string& described) {
  std::string message;
  std::string reason;
  switch (result.stop) {
    case RunStop::kEndOfInput:
      return;
    case RunStop::kInputNotOpened:
      message = "Unable to open input file " + in;
      reason = DescribeSystemError(in, result.systemError);
      break;
    case RunStop::kOutOfMemory:
      message = "Unable to read input file " + in;
      reason = DescribeRunError(result.systemError);
      break;
    case RunStop::kOutputIsInput:
      message = "Unable to open output file " + out + ": it is the input file";
      reason = DescribeRefusal(out, in, result.refusal, samePath);
      break;
    case RunStop::kOutputIsStandardStream:
      message = "Unable to open output file " + out;
      reason = DescribeRefusal(out, in, result.refusal, samePath);
      break;
    case RunStop::kOutputNotOpened:
      message = "Unable to open output file " + out;
      reason = DescribeSystemError(out, result.systemError);
      break;
    case RunStop::kMalformedPiece: {
      char line[64];
      snprintf(line, sizeof line, "Error parsing line %" PRId64 " of ",
               result.lineNumber);
      message = line + in;
      reason = described + SummarizeMalformed(in, result, result.readOn);
      break;
    }
    case RunStop::kReadFailed:
      message = "Unable to read input file " + in;
      reason = DescribeSystemError(in, result.systemError);
      break;
    case RunStop::kWriteFailed:
      message = "Unable to write output file " + out;
      reason = DescribeSystemError(out, result.systemError);
      break;
  }
  Say(stdout, message + "\n");
  fflush(stdout);
  Say(stderr, reason);
}

int Main(int argc, PathChar** argv) {
  // Before any file is opened, so that none takes the place of a closed
  // standard stream and receives the messages meant for it.
  FillClosedStandardStreams();
#ifndef _WIN32
  // A write to a closed pipe, or past a file-size limit, should fail and be
  // reported, not kill.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
#endif
  if (argc == 2 && (Is(argv[1], "--help") || Is(argv[1], "-h")))
    return Answer(kUsage);
  if (argc == 2 && Is(argv[1], "--version"))
    return Answer("quelt " QUELT_VERSION "\n");
  if (argc != 3) {
    Say(stderr, "quelt: expected 2 arguments (input file, output file), got " +
                    std::to_string(argc - 1) + "\n");
    PrintUsage();
  }
  const std::string in = DisplayPath(argv[1]);
  const std::string out = DisplayPath(argv[2]);
  MalformedReport malformed = {in, WantsColour(), 0, std::string()};
  FaultReport report = {DescribeEach, &malformed};
  RunResult result = RunConversion(argv[1], argv[2], report);
  ReportStop(result, in, out, std::basic_string<PathChar>(argv[1]) == argv[2],
             malformed.text);
  if (result.stop != RunStop::kEndOfInput)
    PrintUsage();
  // The conversion is done, but whoever waits for this line would not know.
  return Answer("File " + in + " successfully converted and stored in " + out +
                "\n");
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return Main(argc, argv);
}
#else
int main(int argc, char** argv) {
  return Main(argc, argv);
}
#endif
