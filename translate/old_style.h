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

enum class Fault {
  kNone,
  kNotAClassNumber,     // the first field does not start with a number
  kClassOutOfRange,     // the number does not fit in 32 bits
  kNoRequestKind,       // nothing after the class number
  kUnknownRequestKind,  // the second field is none of the four kinds
  kNulByte,
  kUtf16,               // the NUL bytes of a first line saved as UTF-16
  // What the old rules accept, but drop or twist: a warning, or with
  // --strict a fault like the others.
  kUrlsDropped,       // fields past the 100th URL are not converted
  kAfterClassNumber,  // characters after the class number's digits are lost
  kNoUrl,             // a request line without a URL makes no request
  kUrlIsComment,      // a URL field that starts with #: no comment, URLs
  // A line longer than a piece: each piece converts as a line of its own.
  // Found by whoever reads the pieces, not in one of them.
  kReadInPieces,
};

// The warnings of a piece, a bit for each.
typedef unsigned Warnings;
inline Warnings WarningBit(Fault fault) {
  return 1u << static_cast<int>(fault);
}
// Those a piece shows by itself.
const Warnings kPieceWarnings =
    (1u << static_cast<int>(Fault::kUrlsDropped)) |
    (1u << static_cast<int>(Fault::kAfterClassNumber)) |
    (1u << static_cast<int>(Fault::kNoUrl)) |
    (1u << static_cast<int>(Fault::kUrlIsComment));
bool IsWarning(Fault fault);

// A piece as it was read, `length` bytes that may hold NUL bytes: converted
// as ConvertScriptLine does, but malformed when it holds a NUL, which would
// otherwise hide the rest of it.  `*found` gets the piece's warnings; one
// of them in `refused` makes it malformed.
bool ConvertPiece(char* piece, size_t length, OutputSink* out,
                  Warnings refused, Warnings* found);
bool ConvertPiece(char* piece, size_t length, OutputSink* out);

// Whether ConvertPiece accepts the piece, found without writing its
// output: for a run whose output nobody wants.  Trims the piece as
// ConvertPiece does.
bool AcceptsPiece(char* piece, size_t length);

// The same for a piece read where it is, which stays as it is: the
// `length` bytes at `text` are the piece but the LF that ends it, if any
// (the LF or CR LF read).  Its warnings as ConvertPiece finds them.  A
// caller that knows the piece holds no NUL byte, or no #, says so: a
// search of the whole chunk costs less than one of each piece.
bool AcceptsPieceInPlace(const char* text, size_t length, Warnings refused,
                         Warnings* found, bool mayHoldNul = true,
                         bool mayHoldHash = true);
bool AcceptsPieceInPlace(const char* text, size_t length);

// Whether an accepted piece was copied through (a comment, a blank line)
// rather than taken as a request line.
bool IsPassThroughPiece(const char* piece, size_t length);

// Where and why ConvertPiece rejects a piece, or warns of it.  Offsets
// count bytes from the start of the piece.
struct Diagnosis {
  Fault fault;
  size_t column;  // where the fault is: the field, or the end of the line
  size_t length;  // of the faulty field from there, 0 at the end of a line
  size_t quoteStart;  // the text to quote in a message
  size_t quoteLength;
  // The script looks converted already: the piece is a line of the new
  // style's own, or the input starts with the header quelt writes.
  bool newStyle;
  size_t dropped;  // kUrlsDropped: the URL fields not converted
};

// Why ConvertPiece rejects `piece`, `length` bytes as read; kNone when it
// accepts it.  `firstLine`: the piece starts the input.
// `startsWithHeader`: the input starts with quelt's header.  `refused`:
// the warnings that make a piece malformed.  Slow beside the conversion,
// and only wanted after a rejection.
Diagnosis DiagnoseScriptLine(const char* piece, size_t length, bool firstLine,
                             bool startsWithHeader = false,
                             Warnings refused = 0);

// Where the piece warning `warning` of an accepted piece is.
Diagnosis DiagnoseWarning(const char* piece, size_t length, Fault warning);

#endif  // QUELT_TRANSLATE_OLD_STYLE_H_
