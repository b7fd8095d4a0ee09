#include "cli/progress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "run/piece_reader.h"


namespace {

struct Range {
  unsigned first;
  unsigned last;
};

// East Asian Wide and Fullwidth: the blocks of CJK, Hangul, kana, the
// fullwidth forms and the emoji a path is likely to hold.
const Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks, drawn over the character before them, and the zero
// width spaces and joiners.
const Range kZeroWidth[] = {{0x0300, 0x036F}, {0x200B, 0x200F}};

template <size_t N>
bool InRanges(const Range (&ranges)[N], unsigned point) {
  for (const Range& range : ranges) {
    if (point >= range.first && point <= range.last)
      return true;
  }
  return false;
}

// The bytes of the character at `at`, and in `*columns` the columns it
// takes.
size_t NextCharacter(const std::string& text, size_t at, size_t* columns) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  unsigned point = 0;
  size_t length = bytes[at] >= 0x80
                      ? Utf8SequenceLength(bytes + at, text.size() - at, &point)
                      : 0;
  if (length == 0) {
    // ASCII, or a byte that is no UTF-8, which a terminal shows as one
    // replacement character.
    *columns = 1;
    return 1;
  }
  *columns = InRanges(kWide, point) ? 2 : InRanges(kZeroWidth, point) ? 0 : 1;
  return length;
}

}  // namespace

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    size_t columns;
    at += NextCharacter(text, at, &columns);
    width += columns;
  }
  return width;
}

std::string CutToWidth(const std::string& text, size_t width) {
  size_t used = 0;
  for (size_t at = 0; at < text.size();) {
    size_t columns;
    size_t length = NextCharacter(text, at, &columns);
    // A wide character that would straddle the last column is left out
    // whole; a combining mark after a full line stays with its letter.
    if (used + columns > width)
      return text.substr(0, at);
    used += columns;
    at += length;
  }
  return text;
}

void ProgressPrinter::Awaiting(size_t index, size_t total, const std::string& in) {
  console_->ShowProgress(index, total, in);
}
