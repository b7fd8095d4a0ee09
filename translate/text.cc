#include "translate/text.h"

namespace {

// DecodeUtf8, which the count below takes inline: called for each byte, it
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
