// What the end-to-end tests feed quelt and expect of it: scripts, their
// conversions as this platform writes them, and the old converter's
// messages.

#ifndef QUELT_TESTING_QUELT_TEXTS_H_
#define QUELT_TESTING_QUELT_TEXTS_H_

#include <string>

#include "testing/expected_text.h"
#include "testing/quelt_runner.h"

const char kUsage[] =
    "quelt <input file> <output file>\n"
    "<input file> - old style Tolmera script file to convert\n"
    "<output file> - file name for new style Tolmera script file\n";

// A line of the old converter's, then its usage text.
inline std::string Failure(const std::string& line) {
  return line + "\n" + kUsage;
}

// The end of the old converter's line for an output that is its input.
const char kSame[] = ": it is the input file";

const char kLogIsAScript[] =
    "the log is a script of the run; see quelt --help\n";

const char kUnknownKind[] =
    "(expected GET, GET_KEEP_ALIVE, SSL_GET or SSL_GET_KEEP_ALIVE)";

inline std::string Block(const char* classId, const char* url) {
  return ExpectedBlock(classId, url);
}

const std::string kHeader = ExpectedHeader();
// A destination as an older run of quelt left it, which a run may replace.
const std::string kOldOutput = kHeader + "# an older conversion\n";
// One that an older run left cut short, inside the header.
const std::string kCutHeader = kHeader.substr(0, 100);

const char kGood[] = "1 GET /a\n";
const char kMalformed[] = "x\n";
// The conversion of kGood, and the same as this platform writes it, then
// the same with a line more.
const std::string kGoodConverted = kHeader + Block("1", "/a");
const std::string kGoodOutput = Native(kGoodConverted);
const std::string kGoodOutputAndMore = kGoodOutput + Native("# more\n");
const std::string kGoodOutputThenOldStyle = kGoodOutput + Native("2 GET /b\n");
// The conversion of a script of comments alone: old style as much as new.
const std::string kCommentsConverted = Native(kHeader + "# only a comment\n");

// Several MiB of script, and its conversion: failures come after many
// buffered writes of the fast path, not at the first one.
std::string LargeScript();
std::string LargeScriptConverted();

#endif  // QUELT_TESTING_QUELT_TEXTS_H_
