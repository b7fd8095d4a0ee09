// What quelt says of one script: the line on standard output, word for word
// the old converter's, which calling scripts parse, and the reasons on
// standard error.  Every text of standard output is here.

#ifndef QUELT_REPORT_MESSAGES_H_
#define QUELT_REPORT_MESSAGES_H_

#include <string>

#include "files/errors.h"
#include "report/outcome.h"

// The usage text: on standard output after a failure of the two-argument
// form, and at the start of --help.
extern const char kUsage[];

// --help: the usage text, then the forms for many scripts and the options.
std::string HelpText();
// --version: "quelt 1.0.0".
std::string VersionText();

// What quelt says of one script, on each stream.
struct ScriptTexts {
  std::string out;  // standard output, ending in LF
  std::string err;  // standard error: the reasons, each ending in LF
};

// How the conversion of `in` into `out` ended, as quelt says it.
// `samePath`: the two paths are spelled alike.  `described`: the
// descriptions of the malformed lines, which come before their summary.
ScriptTexts DescribeStop(const ScriptEnd& end, const std::string& in,
                         const std::string& out, bool samePath,
                         const std::string& described);

// "Output file OUT has no script": --check -o DIR --orphans.
std::string OrphanMessage(const std::string& out);

// "File IN successfully converted and stored in OUT".
std::string ConvertedMessage(const std::string& in, const std::string& out);

#endif  // QUELT_REPORT_MESSAGES_H_
