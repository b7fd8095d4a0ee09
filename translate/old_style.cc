#include "translate/old_style.h"

#include "translate/new_style.h"
#include "translate/request_kind.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUELT_SSE2 1
#ifdef _MSC_VER
#include <intrin.h>
#endif
#endif

namespace {

// The parsed request line.  Every field points into the piece.
struct RequestLine {
  int32_t classId;
  Field classField;   // the first field
  Field classNumber;  // what "%d" reads: sign and digits
  Field requestKind;  // empty when the line has one field
  Field urls[kMaxUrls];
  int urlCount;
  bool urlIsComment;  // one of the URL fields starts with #
  bool urlsDropped;   // fields follow the last URL taken
};

// A trimmed piece: [begin, end), with a NUL at end.
struct Line {
  const char* begin;
  const char* end;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// White space as the "C" locale's isspace has it, which "%d" skips.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A piece that is copied through: empty or blank, a comment, or the lone LF
// that trimming leaves.
bool IsPassThrough(char first) {
  return first == '\0' || first == '#' || first == '\n';
}

#ifdef QUELT_SSE2
// Bit i is set when at[i] is a blank.
unsigned BlankMask(const char* at) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
  return static_cast<unsigned>(_mm_movemask_epi8(blanks));
}

size_t LowestBit(unsigned mask) {
#ifdef _MSC_VER
  unsigned long index;
  _BitScanForward(&index, mask);
  return index;
#else
  return static_cast<size_t>(__builtin_ctz(mask));
#endif
}
#endif

// The end of the field at `at`.  Fields are short, so most are found with
// one 16-byte compare; near the end of the line the compare covers the
// line's last 16 bytes instead, which keeps every load inside the piece.
// Against the byte loop below it saves 16% of the run to /dev/null at
// 256 MiB (0.243 s against 0.291 s).
const char* FindBlank(const Line& line, const char* at) {
#ifdef QUELT_SSE2
  if (line.end - line.begin >= 16) {
    for (; line.end - at >= 16; at += 16) {
      unsigned mask = BlankMask(at);
      if (mask != 0)
        return at + LowestBit(mask);
    }
    const char* last = line.end - 16;
    unsigned mask = BlankMask(last) >> (at - last);
    return mask != 0 ? at + LowestBit(mask) : line.end;
  }
#endif
  while (at < line.end && !IsBlank(*at))
    ++at;
  return at;
}

// Runs of blanks are short: a plain loop is fastest.  The NUL at the end of
// the line stops it.
const char* SkipBlanks(const char* at) {
  while (IsBlank(*at))
    ++at;
  return at;
}

// The same where the line need not end with a NUL.
const char* SkipBlanks(const char* at, const char* end) {
  while (at < end && IsBlank(*at))
    ++at;
  return at;
}

Field MakeField(const char* start, const char* end) {
  Field field = {start, static_cast<size_t>(end - start)};
  return field;
}

// Reads the class number as "%d" does (white space, an optional sign,
// digits; the rest is left alone), within 32 bits, and not past `end`.
Fault ReadClassId(const char* at, const char* end, int32_t* classId,
                  Field* number) {
  while (at < end && IsSpace(*at))
    ++at;
  const char* start = at;
  bool negative = at < end && *at == '-';
  if (at < end && (*at == '-' || *at == '+'))
    ++at;
  if (at == end || !IsDigit(*at))
    return Fault::kNotAClassNumber;
  // The magnitude may reach 2^31 for a negative number.  It is checked after
  // every digit, so 64 bits cannot overflow.
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  uint64_t magnitude = 0;
  for (; at < end && IsDigit(*at); ++at) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*at - '0');
    if (magnitude > limit) {
      while (at < end && IsDigit(*at))
        ++at;
      *number = MakeField(start, at);
      return Fault::kClassOutOfRange;
    }
  }
  *number = MakeField(start, at);
  *classId = negative ? static_cast<int32_t>(0 - magnitude)
                      : static_cast<int32_t>(magnitude);
  return Fault::kNone;
}

