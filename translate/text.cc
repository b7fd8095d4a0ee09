#include "translate/text.h"

#include <cstdio>
#include <cstring>

namespace {

// Valid code points that would act on a terminal or hide what a line says:
// C1 controls (U+009B is a CSI), zero-width characters and marks, the
// embeddings, overrides and isolates that reorder text ("Trojan Source"),
// and a byte order mark, which shows as nothing.
bool IsHidden(unsigned point) {
  return (point >= 0x80 && point <= 0x9F) ||
         (point >= 0x200B && point <= 0x200F) ||
         (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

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

size_t Columns(const Utf8Character& character) {
  // A terminal shows a byte that is no UTF-8 as one replacement character.
  if (!character.valid)
    return 1;
  return InRanges(kWide, character.point)       ? 2
         : InRanges(kZeroWidth, character.point) ? 0
                                                 : 1;
}

std::string Joined(const std::vector<ShownCharacter>& shown) {
  std::string text;
  for (const ShownCharacter& one : shown)
    text += one.text;
  return text;
}

// DecodeUtf8, which the walks below take inline: called for each byte, it
// made the count of an ASCII line four times slower.
inline Utf8Character Decode(const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  const Utf8Character notUtf8 = {1, false, 0};
  const unsigned char lead = bytes[0];
  if (lead < 0x80)
    return Utf8Character{1, true, lead};
  size_t count;
  unsigned least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    least = 0x10000;
  } else {
    return notUtf8;
  }
  if (count > length)
    return notUtf8;
  unsigned point = lead & (0x7F >> count);
  for (size_t i = 1; i < count; ++i) {
    if ((bytes[i] & 0xC0) != 0x80)
      return notUtf8;
    point = (point << 6) | (bytes[i] & 0x3F);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return notUtf8;
  return Utf8Character{count, true, point};
}

}  // namespace

Utf8Character DecodeUtf8(const char* text, size_t length) {
  return Decode(text, length);
}

size_t CountUtf16Units(const char* text, size_t length) {
  size_t units = 0;
  for (size_t at = 0; at < length;) {
    const Utf8Character character = Decode(text + at, length - at);
    units += character.valid && character.point >= 0x10000 ? 2 : 1;
    at += character.length;
  }
  return units;
}

std::vector<ShownCharacter> ShowText(const char* text, size_t length,
                                     TabShows tab) {
  std::vector<ShownCharacter> shown;
  for (size_t at = 0; at < length;) {
    const Utf8Character character = Decode(text + at, length - at);
    const unsigned char c = static_cast<unsigned char>(text[at]);
    ShownCharacter one;
    if (c == '\t' && tab == TabShows::kAsItIs) {
      one = ShownCharacter{at, 1, "\t", 8};
    } else if (c == '\t' && tab == TabShows::kBackslash) {
      one = ShownCharacter{at, 1, "\\t", 2};
    } else if (c >= 0x20 && c < 0x7F) {
      one = ShownCharacter{at, 1, std::string(1, static_cast<char>(c)), 1};
    } else if (!character.valid || character.point < 0x80) {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      one = ShownCharacter{at, 1, escaped, 4};
    } else if (IsHidden(character.point)) {
      char escaped[16];
      snprintf(escaped, sizeof escaped, "\\u{%04X}", character.point);
      one = ShownCharacter{at, character.length, escaped, strlen(escaped)};
    } else {
      one = ShownCharacter{at, character.length,
                           std::string(text + at, character.length), 1};
    }
    at += one.length;
    shown.push_back(one);
  }
  return shown;
}

std::string EscapeText(const char* text, size_t length) {
  return Joined(ShowText(text, length, TabShows::kBackslash));
}

std::string ShowPath(const std::string& path) {
  return Joined(ShowText(path.data(), path.size(), TabShows::kEscaped));
}

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Character character =
        Decode(text.data() + at, text.size() - at);
    width += Columns(character);
    at += character.length;
  }
  return width;
}

std::string CutToWidth(const std::string& text, size_t width) {
  size_t used = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Character character =
        Decode(text.data() + at, text.size() - at);
    const size_t columns = Columns(character);
    // A wide character that would straddle the last column is left out
    // whole; a combining mark after a full line stays with its letter.
    if (used + columns > width)
      return text.substr(0, at);
    used += columns;
    at += character.length;
  }
  return text;
}

std::string KeepEndWithinWidth(const std::string& text, size_t width) {
  size_t rest = DisplayWidth(text);
  for (size_t at = 0; at < text.size();) {
    const Utf8Character character =
        Decode(text.data() + at, text.size() - at);
    const size_t columns = Columns(character);
    // A mark at the start of what is kept would sit on whatever comes
    // before it, the ellipsis of the progress line.
    if (rest <= width && (at == 0 || columns != 0))
      return text.substr(at);
    rest -= columns;
    at += character.length;
  }
  return std::string();
}

uint64_t HashText(uint64_t hash, const char* data, size_t size) {
  const uint64_t kPrime = 1099511628211ULL;
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= kPrime;
  }
  hash ^= 0xFF;
  return hash * kPrime;
}
