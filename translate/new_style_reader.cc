#include "translate/new_style_reader.h"

#include <cstring>

#include "translate/new_style_internal.h"
#include "translate/old_style.h"
#include "translate/request_kind.h"

namespace {

struct FixedText {
  const char* text;
  size_t length;
  NewStylePlace next;  // where the reader stands once the text is read
  unsigned nextTexts;  // when `next` is kText: the texts that may follow
  bool ssl;            // the flag of the block it sets, if any
  bool keepAlive;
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
    {kHeader, sizeof kHeader - 1, NewStylePlace::kLineStart, 0, false, false},
    {kBlockStart, sizeof kBlockStart - 1, NewStylePlace::kClassId, 0, false,
     false},
    {kRequest, sizeof kRequest - 1, NewStylePlace::kText,
     Bit(kSslText) | Bit(kKeepAliveText) | Bit(kUrlStartText), false, false},
    {kSsl, sizeof kSsl - 1, NewStylePlace::kText,
     Bit(kKeepAliveText) | Bit(kUrlStartText), true, false},
    {kKeepAlive, sizeof kKeepAlive - 1, NewStylePlace::kText,
     Bit(kUrlStartText), false, true},
    {kUrlStart, sizeof kUrlStart - 1, NewStylePlace::kUrl, 0, false, false},
};

// Only Windows writes CR LF, and there a Ctrl-Z ends the script read.
const char kCtrlZ = '\x1A';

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

size_t RequestKindLength(bool ssl, bool keepAlive) {
  for (const RequestKind& kind : kRequestKinds) {
    if (kind.ssl == ssl && kind.keepAlive == keepAlive)
      return kind.length;
  }
  return 0;
}

// What may follow the opening quote of the URL of the block read so far:
// the request line it came from, a piece once trimmed, holds at least the
// class number as it is written here, a blank, the request kind and a
// blank before the URL; then the closing quote.
size_t LongestUrlAndQuote(const NewStyleReader* reader) {
  const size_t classLength =
      reader->classDigits + (reader->classNegative ? 1u : 0u);
  return kMaxPieceLength - classLength -
         RequestKindLength(reader->ssl, reader->keepAlive) - 2 + 1;
}

// A byte of a pass-through line, or of what follows a URL's opening quote.
bool TakeLineByte(NewStyleReader* reader, char c) {
  if (reader->length == reader->longest)
    return Refuse(reader);
  ++reader->length;
  reader->last = c;
  return true;
}

// Whether the converter may copy `c` into a comment, or, `url`, into a
// URL: a field, which no blank ends; never a NUL, nor a Ctrl-Z where the
// input ends at one, as on the platform that writes CR LF.  An LF ends
// either.
constexpr bool BodyMayHold(char c, bool url, bool crlf) {
  switch (c) {
    case '\0':
      return false;
    case ' ':
    case '\t':
      return !url;
    case kCtrlZ:
      return !crlf;
    default:
      return true;
  }
}

// For each byte, whether Skim leaves it to ReadFileByte in a comment or a
// URL: what the body may not hold, an LF, and a CR unless the line ends
// are LF.
struct BodyStops {
  bool stops[256];
};

constexpr BodyStops MakeBodyStops(bool url, bool crlf) {
  BodyStops body{};
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    body.stops[i] =
        c == '\n' || (c == '\r' && crlf) || !BodyMayHold(c, url, crlf);
  }
  return body;
}

// By whether a URL, then by whether the line ends may be CR LF.
constexpr BodyStops kBodyStops[2][2] = {
    {MakeBodyStops(false, false), MakeBodyStops(false, true)},
    {MakeBodyStops(true, false), MakeBodyStops(true, true)},
};

bool IsCrLf(const NewStyleReader* reader) {
  return reader->lineEnds == NewStyleLineEnds::kCrLf;
}

void StartPassThroughLine(NewStyleReader* reader, NewStylePlace place, char c) {
  reader->place = place;
  reader->length = 1;
  reader->longest = kMaxPieceLength;
  reader->last = c;
}

void ExpectTexts(NewStyleReader* reader, unsigned texts) {
  reader->place = NewStylePlace::kText;
  reader->texts = texts;
  reader->matched = 0;
}

