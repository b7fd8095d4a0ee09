// The new-style script: the header block, pass-through lines and the
// transaction blocks a request line turns into.

#ifndef QUELT_TRANSLATE_NEW_STYLE_H_
#define QUELT_TRANSLATE_NEW_STYLE_H_

#include <cstddef>
#include <cstdint>

#include "translate/output_sink.h"

const int kMaxUrls = 100;

// The most a transaction block takes beside its URL: every line of it, both
// flags set, and the longest class number.
const size_t kMaxBlockTextLength = 145;

// A field of a line, where it stands in the line: no copy, no NUL.
struct Field {
  const char* text;
  size_t length;
};

// The header block every output file starts with: five lines of 78
// characters, then an empty line.
void WriteHeader(OutputSink* out);

// `line` as it stands, leading and trailing blanks included, then LF.
void WritePassThroughLine(OutputSink* out, const char* line, size_t length);

// One transaction block for each of the `count` URLs, in order.
void WriteTransactions(OutputSink* out, int32_t classId, const Field* urls,
                       int count, bool ssl, bool keepAlive);

// What reads the new style, to tell a script converted already.

// A line of the new style: NEW TRANSACTION, NEW REQUEST HTTP, or a
// "key = value" line of a transaction block; blanks around it and a line
// end after it allowed.
bool IsNewStyleLine(const char* line, size_t length);

// The input starts with the header block that quelt writes.
bool StartsWithHeader(const char* data, size_t size);

// The longest start of a file that LooksWrittenByQuelt needs: the header
// block with CR LF line ends, after a byte order mark.
const size_t kQueltsHeadLength = 408;

// Whether a file whose first bytes are `head` (all of them, or at least
// kQueltsHeadLength; `whole`: the file holds nothing more) is one quelt
// may write over: empty, starting with the whole header block as quelt
// writes it on either platform (LF or CR LF, a UTF-8 byte order mark
// before it allowed), or cut short inside that block.
bool LooksWrittenByQuelt(const char* head, size_t size, bool whole);

#endif  // QUELT_TRANSLATE_NEW_STYLE_H_
