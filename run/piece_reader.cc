#include "run/piece_reader.h"

#include <cstring>

#include "translate/old_style.h"

namespace {

const size_t kMaxPiece = kMaxPieceLength;

// Raw bytes needed to decide where a piece ends: 1023 characters and an LF,
// of which at most one CR before the LF is dropped.
const size_t kDecisionWindow = kMaxPiece + 1;

size_t CopyPiece(char* piece, const char* raw, size_t length, bool endsLine) {
  memcpy(piece, raw, length);
  if (endsLine)
    piece[length++] = '\n';
  piece[length] = '\0';
  return length;
}

}  // namespace

PieceReader MakePieceReader(const char* data, size_t size) {
  PieceReader reader;
  reader.data = data;
  reader.start = 0;
  reader.end = size;
  return reader;
}

// Before the first LF nothing is translated, so a piece is the raw bytes up
// to the LF (less a CR right before it) when that fits in 1023 characters,
// and otherwise the first 1023 raw bytes.
size_t NextPiece(PieceReader* reader, const char** text, size_t* kept,
                 bool* endsLine) {
  size_t unread = reader->end - reader->start;
  if (unread == 0)
    return 0;
  const char* raw = reader->data + reader->start;
  *text = raw;
  size_t window = unread < kDecisionWindow ? unread : kDecisionWindow;
  const char* lf = static_cast<const char*>(memchr(raw, '\n', window));
  if (lf != nullptr) {
    size_t lfAt = static_cast<size_t>(lf - raw);
    *kept = lfAt > 0 && raw[lfAt - 1] == '\r' ? lfAt - 1 : lfAt;
    if (*kept < kMaxPiece) {
      reader->start += lfAt + 1;
      *endsLine = true;
      return *kept + 1;
    }
  }
  *kept = unread < kMaxPiece ? unread : kMaxPiece;
  *endsLine = false;
  reader->start += *kept;
  return *kept;
}

size_t ReadPiece(PieceReader* reader, char* piece) {
  const char* text;
  size_t kept;
  bool endsLine;
  if (NextPiece(reader, &text, &kept, &endsLine) == 0)
    return 0;
  return CopyPiece(piece, text, kept, endsLine);
}

size_t CompletePiecesLength(const char* data, size_t size) {
  for (size_t i = size; i > 0; --i) {
    if (data[i - 1] == '\n')
      return i;
  }
  // With no LF, each piece is 1023 raw bytes once its reading has seen the
  // byte after them.
  return size == 0 ? 0 : (size - 1) / kMaxPiece * kMaxPiece;
}
