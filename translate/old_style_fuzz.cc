// ConvertScriptLine on arbitrary pieces of at most 1023 bytes.  Beyond the
// sanitizers, checks what the conversion must be: its answer, its output
// and its warnings against a plain model of the format, and that the piece
// is changed only by trimming its line end; and that the diagnosis agrees:
// a piece has one exactly when the converter rejects it, or refuses a
// warning, and it points inside the piece.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/fuzz_check.h"
#include "testing/string_sink.h"
#include "translate/old_style.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trimmed(std::string line) {
  while (line.size() > 1 && (line.back() == '\r' || line.back() == '\n'))
    line.pop_back();
  return line;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line + ' ') {
    if (!IsBlank(c)) {
      field += c;
    } else if (!field.empty()) {
      fields.push_back(field);
      field.clear();
    }
  }
  return fields;
}

// "%d" within 32 bits: white space, a sign, at least one digit; `*read`
// the characters it took.
bool ClassNumber(const std::string& text, int64_t* number, size_t* read) {
  size_t i = 0;
  while (i < text.size() && strchr(" \t\n\v\f\r", text[i]) != nullptr)
    ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9')
    return false;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL)
      return false;
  }
  *number = negative ? -value : value;
  *read = i;
  return *number <= 2147483647LL;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != strlen(b))
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (c != b[i])
      return false;
  }
  return true;
}

