// The reader of the new style on files near it.  It must take exactly the
// conversions: a file it takes is the conversion of the script read back
// from it, and the conversion of that script, where no piece of it is
// malformed, is a file it takes; its verdict does not depend on the parts
// the file comes in.
//
// The script read back from a file has a request line for each
// transaction block ("CLASS KIND URL") and each other line as it stands,
// a pair of empty lines read as one; it is cut into pieces as the run cuts
// them (the run's fuzz target holds the run to that model) and each piece
// converted.  A file in CR LF is held to what Windows writes: its script
// ends at a Ctrl-Z, and each LF of the conversion is CR LF.
//
// The first byte chooses whether quelt's header, in LF or CR LF, goes
// before the rest, and whether the rest's LFs become CR LF; the second,
// where the file is cut in two.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/expected_text.h"
#include "testing/fuzz_check.h"
#include "testing/string_sink.h"
#include "translate/new_style_reader.h"
#include "translate/old_style.h"

namespace {

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (char c : text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

std::string WithoutCrLf(const std::string& text) {
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      lf += text[i];
  }
  return lf;
}

// The verdict on `file` read in the parts that end at `ends`.
bool Reads(const std::string& file, const std::vector<size_t>& ends) {
  NewStyleReader reader;
  StartNewStyleReader(&reader);
  bool refused = false;
  size_t at = 0;
  for (size_t end : ends) {
    if (refused) {
      Check(!ReadNewStyle(&reader, file.data() + at, end - at),
            "a file refused stays refused");
    } else {
      refused = !ReadNewStyle(&reader, file.data() + at, end - at);
    }
    at = end;
  }
  const bool accepted = EndsNewStyle(&reader);
  Check(!(refused && accepted), "a file refused is not taken at its end");
  return accepted;
}

bool StartsWith(const std::string& text, const char* start) {
  return text.compare(0, strlen(start), start) == 0;
}

// The request line of the transaction block at `lines[*at]`, which it
// passes; false, `*at` as it was, where no block starts.
bool ReadBlock(const std::vector<std::string>& lines, size_t* at,
               std::string* requestLine) {
  static const char kClassId[] = "    classId = ";
  static const char kUrl[] = "        URL = \"";
  size_t i = *at;
  auto line = [&](size_t n) { return n < lines.size() ? lines[n] : ""; };
  if (line(i) != "NEW TRANSACTION" || !StartsWith(line(i + 1), kClassId) ||
      line(i + 2) != "    NEW REQUEST HTTP" ||
      line(i + 3) != "        Verb = \"GET\"")
    return false;
  const std::string classId = line(i + 1).substr(strlen(kClassId));
  i += 4;
  const bool ssl = line(i) == "        SSL = TRUE";
  if (ssl)
    ++i;
  const bool keepAlive = line(i) == "        KeepAlive = TRUE";
  if (keepAlive)
    ++i;
  const std::string url = line(i);
  if (!StartsWith(url, kUrl) || url.size() <= strlen(kUrl) || url.back() != '"')
    return false;
  *requestLine = classId + " " + (ssl ? "SSL_" : "") + "GET" +
                 (keepAlive ? "_KEEP_ALIVE " : " ") +
                 url.substr(strlen(kUrl), url.size() - strlen(kUrl) - 1);
  // A URL that ends in a CR was a field before another: a blank after it
  // keeps the CR from being read as part of a line end.
  if (requestLine->back() == '\r')
    *requestLine += ' ';
  *at = i + 1;
  return true;
}

// The script whose conversion `body`, the file after its header with LF
// line ends, would be.  A line of 1023 bytes is a piece of its own, with
// no LF after it.
std::string ScriptOf(const std::string& body) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf = body.find('\n'); lf != std::string::npos;
       lf = body.find('\n', start)) {
    lines.push_back(body.substr(start, lf - start));
    start = lf + 1;
  }
  if (start < body.size())
    lines.push_back(body.substr(start));
  std::string script;
  for (size_t i = 0; i < lines.size();) {
    std::string line;
    if (!ReadBlock(lines, &i, &line)) {
      line = lines[i++];
      if (line.empty() && i < lines.size() && lines[i].empty())
        ++i;
    }
    script += line;
    if (line.size() != kMaxPieceLength)
      script += '\n';
  }
  return script;
}

// The pieces of `script` as the run cuts them.
std::vector<std::string> Pieces(const std::string& script) {
  size_t start = script.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const std::string text = WithoutCrLf(script.substr(start));
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece += c;
    if (c == '\n' || piece.size() == kMaxPieceLength) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty())
    pieces.push_back(piece);
  return pieces;
}

// The conversion of `script`, header included; false where a piece of it
// is malformed.
bool Convert(const std::string& script, std::string* output) {
  StringSink out(4096);
  WriteHeader(&out.sink);
  for (const std::string& piece : Pieces(script)) {
    char buffer[kReadBufferSize];
    memcpy(buffer, piece.data(), piece.size());
    buffer[piece.size()] = '\0';
    if (!ConvertPiece(buffer, piece.size(), &out.sink))
      return false;
  }
  *output = out.Text();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const std::string header = ExpectedHeader();
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] & 4)
    rest = WithCrLf(rest);
  std::string file;
  if (data[0] & 1)
    file = data[0] & 2 ? WithCrLf(header) : header;
  file += rest;

  const bool accepted = Reads(file, {file.size()});
  const size_t cut = file.size() * data[1] / 255;
  Check(Reads(file, {cut, file.size()}) == accepted,
        "the verdict does not depend on where the file is cut");
  std::vector<size_t> bytes;
  for (size_t end = 1; end <= file.size(); ++end)
    bytes.push_back(end);
  Check(Reads(file, bytes) == accepted,
        "the verdict does not depend on reading byte by byte");

  const size_t firstLf = file.find('\n');
  const bool crlf = firstLf != std::string::npos && firstLf > 0 &&
                    file[firstLf - 1] == '\r';
  const std::string text = crlf ? WithoutCrLf(file) : file;
  std::string script =
      ScriptOf(text.size() > header.size() ? text.substr(header.size()) : "");
  if (crlf)
    script = script.substr(0, script.find('\x1A'));
  std::string conversion;
  const bool converted = Convert(script, &conversion);
  if (converted && crlf)
    conversion = WithCrLf(conversion);
  if (accepted)
    Check(converted && conversion == file,
          "a file taken is the conversion of the script read back from it");
  if (converted)
    Check(Reads(conversion, {conversion.size()}),
          "a conversion, in the file's line ends, is taken");
  return 0;
}
