// Cuts text into pieces: the characters up to and including the next LF, at
// most 1023 of them, after CR LF has been read as LF.  The reader works on
// bytes in memory, where they are; each piece is copied out into the
// caller's buffer.

#ifndef QUELT_RUN_PIECE_READER_H_
#define QUELT_RUN_PIECE_READER_H_

#include <cstddef>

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

// The length of the longest start of `data` that ends where a piece ends,
// whatever input follows `size`: up to the last LF (every LF ends a piece),
// or, without an LF, a whole number of 1023-character pieces whose reading
// did not need to look past `size`.  At least 1 for a `size` of 1025 or more.
size_t CompletePiecesLength(const char* data, size_t size);

// The length of the valid UTF-8 sequence of two or more bytes at `text`, or
// 0: overlong forms, surrogates and code points past U+10FFFF are not valid.
// `*point` is the code point.
size_t Utf8SequenceLength(const unsigned char* text, size_t length,
                          unsigned* point);

// How many UTF-16 code units the `length` bytes at `text` take, as
// editors count columns: one for each character below U+10000, two above,
// one for each byte that is not part of valid UTF-8.
size_t CountUtf16Units(const char* text, size_t length);

#endif  // QUELT_RUN_PIECE_READER_H_
