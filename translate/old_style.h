// The old-style script: one piece of it (a line of at most 1023 characters)
// turned into new-style output, or rejected, and why.

#ifndef QUELT_TRANSLATE_OLD_STYLE_H_
#define QUELT_TRANSLATE_OLD_STYLE_H_

#include <cstddef>

#include "translate/new_style.h"
#include "translate/output_sink.h"

// A piece is at most this many characters; the buffer that holds one also
// holds its terminating NUL.
const size_t kMaxPieceLength = 1023;
const size_t kReadBufferSize = kMaxPieceLength + 1;

// The most output one piece can give: kMaxUrls blocks, whose URLs together
// are no longer than the piece, or a pass-through line and its LF.
const size_t kMaxPieceOutput =
    kMaxUrls * kMaxBlockTextLength + kMaxPieceLength + 1;

// Converts one NUL-terminated piece, in a buffer of kReadBufferSize bytes: a
// pass-through line is copied, a request line becomes transaction blocks.
// False for a malformed piece, of which nothing is written.  The piece loses
// its trailing CR and LF characters.
bool ConvertScriptLine(char* piece, OutputSink* out);

// A piece as it was read, `length` bytes that may hold NUL bytes: converted
// as ConvertScriptLine does, but malformed when it holds a NUL, which would
// otherwise hide the rest of it.
bool ConvertPiece(char* piece, size_t length, OutputSink* out);

// Whether ConvertPiece accepts the piece, found without writing its
// output: for a run whose output nobody wants.  Trims the piece as
// ConvertPiece does.
bool AcceptsPiece(char* piece, size_t length);

// The same for a piece read where it is, which stays as it is: the
// `length` bytes at `text` are the piece but the LF that ends it, if any
// (the LF or CR LF read).
bool AcceptsPieceInPlace(const char* text, size_t length);

enum class Fault {
  kNone,
  kNotAClassNumber,     // the first field does not start with a number
  kClassOutOfRange,     // the number does not fit in 32 bits
  kNoRequestKind,       // nothing after the class number
  kUnknownRequestKind,  // the second field is none of the four kinds
  kNulByte,
  kUtf16,               // the NUL bytes of a first line saved as UTF-16
};

// Where and why ConvertPiece rejects a piece.  Offsets count bytes from the
// start of the piece.
struct Diagnosis {
  Fault fault;
  size_t column;  // where the fault is: the field, or the end of the line
  size_t length;  // of the faulty field from there, 0 at the end of a line
  size_t quoteStart;  // the text to quote in a message
  size_t quoteLength;
  // The script looks converted already: the piece is a line of the new
  // style's own, or the input starts with the header quelt writes.
  bool newStyle;
};

// Why ConvertPiece rejects `piece`, `length` bytes as read; kNone when it
// accepts it.  `firstLine`: the piece starts the input.
// `startsWithHeader`: the input starts with quelt's header.  Slow beside
// the conversion, and only wanted after a rejection.
Diagnosis DiagnoseScriptLine(const char* piece, size_t length, bool firstLine,
                             bool startsWithHeader = false);

#endif  // QUELT_TRANSLATE_OLD_STYLE_H_
