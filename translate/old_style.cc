#include "translate/old_style.h"

#include <cstring>

namespace {

struct RequestKind {
  const char* name;
  bool ssl;
  bool keepAlive;
};

const RequestKind kRequestKinds[] = {
    {"GET", false, false},
    {"GET_KEEP_ALIVE", false, true},
    {"SSL_GET", true, false},
    {"SSL_GET_KEEP_ALIVE", true, true},
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// White space as the "C" locale's isspace has it, which "%d" skips.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whole texts compared without regard to ASCII letter case, as _stricmp.
bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  for (; LowerAscii(*a) == LowerAscii(*b); ++a, ++b) {
    if (*a == '\0')
      return true;
  }
  return false;
}

const RequestKind* FindRequestKind(const char* name) {
  for (const RequestKind& kind : kRequestKinds) {
    if (EqualIgnoringAsciiCase(name, kind.name))
      return &kind;
  }
  return nullptr;
}

// Copies the field that starts at `start` into `to` and answers where the
// field ends.  No field is longer than the piece, so `to` cannot overflow.
const char* CopyField(char* to, const char* start) {
  const char* end = FindBlank(start);
  size_t length = static_cast<size_t>(end - start);
  memcpy(to, start, length);
  to[length] = '\0';
  return end;
}

const char* NextField(const char* fieldStart) {
  return SkipBlanks(FindBlank(fieldStart));
}

// Fills `urls` with the fields after the request kind, up to kMaxUrls of
// them, and marks the slot after the last one empty.
void CollectUrls(const char* kindStart, char (*urls)[kFieldCapacity]) {
  const char* field = kindStart;
  int count = 0;
  while (count < kMaxUrls) {
    field = NextField(field);
    if (*field == '\0')
      break;
    CopyField(urls[count++], field);
  }
  if (count < kMaxUrls)
    urls[count][0] = '\0';
}

}  // namespace

void TrimLineEnd(char* line) {
  size_t length = strlen(line);
  while (length > 1 && (line[length - 1] == '\r' || line[length - 1] == '\n'))
    line[--length] = '\0';
}

const char* SkipBlanks(const char* at) {
  while (IsBlank(*at))
    ++at;
  return at;
}

const char* FindBlank(const char* at) {
  while (*at != '\0' && !IsBlank(*at))
    ++at;
  return at;
}

bool ReadClassId(const char* at, int32_t* classId) {
  while (IsSpace(*at))
    ++at;
  bool negative = *at == '-';
  if (*at == '-' || *at == '+')
    ++at;
  if (*at < '0' || *at > '9')
    return false;
  // The magnitude may reach 2^31 for a negative number.
  const uint32_t limit = negative ? 2147483648u : 2147483647u;
  uint32_t magnitude = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    uint32_t digit = static_cast<uint32_t>(*at - '0');
    if (magnitude > (limit - digit) / 10)
      return false;
    magnitude = magnitude * 10 + digit;
  }
  *classId = negative ? static_cast<int32_t>(0u - magnitude)
                      : static_cast<int32_t>(magnitude);
  return true;
}

bool ConvertScriptLine(char* piece, OutputSink* out) {
  TrimLineEnd(piece);
  const char* first = SkipBlanks(piece);
  if (*first == '\0' || *first == '#' || *first == '\n') {
    WritePassThroughLine(out, piece);
    return true;
  }

  RequestLine request;
  if (!ReadClassId(first, &request.classId))
    return false;
  const char* kindStart = NextField(first);
  CopyField(request.requestKind, kindStart);
  CollectUrls(kindStart, request.urls);

  const RequestKind* kind = FindRequestKind(request.requestKind);
  if (kind == nullptr)
    return false;
  WriteTransactions(out, request.classId, request.urls, kind->ssl,
                    kind->keepAlive);
  return true;
}
