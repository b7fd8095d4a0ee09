#include "translate/old_style.h"

#include <cstring>

#include "translate/strided_copy.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUELT_SSE2 1
#ifdef _MSC_VER
#include <intrin.h>
#endif
#endif

namespace {

// Room for the longest name, in whole 64-bit words.
const size_t kKindPatternSize = 24;

// A request kind and the pattern that matches its name without regard to
// ASCII case: a field byte b matches where (b | fold) == lower.  A letter
// folds with 0x20, which takes exactly its two cases to the lower one; '_'
// must match itself; past the name, fold and lower are all ones.
struct RequestKind {
  size_t length;
  bool ssl;
  bool keepAlive;
  char lower[kKindPatternSize];
  char fold[kKindPatternSize];
};

constexpr RequestKind MakeRequestKind(const char* name, bool ssl,
                                      bool keepAlive) {
  RequestKind kind{0, ssl, keepAlive, {}, {}};
  while (name[kind.length] != '\0')
    ++kind.length;
  for (size_t i = 0; i < kKindPatternSize; ++i) {
    char c = i < kind.length ? name[i] : '\0';
    bool letter = c >= 'A' && c <= 'Z';
    kind.lower[i] = i >= kind.length ? '\xFF'
                    : letter         ? static_cast<char>(c - 'A' + 'a')
                                     : c;
    kind.fold[i] = i >= kind.length ? '\xFF' : letter ? '\x20' : '\0';
  }
  return kind;
}

// The four names differ in length, which picks the one to compare with.
constexpr RequestKind kRequestKinds[] = {
    MakeRequestKind("GET", false, false),
    MakeRequestKind("GET_KEEP_ALIVE", false, true),
    MakeRequestKind("SSL_GET", true, false),
    MakeRequestKind("SSL_GET_KEEP_ALIVE", true, true),
};

uint64_t Word(const char* at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  return word;
}

// As _stricmp(field, name) == 0 for a field of the kind's length, a word at
// a time; the field's buffer must hold kKindPatternSize bytes.
bool MatchesKind(const char* field, const RequestKind& kind) {
  for (size_t i = 0; i < kKindPatternSize; i += 8) {
    if ((Word(field + i) | Word(kind.fold + i)) != Word(kind.lower + i))
      return false;
  }
  return true;
}

const RequestKind* FindRequestKind(const char* field, size_t length) {
  for (const RequestKind& kind : kRequestKinds) {
    if (kind.length == length && MatchesKind(field, kind))
      return &kind;
  }
  return nullptr;
}

// A trimmed piece: [begin, end), with the NUL at end.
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

// Fields are short, so most are found with one 16-byte compare; near the end
// of the line the compare covers the line's last 16 bytes instead, which
// keeps every load inside the piece.
const char* FindBlankIn(const Line& line, const char* at) {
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
const char* SkipBlanksIn(const char* at) {
  while (IsBlank(*at))
    ++at;
  return at;
}

// Copies the field [start, end) of `line` into a slot of kFieldCapacity
// bytes.  The piece buffer holds kReadBufferSize bytes, so the copy may run
// in strides where they stay inside it.
size_t CopyField(char* to, const Line& line, const char* start,
                 const char* end) {
  size_t length = static_cast<size_t>(end - start);
  size_t offset = static_cast<size_t>(start - line.begin);
  if (offset + StridedLength(length) <= kReadBufferSize)
    CopyStrided(to, start, length);
  else
    memcpy(to, start, length);
  to[length] = '\0';
  return length;
}

// Fills `urls` with the fields after `at`, up to kMaxUrls of them, and marks
// the slot after the last one empty.  No field is longer than the piece, so
// no slot can overflow.
void CollectUrls(const Line& line, const char* at,
                 char (*urls)[kFieldCapacity]) {
  int count = 0;
  for (; count < kMaxUrls; ++count) {
    const char* start = SkipBlanksIn(at);
    if (start == line.end)
      break;
    at = FindBlankIn(line, start);
    CopyField(urls[count], line, start, at);
  }
  if (count < kMaxUrls)
    urls[count][0] = '\0';
}

// The length of `line` once trailing CR and LF characters, but never the
// first character, are gone.
size_t TrimmedLength(char* line, size_t length) {
  while (length > 1 && (line[length - 1] == '\r' || line[length - 1] == '\n'))
    line[--length] = '\0';
  return length;
}

}  // namespace

void TrimLineEnd(char* line) {
  TrimmedLength(line, strlen(line));
}

const char* SkipBlanks(const char* at) {
  return SkipBlanksIn(at);
}

const char* FindBlank(const char* at) {
  Line line = {at, at + strlen(at)};
  return FindBlankIn(line, at);
}

bool ReadClassId(const char* at, int32_t* classId) {
  while (IsSpace(*at))
    ++at;
  bool negative = *at == '-';
  if (*at == '-' || *at == '+')
    ++at;
  if (*at < '0' || *at > '9')
    return false;
  // The magnitude may reach 2^31 for a negative number.  It is checked after
  // every digit, so 64 bits cannot overflow.
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  uint64_t magnitude = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*at - '0');
    if (magnitude > limit)
      return false;
  }
  *classId = negative ? static_cast<int32_t>(0 - magnitude)
                      : static_cast<int32_t>(magnitude);
  return true;
}

bool ConvertScriptLine(char* piece, OutputSink* out) {
  Line line = {piece, piece + TrimmedLength(piece, strlen(piece))};
  const char* first = SkipBlanksIn(line.begin);
  if (*first == '\0' || *first == '#' || *first == '\n') {
    WritePassThroughLine(out, piece);
    return true;
  }

  RequestLine request;
  if (!ReadClassId(first, &request.classId))
    return false;
  // The first field is skipped by its extent, not by what the number took.
  const char* kindStart = SkipBlanksIn(FindBlankIn(line, first));
  const char* kindEnd = FindBlankIn(line, kindStart);
  size_t kindLength = CopyField(request.requestKind, line, kindStart, kindEnd);
  // The match reads kKindPatternSize bytes; past the field they must hold
  // something defined, whatever the copy brought along.
  if (kindLength < kKindPatternSize)
    memset(request.requestKind + kindLength, 0, kKindPatternSize - kindLength);
  CollectUrls(line, kindEnd, request.urls);

  const RequestKind* kind = FindRequestKind(request.requestKind, kindLength);
  if (kind == nullptr)
    return false;
  WriteTransactions(out, request.classId, request.urls, kind->ssl,
                    kind->keepAlive);
  return true;
}
