// What quelt tells people on standard error: where a script is malformed
// and why, in the form editors jump to (path:line:column: error: reason,
// then the line and a caret under the fault), and why a file could not be
// used.  Each function answers the text; the caller prints it.

#ifndef QUELT_FRONT_DIAGNOSTIC_H_
#define QUELT_FRONT_DIAGNOSTIC_H_

#include <cstdint>
#include <string>

#include "front/run.h"

// At most this many malformed pieces are described; the rest are counted.
const int64_t kMaxShownMalformedPieces = 20;

// Bold and red where standard error is a terminal and NO_COLOR is unset or
// empty.
bool WantsColour();

// The three lines that describe one malformed piece of `path`.
std::string DescribeMalformed(const std::string& path,
                              const MalformedPiece& piece, bool colour);

// What follows the descriptions: how many were not shown, how many there
// were, and whether quelt stopped looking.  `readOn`: the rest of the input
// was read after the first one.
std::string SummarizeMalformed(const std::string& path, const RunResult& result,
                               bool readOn);

// "quelt: <path>: <the system's reason>".
std::string DescribeSystemError(const std::string& path, int error);

// The text of a piece as a message shows it: printable ASCII and valid UTF-8
// as they are, tabs as they are, every other byte as \xNN.
std::string EscapeText(const char* text, size_t length);

#endif  // QUELT_FRONT_DIAGNOSTIC_H_
