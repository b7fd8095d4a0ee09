#include "report/messages.h"

#include <cinttypes>
#include <cstdio>

#include "report/diagnostic.h"

const char kUsage[] =
    "quelt <input file> <output file>\n"
    "<input file> - old style Tolmera script file to convert\n"
    "<output file> - file name for new style Tolmera script file\n";

std::string ConvertedMessage(const std::string& in, const std::string& out) {
  return "File " + in + " successfully converted and stored in " + out + "\n";
}

bool ConcernsOutput(RunStop stop) {
  return stop == RunStop::kOutputIsInput ||
         stop == RunStop::kOutputIsStandardStream ||
         stop == RunStop::kOutputNotOpened || stop == RunStop::kWriteFailed;
}

Said DescribeStop(const RunResult& result, const std::string& in,
                  const std::string& out, bool samePath,
                  const std::string& described) {
  Said said;
  switch (result.stop) {
    case RunStop::kEndOfInput:
      said.out = ConvertedMessage(in, out);
      return said;
    case RunStop::kInputNotOpened:
      said.out = "Unable to open input file " + in;
      said.err = DescribeSystemError(in, result.systemError);
      break;
    case RunStop::kOutOfMemory:
      said.out = "Unable to read input file " + in;
      said.err = DescribeRunError(result.systemError);
      break;
    case RunStop::kOutputIsInput:
      said.out = "Unable to open output file " + out;
      if (result.refusal == OutputRefusal::kInput ||
          result.refusal == OutputRefusal::kMaybeInput)
        said.out += ": it is the input file";
      said.err = DescribeRefusal(out, in, result.refusal, samePath);
      break;
    case RunStop::kOutputIsStandardStream:
      said.out = "Unable to open output file " + out;
      said.err = DescribeRefusal(out, in, result.refusal, samePath);
      break;
    case RunStop::kOutputNotOpened:
      said.out = "Unable to open output file " + out;
      said.err = DescribeSystemError(out, result.systemError);
      break;
    case RunStop::kMalformedPiece: {
      char line[64];
      snprintf(line, sizeof line, "Error parsing line %" PRId64 " of ",
               result.lineNumber);
      said.out = line + in;
      said.err = described + SummarizeMalformed(in, result, result.readOn);
      break;
    }
    case RunStop::kReadFailed:
      said.out = "Unable to read input file " + in;
      said.err = DescribeSystemError(in, result.systemError);
      break;
    case RunStop::kWriteFailed:
      said.out = "Unable to write output file " + out;
      said.err = DescribeSystemError(out, result.systemError);
      break;
  }
  said.out += "\n";
  return said;
}