void Follow(NewStyleReader* reader, const FixedText& text) {
  reader->place = text.next;
  reader->ssl = reader->ssl || text.ssl;
  reader->keepAlive = reader->keepAlive || text.keepAlive;
  switch (text.next) {
    case NewStylePlace::kText:
      ExpectTexts(reader, text.nextTexts);
      break;
    case NewStylePlace::kClassId:
      reader->classMagnitude = 0;
      reader->classDigits = 0;
      reader->classNegative = false;
      reader->ssl = false;
      reader->keepAlive = false;
      break;
    case NewStylePlace::kUrl:
      reader->last = '\0';  // not the quote that would close the URL
      reader->length = 0;
      reader->longest = LongestUrlAndQuote(reader);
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
      // An empty line of a script is written as two.
      if (c == '\n') {
        reader->place = NewStylePlace::kEmptyLine;
        return true;
      }
      if (IsBlank(c) || c == '#') {
        StartPassThroughLine(reader, IsBlank(c) ? NewStylePlace::kBlanks
                                                : NewStylePlace::kComment,
                             c);
        return true;
      }
      ExpectTexts(reader, Bit(kBlockStartText));
      return ReadTextByte(reader, c);
    case NewStylePlace::kEmptyLine:
      if (c != '\n')
        return Refuse(reader);
      reader->place = NewStylePlace::kLineStart;
      return true;
    case NewStylePlace::kBlanks:
      if (c == '\n') {
        reader->place = NewStylePlace::kLineStart;
        return true;
      }
      if (c == '#')
        reader->place = NewStylePlace::kComment;
      else if (!IsBlank(c))
        return Refuse(reader);
      return TakeLineByte(reader, c);
    case NewStylePlace::kComment:
      // The converter trims the CRs that end a line.
      if (c == '\n') {
        if (reader->last == '\r')
          return Refuse(reader);
        reader->place = NewStylePlace::kLineStart;
        return true;
      }
      return BodyMayHold(c, false, IsCrLf(reader)) ? TakeLineByte(reader, c)
                                                   : Refuse(reader);
    case NewStylePlace::kClassId:
      return ReadClassIdByte(reader, c);
    case NewStylePlace::kUrl:
      // The URL ends at the line's last quote, and is a field: one byte
      // at least.
      if (c == '\n') {
        if (reader->last != '"' || reader->length < 2)
          return Refuse(reader);
        reader->place = NewStylePlace::kLineStart;
        return true;
      }
      return BodyMayHold(c, true, IsCrLf(reader)) ? TakeLineByte(reader, c)
                                                  : Refuse(reader);
    case NewStylePlace::kRefused:
      break;
  }
  return false;
}

// Unless the line ends are LF, where a CR is a byte like any other, holds
// a CR back until the next byte tells whether it ends a line.  The first
// line end, the header's, tells the kind of all of them.
bool ReadFileByte(NewStyleReader* reader, char c) {
  if (reader->lineEnds == NewStyleLineEnds::kLf)
    return ReadByte(reader, c);
  if (c == '\r') {
    if (reader->pendingCr && !ReadByte(reader, '\r'))
      return false;
    reader->pendingCr = true;
    return true;
  }
  const bool afterCr = reader->pendingCr;
  reader->pendingCr = false;
  if (c == '\n') {
    if (reader->lineEnds == NewStyleLineEnds::kUnknown)
      reader->lineEnds =
          afterCr ? NewStyleLineEnds::kCrLf : NewStyleLineEnds::kLf;
    else if (!afterCr)
      return Refuse(reader);
  } else if (afterCr && !ReadByte(reader, '\r')) {
    return false;
  }
  return ReadByte(reader, c);
}

// What the bytes from `at` take without a decision byte by byte: as much
// of the fixed texts still possible as they all agree on, the digits of a
// class number, the body of a comment or a URL.  Stops before a CR, which
// no fixed text holds and which ReadFileByte holds back unless the line
// ends are LF, before an LF unless they are known to be LF, and before
// any byte that is not plainly good.  Against a loop byte by byte, memcmp
// reads the output of a generated script of 64 MiB (323 MiB) at 1.85 GB/s
// instead of 1.1.
const char* Skim(NewStyleReader* reader, const char* at, const char* end) {
  switch (reader->place) {
    case NewStylePlace::kLineStart:
      if (at == end || *at != kBlockStart[0])
        return at;
      ExpectTexts(reader, Bit(kBlockStartText));
      return Skim(reader, at, end);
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
      if (reader->lineEnds != NewStyleLineEnds::kLf) {
        const char* lf = static_cast<const char*>(
            memchr(first->text + matched, '\n', agreed - matched));
        if (lf != nullptr)
          agreed = static_cast<size_t>(lf - first->text);
      }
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
      const bool url = reader->place == NewStylePlace::kUrl;
      const bool* stops =
          kBodyStops[url][reader->lineEnds != NewStyleLineEnds::kLf].stops;
      size_t room = reader->longest - reader->length;
      const char* stop = static_cast<size_t>(end - at) < room ? end : at + room;
      const char* from = at;
      while (at < stop && !stops[static_cast<unsigned char>(*at)])
        ++at;
      if (at != from) {
        reader->length += static_cast<size_t>(at - from);
        reader->last = at[-1];
      }
      return at;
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
  while (at < end) {
    if (!reader->pendingCr) {
      const char* skimmed = Skim(reader, at, end);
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
