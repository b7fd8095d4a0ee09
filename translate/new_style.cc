#include "translate/new_style.h"

#include <cstring>

#include "translate/strided_copy.h"

namespace {

const char kHeader[] =
    "##############################################################################\n"
    "#                                                                            #\n"
    "#                          This file converted with quelt                    #\n"
    "#                                                                            #\n"
    "##############################################################################\n"
    "\n";

const char kBlockStart[] =
    "NEW TRANSACTION\n"
    "    classId = ";
const char kRequest[] =
    "\n"
    "    NEW REQUEST HTTP\n"
    "        Verb = \"GET\"\n";
const char kSsl[] = "        SSL = TRUE\n";
const char kKeepAlive[] = "        KeepAlive = TRUE\n";
const char kUrlStart[] = "        URL = \"";
const char kUrlEnd[] = "\"\n";

// Long enough for every line of a block but the URL line's own URL; a whole
// number of copy strides.
const size_t kBlockTextCapacity = 160;

size_t CopyText(char* to, const char* text, size_t length) {
  memcpy(to, text, length);
  return length;
}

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

}  // namespace

void WriteHeader(OutputSink* out) {
  Append(out, kHeader, sizeof kHeader - 1);
}

void WritePassThroughLine(OutputSink* out, const char* line) {
  Append(out, line, strlen(line));
  AppendChar(out, '\n');
}

void WriteTransactions(OutputSink* out, int32_t classId,
                       const char (*urls)[kFieldCapacity], bool ssl,
                       bool keepAlive) {
  if (urls[0][0] == '\0')
    return;
  char blockStart[kBlockTextCapacity];
  size_t blockStartLength = FormatBlockStart(blockStart, classId, ssl, keepAlive);
  for (int i = 0; i < kMaxUrls && urls[i][0] != '\0'; ++i) {
    size_t urlLength = strlen(urls[i]);
    // The whole block in one go: the block text and the URL (whose slot
    // holds a whole number of strides) copied in fixed sizes.
    char* to = Reserve(out, sizeof blockStart + StridedLength(urlLength) +
                                sizeof kUrlEnd);
    if (to == nullptr) {
      Append(out, blockStart, blockStartLength);
      Append(out, urls[i], urlLength);
      Append(out, kUrlEnd, sizeof kUrlEnd - 1);
      continue;
    }
    memcpy(to, blockStart, sizeof blockStart);
    CopyStrided(to + blockStartLength, urls[i], urlLength);
    memcpy(to + blockStartLength + urlLength, kUrlEnd, sizeof kUrlEnd - 1);
    Commit(out, blockStartLength + urlLength + sizeof kUrlEnd - 1);
  }
}
