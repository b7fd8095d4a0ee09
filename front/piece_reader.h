// Cuts the input into pieces: the characters up to and including the next
// LF, at most 1023 of them, after CR LF has been read as LF.  Reads the
// source in large blocks; a piece is copied out of the block into the
// caller's buffer.

#ifndef QUELT_FRONT_PIECE_READER_H_
#define QUELT_FRONT_PIECE_READER_H_

#include <cstddef>

// Reads up to `size` bytes into `data`; answers how many, 0 at the end of the
// input.  Sets `*failed` when the input could not be read.
typedef size_t (*ReadFunction)(void* context, char* data, size_t size,
                               bool* failed);

struct PieceReader {
  ReadFunction read;
  void* context;
  // As a Windows text-mode stream: Ctrl-Z (0x1A) ends the input.
  bool ctrlZEndsInput;
  char* block;
  size_t capacity;
  size_t start;  // the unread bytes are block[start, end)
  size_t end;
  bool sourceDone;  // nothing more will come from the source
  bool failed;
};

// The smallest block a reader works with: a whole piece and a CR LF pair.
const size_t kMinReaderBlock = 2048;

PieceReader MakePieceReader(ReadFunction read, void* context, char* block,
                            size_t capacity, bool ctrlZEndsInput);

// A reader over `size` bytes in memory, read where they are: `data` must
// stay readable for kCopyStride bytes past `size`.
PieceReader MakeMemoryPieceReader(char* data, size_t size);

// The length of the longest start of `data` that ends where a piece ends,
// whatever input follows `size`: up to the last LF (every LF ends a piece),
// or, without an LF, a whole number of 1023-character pieces whose reading
// did not need to look past `size`.  At least 1 for a `size` of 1025 or more.
size_t CompletePiecesLength(const char* data, size_t size);

// Cuts the next piece into `piece` (kReadBufferSize bytes), NUL-terminated,
// and answers its length: 0 at the end of the input or when the input could
// not be read (then `failed` is set).  A piece may hold NUL bytes; the length
// tells where it ends.
size_t ReadPiece(PieceReader* reader, char* piece);

#endif  // QUELT_FRONT_PIECE_READER_H_
