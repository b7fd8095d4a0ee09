// Text as quelt counts it: the columns editors count.  Text is read as
// UTF-8, one character at a time by DecodeUtf8, which whatever else
// walks UTF-8 takes too, so that all agree on where a character ends; a
// byte that is not part of valid UTF-8 is a character of its own.

#ifndef QUELT_TRANSLATE_TEXT_H_
#define QUELT_TRANSLATE_TEXT_H_

#include <cstddef>

// One character: a valid UTF-8 sequence of one to four bytes, or a single
// byte that is none.  Overlong forms, surrogates and code points past
// U+10FFFF are not valid.
struct Utf8Character {
  size_t length;   // in bytes, 1 to 4
  bool valid;
  unsigned point;  // the code point where valid, 0 otherwise
};

// The character that starts the `length` bytes at `text` (at least one).
Utf8Character DecodeUtf8(const char* text, size_t length);

// How many UTF-16 code units the `length` bytes at `text` take, as
// editors count columns: one for each character below U+10000, two above,
// one for each byte that is not part of valid UTF-8.
size_t CountUtf16Units(const char* text, size_t length);

#endif  // QUELT_TRANSLATE_TEXT_H_
