// Tells whether a whole file is a script in the new style as quelt writes
// it, and nothing else: the header block, then pass-through lines (blank
// lines, in pairs, and comments as the converter copies them) and
// transaction blocks (a URL of one field, neither empty nor holding a
// blank), every line within what one piece of a script can give, and
// every line ended by LF, or every one by CR LF, as the header is.  The
// file comes in parts of any size: the reader keeps none of them, only
// where it stands in the format.

#ifndef QUELT_TRANSLATE_NEW_STYLE_READER_H_
#define QUELT_TRANSLATE_NEW_STYLE_READER_H_

#include <cstddef>
#include <cstdint>

enum class NewStylePlace : unsigned char {
  kText,       // in one of the fixed texts that `texts` still allows
  kLineStart,  // between lines, outside a transaction block
  kEmptyLine,  // past the first of a pair of empty lines
  kBlanks,     // the blanks a pass-through line starts with
  kComment,    // past the '#' of a comment
  kClassId,
  kUrl,        // past the opening quote of a URL
  kRefused,    // the file cannot be in the new style
};

// Set by the header's first line end; a file has one kind throughout.
enum class NewStyleLineEnds : unsigned char { kUnknown, kLf, kCrLf };

struct NewStyleReader {
  NewStylePlace place;
  unsigned texts;   // kText: a bit for each fixed text still possible
  size_t matched;   // kText: how many bytes of those texts were read
  uint32_t classMagnitude;  // kClassId: the digits so far
  unsigned char classDigits;
  bool classNegative;
  bool ssl;         // the flags of the block read so far
  bool keepAlive;
  char last;        // kComment, kUrl: the line's last byte so far
  // kBlanks, kComment: the line's bytes so far, and the most it may hold;
  // kUrl: the same of what follows the opening quote.
  size_t length;
  size_t longest;
  NewStyleLineEnds lineEnds;
  // Unless the line ends are LF: a CR was the last byte, dropped if an LF
  // follows, a byte of the line otherwise.
  bool pendingCr;
};

void StartNewStyleReader(NewStyleReader* reader);

// Reads `size` more bytes of the file; false as soon as the file cannot be
// in the new style (the caller may stop feeding).
bool ReadNewStyle(NewStyleReader* reader, const char* data, size_t size);

// At the end of the file: whether the whole of it is in the new style.
bool EndsNewStyle(const NewStyleReader* reader);

#endif  // QUELT_TRANSLATE_NEW_STYLE_READER_H_