// What the piece must turn into, and what the old rules change of it;
// false when it is malformed.
bool Expected(const std::string& piece, std::string* output, Warnings* warnings) {
  *warnings = 0;
  std::string line = Trimmed(piece);
  size_t first = 0;
  while (first < line.size() && IsBlank(line[first]))
    ++first;
  if (first == line.size() || line[first] == '#' || line[first] == '\n') {
    *output = line + "\n";
    return true;
  }
  int64_t classId;
  size_t read;
  if (!ClassNumber(line.substr(first), &classId, &read))
    return false;
  std::vector<std::string> fields = Fields(line);
  if (read < fields[0].size())
    *warnings |= WarningBit(Fault::kAfterClassNumber);
  if (fields.size() == 2)
    *warnings |= WarningBit(Fault::kNoUrl);
  if (fields.size() > 102)
    *warnings |= WarningBit(Fault::kUrlsDropped);
  for (size_t i = 2; i < fields.size() && i < 102; ++i) {
    if (fields[i][0] == '#')
      *warnings |= WarningBit(Fault::kUrlIsComment);
  }
  std::string kind = fields.size() > 1 ? fields[1] : "";
  bool ssl = SameIgnoringCase(kind, "SSL_GET") ||
             SameIgnoringCase(kind, "SSL_GET_KEEP_ALIVE");
  bool keepAlive = SameIgnoringCase(kind, "GET_KEEP_ALIVE") ||
                   SameIgnoringCase(kind, "SSL_GET_KEEP_ALIVE");
  if (!ssl && !keepAlive && !SameIgnoringCase(kind, "GET"))
    return false;
  output->clear();
  for (size_t i = 2; i < fields.size() && i < 2 + 100; ++i) {
    *output += "NEW TRANSACTION\n    classId = " + std::to_string(classId) +
               "\n    NEW REQUEST HTTP\n        Verb = \"GET\"\n";
    if (ssl)
      *output += "        SSL = TRUE\n";
    if (keepAlive)
      *output += "        KeepAlive = TRUE\n";
    *output += "        URL = \"" + fields[i] + "\"\n";
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= static_cast<size_t>(kReadBufferSize))
    return 0;
  char piece[kReadBufferSize];
  char original[kReadBufferSize];
  memset(piece, 'U', sizeof piece);  // what lies past the piece is kept too
  memcpy(piece, data, size);
  piece[size] = '\0';
  memcpy(original, piece, sizeof piece);

  // The same piece through a small sink, which crosses buffer boundaries,
  // and through one where everything fits.
  char again[kReadBufferSize];
  memcpy(again, piece, sizeof piece);
  StringSink small(64);
  StringSink large(4096);
  bool accepted = ConvertScriptLine(piece, &small.sink);
  Check(ConvertScriptLine(again, &large.sink) == accepted,
        "the answer does not depend on the sink");
  Check(large.Text() == small.Text(), "the output does not depend on the sink");
  const std::string& output = small.Text();

  std::string text(original);  // up to the first NUL, as the converter sees it
  std::string expected;
  Warnings warnings;
  bool valid = Expected(text, &expected, &warnings);
  Check(accepted == valid, "accepted exactly the valid pieces");
  Check(accepted || output.empty(), "a malformed piece writes nothing");
  Check(!accepted || output == expected, "the output is the conversion");

  size_t kept = Trimmed(text).size();
  for (size_t i = 0; i < sizeof piece; ++i) {
    bool trimmed = i >= kept && i < text.size();
    Check(piece[i] == (trimmed ? '\0' : original[i]),
          "the piece is changed only by trimming its line end");
  }

  // The piece as the run reads it, NUL bytes and all.
  char whole[kReadBufferSize];
  memcpy(whole, data, size);
  whole[size] = '\0';
  StringSink discard(4096);
  bool wholeAccepted = ConvertPiece(whole, size, &discard.sink);
  memcpy(whole, data, size);
  whole[size] = '\0';
  Check(AcceptsPiece(whole, size) == wholeAccepted,
        "a piece is accepted alike with its output and without");
  const size_t inPlace = size > 0 && data[size - 1] == '\n' ? size - 1 : size;
  Check(AcceptsPieceInPlace(reinterpret_cast<const char*>(data), inPlace) ==
            wholeAccepted,
        "a piece is accepted alike where it is read");

  // Its warnings, alike in both, and each one found where it is; refused,
  // they make the piece malformed.
  const bool noNul = text.size() == size;
  const Warnings wanted = noNul && valid ? warnings : 0;
  Warnings converted = 0;
  Warnings looked = 0;
  char copy[kReadBufferSize];
  memcpy(copy, data, size);
  copy[size] = '\0';
  ConvertPiece(copy, size, &discard.sink, 0, &converted);
  AcceptsPieceInPlace(reinterpret_cast<const char*>(data), inPlace, 0, &looked);
  Check(converted == wanted, "the conversion finds the warnings of the model");
  Check(looked == wanted, "a piece warns alike where it is read");
  memcpy(copy, data, size);
  Check(!ConvertPiece(copy, size, &discard.sink, kPieceWarnings, &converted) ==
            (!wholeAccepted || wanted != 0),
        "a refused warning makes the piece malformed");
  for (Warnings left = wanted; left != 0; left &= left - 1) {
    Fault warning = Fault::kNone;
    for (int bit = 0; bit < 32; ++bit) {
      if ((left & (1u << bit)) != 0) {
        warning = static_cast<Fault>(bit);
        break;
      }
    }
    Diagnosis diagnosis =
        DiagnoseWarning(reinterpret_cast<const char*>(data), size, warning);
    Check(diagnosis.fault == warning, "each warning has its diagnosis");
    Check(diagnosis.column <= size && diagnosis.length <= size - diagnosis.column,
          "the warning lies inside the piece");
  }
  if (wanted != 0) {
    Diagnosis refused = DiagnoseScriptLine(reinterpret_cast<const char*>(data),
                                           size, false, false, kPieceWarnings);
    Check(IsWarning(refused.fault) && (wanted & WarningBit(refused.fault)) != 0,
          "a refused warning is the diagnosis");
  }
  for (bool firstLine : {false, true}) {
    Diagnosis diagnosis = DiagnoseScriptLine(reinterpret_cast<const char*>(data),
                                             size, firstLine);
    Check((diagnosis.fault == Fault::kNone) == wholeAccepted,
          "a piece has a diagnosis exactly when it is rejected");
    Check(diagnosis.column <= size && diagnosis.length <= size - diagnosis.column,
          "the fault lies inside the piece");
    Check(diagnosis.quoteStart <= size &&
              diagnosis.quoteLength <= size - diagnosis.quoteStart,
          "the quoted text lies inside the piece");
  }
  return 0;
}
