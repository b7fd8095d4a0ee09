// Text as quelt counts and shows it: the columns editors count, the
// escaping that keeps a script's bytes and a path's off a terminal, and the
// columns a terminal draws.  Text is read as UTF-8, one character at a time
// by DecodeUtf8, so that all of them agree on where a character ends; a
// byte that is not part of valid UTF-8 is a character of its own.

#ifndef QUELT_TRANSLATE_TEXT_H_
#define QUELT_TRANSLATE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// How a tab shows.
enum class TabShows {
  kAsItIs,     // in a source line, where the caret line keeps it too
  kBackslash,  // \t, in a quote
  kEscaped,    // \x09, in a path
};

// One character as shown: its bytes in the text, what shows for it, and
// the cells it takes in a source line (a tab 8, a character of two or more
// bytes 1).
struct ShownCharacter {
  size_t start;
  size_t length;
  std::string text;
  size_t cells;
};

// Every byte that standard error shows of a script or a path goes through
// here, so that none of them acts on a terminal: printable ASCII and valid
// UTF-8 as they are; C1 controls and the invisible or reordering code
// points as \u{XXXX}; C0 controls, DEL and invalid UTF-8 as \xNN.  A
// backslash stays as it is, as in a Windows path.
std::vector<ShownCharacter> ShowText(const char* text, size_t length,
                                     TabShows tab);

// ShowText joined: a quoted text shows a tab as \t, a path as \x09.
std::string EscapeText(const char* text, size_t length);
std::string ShowPath(const std::string& path);

// The columns UTF-8 `text` takes on a terminal: two for an East Asian wide
// or fullwidth character, none for a combining mark or a zero-width space,
// one for any other character and for each byte that is not UTF-8.
size_t DisplayWidth(const std::string& text);

// The longest start of `text` that takes at most `width` columns, cut
// between characters.
std::string CutToWidth(const std::string& text, size_t width);

// The longest end of `text` that takes at most `width` columns, cut
// between characters; a combining mark whose letter is cut off goes with
// it.
std::string KeepEndWithinWidth(const std::string& text, size_t width);

// FNV-1a of 64 bits over `size` bytes, from `hash` (kTextHashStart for a
// first part), and a byte that ends the part, so that "ab" "c" and "a" "bc"
// differ: the same on every platform and run, for fingerprints that need
// to stay the same, not to withstand anyone.
const uint64_t kTextHashStart = 14695981039346656037ULL;
uint64_t HashText(uint64_t hash, const char* data, size_t size);

#endif  // QUELT_TRANSLATE_TEXT_H_
