#include "translate/new_style_reader.h"

#include <cstring>

#include "translate/new_style_internal.h"

namespace {

struct FixedText {
  const char* text;
  size_t length;
  NewStylePlace next;  // where the reader stands once the text is read
  unsigned nextTexts;  // when `next` is kText: the texts that may follow
};

enum TextIndex {
  kHeaderText,
  kBlockStartText,
  kRequestText,
  kSslText,
  kKeepAliveText,
  kUrlStartText,
  kTextCount,
};

constexpr unsigned Bit(TextIndex index) {
  return 1u << index;
}

// A block's flags come in the writer's order, each where set; no text is
// the start of another, so at most one of those allowed ends at a byte.
const FixedText kTexts[kTextCount] = {
    {kHeader, sizeof kHeader - 1, NewStylePlace::kLineStart, 0},
    {kBlockStart, sizeof kBlockStart - 1, NewStylePlace::kClassId, 0},
    {kRequest, sizeof kRequest - 1, NewStylePlace::kText,
     Bit(kSslText) | Bit(kKeepAliveText) | Bit(kUrlStartText)},
    {kSsl, sizeof kSsl - 1, NewStylePlace::kText,
     Bit(kKeepAliveText) | Bit(kUrlStartText)},
    {kKeepAlive, sizeof kKeepAlive - 1, NewStylePlace::kText,
     Bit(kUrlStartText)},
    {kUrlStart, sizeof kUrlStart - 1, NewStylePlace::kUrl, 0},
};

// The text that closes a URL is the quote before the line's LF.
static_assert(sizeof kUrlEnd == 3 && kUrlEnd[0] == '"' && kUrlEnd[1] == '\n',
              "a URL line ends with a quote and LF");
// The class number ends at the LF that starts kRequest.
static_assert(kRequest[0] == '\n',
              "kRequest starts with the class number's LF");

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool Refuse(NewStyleReader* reader) {
  reader->place = NewStylePlace::kRefused;
  return false;
}

void ExpectTexts(NewStyleReader* reader, unsigned texts) {
  reader->place = NewStylePlace::kText;
  reader->texts = texts;
  reader->matched = 0;
}

void Follow(NewStyleReader* reader, const FixedText& text) {
  reader->place = text.next;
  switch (text.next) {
    case NewStylePlace::kText:
      ExpectTexts(reader, text.nextTexts);
      break;
    case NewStylePlace::kClassId:
      reader->classMagnitude = 0;
      reader->classDigits = 0;
      reader->classNegative = false;
      break;
    case NewStylePlace::kUrl:
      reader->last = '\0';  // not the quote that would close the URL
      break;
    default:
      break;
  }
}

bool ReadTextByte(NewStyleReader* reader, char c) {
  unsigned still = 0;
  const FixedText* ended = nullptr;
  for (int i = 0; i < kTextCount; ++i) {
    const FixedText& text = kTexts[i];
    if ((reader->texts & (1u << i)) == 0 || text.text[reader->matched] != c)
      continue;
    still |= 1u << i;
    if (reader->matched + 1 == text.length)
      ended = &text;
  }
  if (still == 0)
    return Refuse(reader);
  if (ended != nullptr) {
    Follow(reader, *ended);
    return true;
  }
  reader->texts = still;
  ++reader->matched;
  return true;
}

// The class number as FormatInt32 writes it: "0", or an optional '-' and
// digits without a leading zero, within 32 bits.  False, and the number
// left as it was, when no such number goes on with the digit `c`.
bool AddClassDigit(NewStyleReader* reader, char c) {
  bool leadingZero = reader->classDigits > 0 && reader->classMagnitude == 0;
  bool minusZero =
      reader->classNegative && reader->classDigits == 0 && c == '0';
  if (leadingZero || minusZero)
    return false;
  const uint64_t limit = reader->classNegative ? 2147483648u : 2147483647u;
  uint64_t magnitude =
      uint64_t{reader->classMagnitude} * 10 + static_cast<uint64_t>(c - '0');
  if (magnitude > limit)
    return false;
  reader->classMagnitude = static_cast<uint32_t>(magnitude);
  ++reader->classDigits;
  return true;
}

bool ReadClassIdByte(NewStyleReader* reader, char c) {
  if (IsDigit(c))
    return AddClassDigit(reader, c) || Refuse(reader);
  if (c == '-' && reader->classDigits == 0 && !reader->classNegative) {
    reader->classNegative = true;
    return true;
  }
  if (reader->classDigits == 0)
    return Refuse(reader);
  ExpectTexts(reader, Bit(kRequestText));
  return ReadTextByte(reader, c);
}

// One byte of the file once CR LF is LF.
bool ReadByte(NewStyleReader* reader, char c) {
  switch (reader->place) {
    case NewStylePlace::kText:
      return ReadTextByte(reader, c);
    case NewStylePlace::kLineStart:
    case NewStylePlace::kBlanks:
      if (c == '\n') {
        reader->place = NewStylePlace::kLineStart;
        return true;
      }
      if (IsBlank(c)) {
        reader->place = NewStylePlace::kBlanks;
        return true;
      }
      if (c == '#') {
        reader->place = NewStylePlace::kComment;
        reader->last = c;
        return true;
      }
      if (reader->place == NewStylePlace::kBlanks)
        return Refuse(reader);
      ExpectTexts(reader, Bit(kBlockStartText));
      return ReadTextByte(reader, c);
    case NewStylePlace::kComment:
      // The converter copies no NUL, and trims the CRs that end a line.
      if (c == '\0' || (c == '\n' && reader->last == '\r'))
        return Refuse(reader);
      if (c == '\n')
        reader->place = NewStylePlace::kLineStart;
      reader->last = c;
      return true;
    case NewStylePlace::kClassId:
      return ReadClassIdByte(reader, c);
    case NewStylePlace::kUrl:
      if (c == '\n') {
        if (reader->last != '"')
          return Refuse(reader);
        reader->place = NewStylePlace::kLineStart;
        return true;
      }
      reader->last = c;
      return true;
    case NewStylePlace::kRefused:
      break;
  }
  return false;
}

// Holds a CR back until the next byte tells whether it ends a line.
bool ReadFileByte(NewStyleReader* reader, char c) {
  if (c == '\r') {
    if (reader->pendingCr && !ReadByte(reader, '\r'))
      return false;
    reader->pendingCr = true;
    return true;
  }
  if (reader->pendingCr) {
    reader->pendingCr = false;
    if (c != '\n' && !ReadByte(reader, '\r'))
      return false;
  }
  return ReadByte(reader, c);
}

// The first `c` in [at, end), or `end`.
const char* Find(const char* at, const char* end, char c) {
  const void* found = memchr(at, c, static_cast<size_t>(end - at));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

// What the bytes from `at` take without a decision byte by byte: as much
// of the fixed texts still possible as they all agree on, the digits of a
// class number, the body of a comment or a URL.  Stops before a CR, which
// no fixed text holds and which ReadFileByte holds back, and before any
// byte that is not plainly good.  `*lf` is the next LF of the part, or its
// end, once a line's body looked for it: found once a line, so that the
// CRs of a long line do not have the rest of it searched again.  Against
// loops byte by byte, memcmp and memchr read the output of a generated
// script of 64 MiB (323 MiB) at 1.85 GB/s instead of 1.1, and URLs of
// 8 MiB at 30 GB/s instead of 2.
const char* Skim(NewStyleReader* reader, const char* at, const char* end,
                 const char** lf) {
  switch (reader->place) {
    case NewStylePlace::kLineStart:
      if (at == end || *at != kBlockStart[0])
        return at;
      ExpectTexts(reader, Bit(kBlockStartText));
      return Skim(reader, at, end, lf);
    case NewStylePlace::kText: {
      const FixedText* first = nullptr;
      size_t agreed = 0;
      for (int i = 0; i < kTextCount; ++i) {
        if ((reader->texts & (1u << i)) == 0)
          continue;
        const FixedText& text = kTexts[i];
        if (first == nullptr) {
          first = &text;
          agreed = text.length;
          continue;
        }
        size_t common = reader->matched;
        while (common < agreed && common < text.length &&
               text.text[common] == first->text[common])
          ++common;
        agreed = common;
      }
      size_t matched = reader->matched;
      size_t count = agreed - matched;
      if (count > static_cast<size_t>(end - at))
        count = static_cast<size_t>(end - at);
      if (memcmp(at, first->text + matched, count) == 0) {
        at += count;
        matched += count;
      }
      while (at < end && matched < agreed && *at == first->text[matched]) {
        ++at;
        ++matched;
      }
      reader->matched = matched;
      if (matched == first->length)
        Follow(reader, *first);
      return at;
    }
    case NewStylePlace::kClassId:
      while (at < end && IsDigit(*at) && AddClassDigit(reader, *at))
        ++at;
      return at;
    case NewStylePlace::kComment:
    case NewStylePlace::kUrl: {
      if (*lf == nullptr || *lf < at)
        *lf = Find(at, end, '\n');
      const char* stop = Find(at, *lf, '\r');
      if (reader->place == NewStylePlace::kComment)
        stop = Find(at, stop, '\0');
      if (stop != at)
        reader->last = stop[-1];
      return stop;
    }
    default:
      return at;
  }
}

}  // namespace

void StartNewStyleReader(NewStyleReader* reader) {
  *reader = NewStyleReader{};
  ExpectTexts(reader, Bit(kHeaderText));
}

bool ReadNewStyle(NewStyleReader* reader, const char* data, size_t size) {
  if (reader->place == NewStylePlace::kRefused)
    return false;
  const char* at = data;
  const char* end = data + size;
  const char* lf = nullptr;
  while (at < end) {
    if (!reader->pendingCr) {
      const char* skimmed = Skim(reader, at, end, &lf);
      if (skimmed != at) {
        at = skimmed;
        continue;
      }
    }
    if (!ReadFileByte(reader, *at++))
      return false;
  }
  return true;
}

bool EndsNewStyle(const NewStyleReader* reader) {
  return reader->place == NewStylePlace::kLineStart && !reader->pendingCr;
}
