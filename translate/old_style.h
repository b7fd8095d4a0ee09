// The old-style script: one piece of it (a line of at most 1023 characters)
// turned into new-style output, or rejected.

#ifndef QUELT_TRANSLATE_OLD_STYLE_H_
#define QUELT_TRANSLATE_OLD_STYLE_H_

#include <cstdint>

#include "translate/new_style.h"
#include "translate/output_sink.h"

// A piece and its terminating NUL.
const int kReadBufferSize = 1024;

struct RequestLine {
  int32_t classId;
  char requestKind[kFieldCapacity];
  // In line order; the first empty slot ends the list.
  char urls[kMaxUrls][kFieldCapacity];
};

// Converts one NUL-terminated piece, in a buffer of kReadBufferSize bytes: a
// pass-through line is copied, a request line becomes transaction blocks.
// False for a malformed piece, of which nothing is written.  The piece loses
// its trailing CR and LF characters.
bool ConvertScriptLine(char* piece, OutputSink* out);

// Removes CR and LF from the end of `line`, never its first character.
void TrimLineEnd(char* line);

// The first position at or after `at` that is neither a space nor a tab.
const char* SkipBlanks(const char* at);

// The first position at or after `at` that is a space, a tab or the NUL.
const char* FindBlank(const char* at);

// Reads a decimal number as "%d" does (white space, an optional sign,
// digits; the rest is left alone).  False when there are no digits or the
// number does not fit in 32 bits.
bool ReadClassId(const char* at, int32_t* classId);

#endif  // QUELT_TRANSLATE_OLD_STYLE_H_
