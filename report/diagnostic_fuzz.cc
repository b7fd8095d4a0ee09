// What standard error says of a malformed piece, for any piece and any
// path: with colour off, valid UTF-8 without a control byte but LF and TAB
// and without the code points that act on a terminal or hide text; with
// colour on, the same text with nothing added but quelt's own SGR
// sequences.
//
// The first byte gives the length of the path (up to 63 bytes), the path
// follows, then the piece (up to 1023 bytes).

#include <cstdint>
#include <cstring>
#include <string>

#include "report/diagnostic.h"
#include "testing/fuzz_check.h"
#include "translate/old_style.h"

namespace {

// An independent reading of UTF-8: the code points, or false where the
// bytes are not UTF-8 (overlong forms, surrogates, past U+10FFFF).
bool ShownSafely(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
        return false;
      ++i;
      continue;
    }
    size_t count = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (count == 0 || i + count > text.size())
      return false;
    uint32_t point = c & (0xFF >> (count + 1));
    for (size_t k = 1; k < count; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      point = point << 6 | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[count] || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    if ((point >= 0x80 && point <= 0x9F) || (point >= 0x200B && point <= 0x200F) ||
        (point >= 0x202A && point <= 0x202E) ||
        (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF)
      return false;
    i += count;
  }
  return true;
}

std::string WithoutOwnColours(std::string text) {
  for (const char* sequence : {"\033[1;31m", "\033[1m", "\033[0m"}) {
    for (size_t at = text.find(sequence); at != std::string::npos;
         at = text.find(sequence, at))
      text.erase(at, strlen(sequence));
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  size_t pathLength = data[0] % 64;
  if (1 + pathLength >= size)
    return 0;
  const std::string path(reinterpret_cast<const char*>(data) + 1, pathLength);
  std::string text(reinterpret_cast<const char*>(data) + 1 + pathLength,
                   size - 1 - pathLength);
  if (text.size() > kMaxPieceLength)
    text.resize(kMaxPieceLength);

  MalformedPiece piece;
  piece.number = 1 + data[0] / 64;
  piece.line = piece.number;
  piece.column = data[0] & 1 ? 1 : 1024;
  piece.text = text.data();
  piece.length = text.size();
  piece.lineGoesOn = (data[0] & 2) != 0;
  piece.diagnosis = DiagnoseScriptLine(text.data(), text.size(), piece.line == 1);
  if (piece.diagnosis.fault == Fault::kNone)
    return 0;

  const std::string plain = DescribeMalformed(path, piece, false);
  Check(ShownSafely(plain), "a description shows no byte raw");
  Check(WithoutOwnColours(DescribeMalformed(path, piece, true)) == plain,
        "colour adds nothing but quelt's own SGR sequences");
  Check(ShownSafely(DescribeSystemError(path, 2)), "a path shows no byte raw");
  ScriptEnd end;
  end.malformedPieces = 1;
  end.readOn = true;
  Check(ShownSafely(SummarizeMalformed(path, end)),
        "a summary shows no byte raw");
  return 0;
}