bool SameIgnoringCase(const Field& field, const RequestKind& kind) {
  if (field.length != kind.length)
    return false;
  for (size_t i = 0; i < kind.length; ++i) {
    char c = field.text[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    if (c != kind.name[i])
      return false;
  }
  return true;
}

const RequestKind* FindRequestKind(const Field& field) {
  for (const RequestKind& kind : kRequestKinds) {
    if (SameIgnoringCase(field, kind))
      return &kind;
  }
  return nullptr;
}

// The fields after `at`, up to kMaxUrls of them.
void CollectUrls(const Line& line, const char* at, RequestLine* request) {
  int count = 0;
  bool comment = false;
  for (; count < kMaxUrls; ++count) {
    const char* start = SkipBlanks(at);
    if (start == line.end)
      break;
    comment |= *start == '#';
    at = FindBlank(line, start);
    request->urls[count] = MakeField(start, at);
  }
  request->urlCount = count;
  request->urlIsComment = comment;
  request->urlsDropped = count == kMaxUrls && SkipBlanks(at) != line.end;
}

Warnings ClassWarnings(const RequestLine& request) {
  const Field& number = request.classNumber;
  const Field& field = request.classField;
  return number.text + number.length != field.text + field.length
             ? WarningBit(Fault::kAfterClassNumber)
             : 0;
}

// What the old rules drop or twist in a request line they accept.
Warnings WarningsOf(const RequestLine& request) {
  Warnings found = ClassWarnings(request);
  if (request.urlCount == 0)
    found |= WarningBit(Fault::kNoUrl);
  if (request.urlIsComment)
    found |= WarningBit(Fault::kUrlIsComment);
  if (request.urlsDropped)
    found |= WarningBit(Fault::kUrlsDropped);
  return found;
}

// The same found from the fields after the request kind, which end at
// `end`, without cutting them out.  More than kMaxUrls fields need twice
// as many characters; in fewer, a URL field starts with # where a # has a
// blank before it.
// `hash`: the line may hold a #.
Warnings UrlWarnings(const char* kindEnd, const char* end, bool hash) {
  if (kindEnd == end)
    return WarningBit(Fault::kNoUrl);
  // A URL follows a line that ends in one: no blanks to skip, whose runs
  // of random length the branches cannot foresee.
  if (!IsBlank(end[-1]) && !hash && end - kindEnd <= 2 * kMaxUrls)
    return 0;
  const char* first = SkipBlanks(kindEnd, end);
  if (first == end)
    return WarningBit(Fault::kNoUrl);
  if (end - first >= 2 * kMaxUrls + 1) {
    Warnings found = 0;
    int fields = 0;
    for (const char* at = first; at < end; ++fields) {
      if (fields == kMaxUrls)
        return found | WarningBit(Fault::kUrlsDropped);
      if (*at == '#')
        found |= WarningBit(Fault::kUrlIsComment);
      while (at < end && !IsBlank(*at))
        ++at;
      at = SkipBlanks(at, end);
    }
    return found;
  }
  for (const char* at = first; hash && at < end;) {
    const char* found = static_cast<const char*>(
        memchr(at, '#', static_cast<size_t>(end - at)));
    if (found == nullptr)
      break;
    if (found == first || IsBlank(found[-1]))
      return WarningBit(Fault::kUrlIsComment);
    at = found + 1;
  }
  return 0;
}

// Parses the class number and the request kind of the request line whose
// first field starts at `first`: what may be wrong with it.
Fault ParseRequestHead(const Line& line, const char* first,
                       RequestLine* request, const RequestKind** kind,
                       const char** kindEnd) {
  // The first field is skipped by its extent, not by what the number took.
  const char* classEnd = FindBlank(line, first);
  request->classField = MakeField(first, classEnd);
  Fault fault = ReadClassId(first, line.end, &request->classId,
                            &request->classNumber);
  if (fault != Fault::kNone)
    return fault;
  const char* kindStart = SkipBlanks(classEnd, line.end);
  *kindEnd = FindBlank(line, kindStart);
  request->requestKind = MakeField(kindStart, *kindEnd);
  if (request->requestKind.length == 0)
    return Fault::kNoRequestKind;
  *kind = FindRequestKind(request->requestKind);
  if (*kind == nullptr)
    return Fault::kUnknownRequestKind;
  return Fault::kNone;
}

// Parses the request line whose first field starts at `first`.
Fault ParseRequestLine(const Line& line, const char* first,
                       RequestLine* request, const RequestKind** kind) {
  const char* kindEnd = nullptr;
  Fault fault = ParseRequestHead(line, first, request, kind, &kindEnd);
  if (fault == Fault::kNone)
    CollectUrls(line, kindEnd, request);
  return fault;
}

// The length of `line` once trailing CR and LF characters, but never the
// first character, are gone.
size_t TrimmedLength(char* line, size_t length) {
  while (length > 1 && (line[length - 1] == '\r' || line[length - 1] == '\n'))
    line[--length] = '\0';
  return length;
}

// `length` is that of the NUL-terminated piece.
bool ConvertLine(char* piece, size_t length, OutputSink* out,
                 Warnings refused, Warnings* found) {
  Line line = {piece, piece + TrimmedLength(piece, length)};
  const char* first = SkipBlanks(line.begin);
  *found = 0;
  if (IsPassThrough(*first)) {
    WritePassThroughLine(out, piece, static_cast<size_t>(line.end - piece));
    return true;
  }
  RequestLine request;
  const RequestKind* kind = nullptr;
  if (ParseRequestLine(line, first, &request, &kind) != Fault::kNone)
    return false;
  *found = WarningsOf(request);
  if ((*found & refused) != 0)
    return false;
  WriteTransactions(out, request.classId, request.urls, request.urlCount,
                    kind->ssl, kind->keepAlive);
  return true;
}

// A first line of a UTF-16 file: after its byte order mark, if any, every
// other byte is NUL (the high bytes of Latin text).
bool LooksLikeUtf16(const char* piece, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(piece);
  if (length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                      (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    bytes += 2;
    length -= 2;
  }
  if (length < 2)
    return false;
  // Little-endian text has its NULs at odd offsets, big-endian at even.
  size_t nulAt = bytes[0] == 0 ? 0 : 1;
  for (size_t i = 0; i < length; ++i) {
    if ((bytes[i] == 0) != (i % 2 == nulAt))
      return false;
  }
  return true;
}

Diagnosis MakeDiagnosis(Fault fault, size_t column, size_t length,
                        size_t quoteStart, size_t quoteLength) {
  Diagnosis diagnosis = {fault,       column, length, quoteStart,
                         quoteLength, false,  0};
  return diagnosis;
}

// Where `warning` is in the request line `request` of `line`, which
// starts at `piece`.
Diagnosis WarningAt(const Line& line, const char* piece,
                    const RequestLine& request, Fault warning) {
  auto offset = [&](const char* at) { return static_cast<size_t>(at - piece); };
  auto reaching = [&](const char* from) {
    size_t at = offset(from);
    size_t length = offset(line.end) - at;
    return MakeDiagnosis(warning, at, length, at, length);
  };
  switch (warning) {
    case Fault::kUrlsDropped: {
      const Field& last = request.urls[kMaxUrls - 1];
      const char* first = SkipBlanks(last.text + last.length);
      Diagnosis diagnosis = reaching(first);
      for (const char* at = first; at < line.end; at = SkipBlanks(at)) {
        ++diagnosis.dropped;
        at = FindBlank(line, at);
      }
      return diagnosis;
    }
    case Fault::kAfterClassNumber: {
      const Field& number = request.classNumber;
      const Field& field = request.classField;
      const size_t at = offset(number.text + number.length);
      const size_t length = offset(field.text + field.length) - at;
      return MakeDiagnosis(warning, at, length, at, length);
    }
    case Fault::kNoUrl: {
      const Field& kind = request.requestKind;
      const size_t at = offset(kind.text + kind.length);
      return MakeDiagnosis(warning, at, 0, at, 0);
    }
    case Fault::kUrlIsComment:
      for (int i = 0; i < request.urlCount; ++i) {
        const Field& url = request.urls[i];
        if (url.text[0] == '#') {
          Diagnosis diagnosis = reaching(url.text);
          diagnosis.quoteLength = url.length;
          return diagnosis;
        }
      }
      break;
    default:
      break;
  }
  return MakeDiagnosis(Fault::kNone, 0, 0, 0, 0);
}

// The first of `found` in the order the faults are listed.
Fault FirstWarning(Warnings found) {
  for (int i = 0; i < 32; ++i) {
    if ((found & (1u << i)) != 0)
      return static_cast<Fault>(i);
  }
  return Fault::kNone;
}

}  // namespace

bool IsWarning(Fault fault) {
  return fault >= Fault::kUrlsDropped;
}

bool IsPassThroughPiece(const char* piece, size_t length) {
  if (length == 1 && piece[0] == '\n')
    return true;
  while (length > 1 && (piece[length - 1] == '\r' || piece[length - 1] == '\n'))
    --length;
  const char* first = SkipBlanks(piece, piece + length);
  return first == piece + length || *first == '#';
}

bool ConvertScriptLine(char* piece, OutputSink* out) {
  Warnings found;
  return ConvertLine(piece, strlen(piece), out, 0, &found);
}

bool ConvertPiece(char* piece, size_t length, OutputSink* out,
                  Warnings refused, Warnings* found) {
  *found = 0;
  return memchr(piece, '\0', length) == nullptr &&
         ConvertLine(piece, length, out, refused, found);
}

bool ConvertPiece(char* piece, size_t length, OutputSink* out) {
  Warnings found;
  return ConvertPiece(piece, length, out, 0, &found);
}

namespace {

// `length` bytes at `text`, trimmed, read where they are.
bool AcceptsLine(const char* text, size_t length, bool hash, Warnings refused,
                 Warnings* found) {
  Line line = {text, text + length};
  const char* first = SkipBlanks(line.begin, line.end);
  if (IsPassThrough(first == line.end ? '\0' : *first))
    return true;
  // Whatever follows the request kind is its URLs: it cannot be wrong,
  // only changed.
  RequestLine request;
  const RequestKind* kind = nullptr;
  const char* kindEnd = nullptr;
  if (ParseRequestHead(line, first, &request, &kind, &kindEnd) != Fault::kNone)
    return false;
  *found = ClassWarnings(request) | UrlWarnings(kindEnd, line.end, hash);
  return (*found & refused) == 0;
}

}  // namespace

bool AcceptsPiece(char* piece, size_t length) {
  Warnings found = 0;
  return memchr(piece, '\0', length) == nullptr &&
         AcceptsLine(piece, TrimmedLength(piece, length), true, 0, &found);
}

bool AcceptsPieceInPlace(const char* text, size_t length, Warnings refused,
                         Warnings* found, bool mayHoldNul, bool mayHoldHash) {
  *found = 0;
  if (mayHoldNul && memchr(text, '\0', length) != nullptr)
    return false;
  // A piece of the LF alone keeps it, which makes it a pass-through line.
  if (length == 0)
    return true;
  // As TrimmedLength on the piece, once its LF has gone.
  while (length > 1 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
    --length;
  return AcceptsLine(text, length, mayHoldHash, refused, found);
}

bool AcceptsPieceInPlace(const char* text, size_t length) {
  Warnings found;
  return AcceptsPieceInPlace(text, length, 0, &found);
}

namespace {

Diagnosis DiagnoseFault(const char* piece, size_t length, bool firstLine,
                        Warnings refused, Fault warning) {
  if (length > kMaxPieceLength)
    length = kMaxPieceLength;
  const char* nul = static_cast<const char*>(memchr(piece, '\0', length));
  if (nul != nullptr) {
    if (firstLine && LooksLikeUtf16(piece, length))
      return MakeDiagnosis(Fault::kUtf16, 0, 0, 0, 0);
    size_t at = static_cast<size_t>(nul - piece);
    return MakeDiagnosis(Fault::kNulByte, at, 1, at, 1);
  }
  // The same steps as the conversion, on a copy of the piece.
  char copy[kReadBufferSize];
  memcpy(copy, piece, length);
  copy[length] = '\0';
  Line line = {copy, copy + TrimmedLength(copy, length)};
  const char* first = SkipBlanks(line.begin);
  if (IsPassThrough(*first))
    return MakeDiagnosis(Fault::kNone, 0, 0, 0, 0);
  RequestLine request;
  const RequestKind* kind = nullptr;
  Fault fault = ParseRequestLine(line, first, &request, &kind);
  if (fault == Fault::kNone) {
    const Warnings found = WarningsOf(request);
    if (warning == Fault::kNone)
      warning = FirstWarning(found & refused);
    if (warning == Fault::kNone || (found & WarningBit(warning)) == 0)
      return MakeDiagnosis(Fault::kNone, 0, 0, 0, 0);
    return WarningAt(line, copy, request, warning);
  }
  auto offset = [&](const char* at) { return static_cast<size_t>(at - copy); };
  const Field& classField = request.classField;
  switch (fault) {
    case Fault::kNotAClassNumber:
      return MakeDiagnosis(fault, offset(first), classField.length,
                           offset(first), classField.length);
    case Fault::kClassOutOfRange:
      return MakeDiagnosis(fault, offset(first), classField.length,
                           offset(request.classNumber.text),
                           request.classNumber.length);
    case Fault::kNoRequestKind:
      return MakeDiagnosis(fault, offset(line.end), 0, offset(line.end), 0);
    case Fault::kUnknownRequestKind:
      return MakeDiagnosis(fault, offset(request.requestKind.text),
                           request.requestKind.length,
                           offset(request.requestKind.text),
                           request.requestKind.length);
    default:
      return MakeDiagnosis(Fault::kNone, 0, 0, 0, 0);
  }
}

}  // namespace

Diagnosis DiagnoseScriptLine(const char* piece, size_t length, bool firstLine,
                             bool startsWithHeader, Warnings refused) {
  Diagnosis diagnosis =
      DiagnoseFault(piece, length, firstLine, refused, Fault::kNone);
  diagnosis.newStyle = startsWithHeader || IsNewStyleLine(piece, length);
  return diagnosis;
}

Diagnosis DiagnoseWarning(const char* piece, size_t length, Fault warning) {
  return DiagnoseFault(piece, length, false, 0, warning);
}
