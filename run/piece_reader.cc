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
size_t ReadPiece(PieceReader* reader, char* piece) {
  size_t unread = reader->end - reader->start;
  if (unread == 0)
    return 0;
  const char* raw = reader->data + reader->start;
  size_t window = unread < kDecisionWindow ? unread : kDecisionWindow;
  const char* lf = static_cast<const char*>(memchr(raw, '\n', window));
  if (lf != nullptr) {
    size_t lfAt = static_cast<size_t>(lf - raw);
    size_t kept = lfAt > 0 && raw[lfAt - 1] == '\r' ? lfAt - 1 : lfAt;
    if (kept < kMaxPiece) {
      reader->start += lfAt + 1;
      return CopyPiece(piece, raw, kept, true);
    }
  }
  size_t length = unread < kMaxPiece ? unread : kMaxPiece;
  reader->start += length;
  return CopyPiece(piece, raw, length, false);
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

size_t Utf8SequenceLength(const unsigned char* text, size_t length,
                          unsigned* point) {
  unsigned char lead = text[0];
  size_t count;
  unsigned min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (count > length)
    return 0;
  *point = lead & (0x7F >> count);
  for (size_t i = 1; i < count; ++i) {
    if ((text[i] & 0xC0) != 0x80)
      return 0;
    *point = (*point << 6) | (text[i] & 0x3F);
  }
  if (*point < min || *point > 0x10FFFF ||
      (*point >= 0xD800 && *point <= 0xDFFF))
    return 0;
  return count;
}

size_t CountUtf16Units(const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t units = 0;
  for (size_t at = 0; at < length;) {
    unsigned point = 0;
    size_t sequence = bytes[at] >= 0x80
                          ? Utf8SequenceLength(bytes + at, length - at, &point)
                          : 0;
    if (sequence == 0) {
      ++units;
      ++at;
    } else {
      units += point >= 0x10000 ? 2 : 1;
      at += sequence;
    }
  }
  return units;
}
