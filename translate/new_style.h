// The new-style script: the header block, pass-through lines and the
// transaction blocks a request line turns into.

#ifndef QUELT_TRANSLATE_NEW_STYLE_H_
#define QUELT_TRANSLATE_NEW_STYLE_H_

#include <cstdint>

#include "translate/output_sink.h"

const int kMaxUrls = 100;
const int kFieldCapacity = 1024;

// The header block every output file starts with: five lines of 78
// characters, then an empty line.
void WriteHeader(OutputSink* out);

// `line` as it stands, leading and trailing blanks included, then LF.
void WritePassThroughLine(OutputSink* out, const char* line);

// One transaction block per URL, from the first slot up to the first empty
// one or the last slot.
void WriteTransactions(OutputSink* out, int32_t classId,
                       const char (*urls)[kFieldCapacity], bool ssl,
                       bool keepAlive);

#endif  // QUELT_TRANSLATE_NEW_STYLE_H_
