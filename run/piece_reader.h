// Cuts text into pieces: the characters up to and including the next LF, at
// most 1023 of them, after CR LF has been read as LF.  The reader works on
// bytes in memory, where they are; each piece is copied out into the
// caller's buffer.

#ifndef QUELT_RUN_PIECE_READER_H_
#define QUELT_RUN_PIECE_READER_H_

#include <cstddef>

// CountUtf16Units: the run counts the columns of the pieces read here
// with it, as editors count them.
#include "translate/text.h"

struct PieceReader {
  const char* data;
  size_t start;  // the unread bytes are data[start, end)
  size_t end;
};

// A reader over the `size` bytes at `data`.
PieceReader MakePieceReader(const char* data, size_t size);

// Cuts the next piece into `piece` (kReadBufferSize bytes), NUL-terminated,
// and answers its length, 0 at the end.  A piece may hold NUL bytes; the
// length tells where it ends.
size_t ReadPiece(PieceReader* reader, char* piece);

// The same without a copy: the next piece is the `*kept` bytes at `*text`,
// then an LF when `*endsLine`, in place of the LF or CR LF read.  Answers
// the piece's length, 0 at the end.
size_t NextPiece(PieceReader* reader, const char** text, size_t* kept,
                 bool* endsLine);

// The length of the longest start of `data` that ends where a piece ends,
// whatever input follows `size`: up to the last LF (every LF ends a piece),
// or, without an LF, a whole number of 1023-character pieces whose reading
// did not need to look past `size`.  At least 1 for a `size` of 1025 or more.
size_t CompletePiecesLength(const char* data, size_t size);

#endif  // QUELT_RUN_PIECE_READER_H_
