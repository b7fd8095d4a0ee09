#include "translate/new_style.h"

#include <cstring>
#include <string>

#include "translate/new_style_internal.h"

namespace {

static_assert(sizeof kBlockStart + kMaxClassIdLength + sizeof kRequest +
                      sizeof kSsl + sizeof kKeepAlive + sizeof kUrlStart +
                      sizeof kUrlEnd - 6 ==
                  kMaxBlockTextLength,
              "kMaxBlockTextLength is the longest block text");

size_t CopyText(char* to, const char* text, size_t length) {
  memcpy(to, text, length);
  return length;
}

// Every line of a block up to the opening quote of the URL; the same for all
// the blocks of one request line, so it is built once per line.
size_t FormatBlockStart(char* to, int32_t classId, bool ssl, bool keepAlive) {
  size_t length = CopyText(to, kBlockStart, sizeof kBlockStart - 1);
  length += FormatInt32(to + length, classId);
  length += CopyText(to + length, kRequest, sizeof kRequest - 1);
  if (ssl)
    length += CopyText(to + length, kSsl, sizeof kSsl - 1);
  if (keepAlive)
    length += CopyText(to + length, kKeepAlive, sizeof kKeepAlive - 1);
  length += CopyText(to + length, kUrlStart, sizeof kUrlStart - 1);
  return length;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// Decimal without printf: the digits are produced backwards from the
// unsigned magnitude, which also covers INT32_MIN.
size_t FormatInt32(char* to, int32_t value) {
  char digits[10];
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value)
                                 : static_cast<uint32_t>(value);
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (value < 0)
    to[length++] = '-';
  while (count > 0)
    to[length++] = digits[--count];
  return length;
}

void WriteHeader(OutputSink* out) {
  Append(out, kHeader, sizeof kHeader - 1);
}

void WritePassThroughLine(OutputSink* out, const char* line, size_t length) {
  Append(out, line, length);
  AppendChar(out, '\n');
}

void WriteTransactions(OutputSink* out, int32_t classId, const Field* urls,
                       int count, bool ssl, bool keepAlive) {
  char blockStart[kMaxBlockTextLength];
  size_t blockStartLength = FormatBlockStart(blockStart, classId, ssl, keepAlive);
  // Where the sink has room for every block, each one's text is copied
  // whole, whatever its length (the bytes past it are written over by what
  // follows or never drained), and nothing is checked per block.  Against
  // appending each part, this saves 13% of the run to /dev/null at 256 MiB
  // (0.243 s against 0.279 s).
  size_t urlLength = 0;
  for (int i = 0; i < count; ++i)
    urlLength += urls[i].length;
  size_t room = out->capacity - out->size;
  if (static_cast<size_t>(count) * kMaxBlockTextLength + urlLength <= room) {
    char* to = out->data + out->size;
    for (int i = 0; i < count; ++i) {
      memcpy(to, blockStart, kMaxBlockTextLength);
      to += blockStartLength;
      memcpy(to, urls[i].text, urls[i].length);
      to += urls[i].length;
      memcpy(to, kUrlEnd, sizeof kUrlEnd - 1);
      to += sizeof kUrlEnd - 1;
    }
    out->size = static_cast<size_t>(to - out->data);
    return;
  }
  for (int i = 0; i < count; ++i) {
    Append(out, blockStart, blockStartLength);
    Append(out, urls[i].text, urls[i].length);
    Append(out, kUrlEnd, sizeof kUrlEnd - 1);
  }
}

bool IsNewStyleLine(const char* line, size_t length) {
  size_t start = 0;
  while (start < length && IsBlank(line[start]))
    ++start;
  size_t end = length;
  while (end > start && (IsBlank(line[end - 1]) || line[end - 1] == '\n' ||
                         line[end - 1] == '\r'))
    --end;
  const std::string text(line + start, end - start);
  if (text == "NEW TRANSACTION" || text == "NEW REQUEST HTTP")
    return true;
  for (const char* key : {"classId", "Verb", "SSL", "KeepAlive", "URL"}) {
    const std::string prefix = std::string(key) + " = ";
    if (text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size())
      return true;
  }
  return false;
}

bool StartsWithHeader(const char* data, size_t size) {
  const size_t kWidth = 78;
  if (size < kWidth + 1)
    return false;
  for (size_t i = 0; i < kWidth; ++i) {
    if (data[i] != '#')
      return false;
  }
  return data[kWidth] == '\n' || data[kWidth] == '\r';
}

namespace {

// Whether `head` starts with the header, its line ends LF or, `crlf`, CR
// LF; or, `whole`, is a proper start of it.  Byte by byte, without memory
// of its own: it may run where nothing may fail for want of memory.
bool StartsWithHeaderBlock(const char* head, size_t size, bool whole, bool crlf) {
  size_t at = 0;
  for (size_t i = 0; i + 1 < sizeof kHeader; ++i) {
    if (crlf && kHeader[i] == '\n') {
      if (at == size)
        return whole;
      if (head[at++] != '\r')
        return false;
    }
    if (at == size)
      return whole;
    if (head[at++] != kHeader[i])
      return false;
  }
  return true;
}

}  // namespace

// The mark, then the header with a CR before each of its six LFs.
static_assert(3 + sizeof kHeader - 1 + 6 <= kQueltsHeadLength,
              "kQueltsHeadLength holds the longest header");

bool LooksWrittenByQuelt(const char* head, size_t size, bool whole) {
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  if (size >= 3 && memcmp(head, kByteOrderMark, 3) == 0) {
    head += 3;
    size -= 3;
  } else if (whole && size < 3 && memcmp(head, kByteOrderMark, size) == 0) {
    return true;  // empty, or cut inside the mark
  }
  return StartsWithHeaderBlock(head, size, whole, false) ||
         StartsWithHeaderBlock(head, size, whole, true);
}
