// The new-style text that tests expect, written out by hand, and the
// repetition that long inputs and their outputs are made of.

#ifndef QUELT_TESTING_EXPECTED_TEXT_H_
#define QUELT_TESTING_EXPECTED_TEXT_H_

#include <string>

// Five lines of 78 characters and an empty line.
inline std::string ExpectedHeader() {
  const std::string hashes(78, '#');
  const std::string frame = "#" + std::string(76, ' ') + "#";
  return hashes + "\n" + frame + "\n" + "#" + std::string(26, ' ') +
         "This file converted with quelt" + std::string(20, ' ') + "#\n" +
         frame + "\n" + hashes + "\n\n";
}

inline std::string ExpectedBlock(const std::string& classId,
                                 const std::string& url, bool ssl = false,
                                 bool keepAlive = false) {
  return "NEW TRANSACTION\n"
         "    classId = " + classId + "\n"
         "    NEW REQUEST HTTP\n"
         "        Verb = \"GET\"\n" +
         std::string(ssl ? "        SSL = TRUE\n" : "") +
         std::string(keepAlive ? "        KeepAlive = TRUE\n" : "") +
         "        URL = \"" + url + "\"\n";
}

// " /1 /2 ... /count": the URL fields of a request line.
inline std::string UrlFields(int count) {
  std::string urls;
  for (int i = 1; i <= count; ++i)
    urls += " /" + std::to_string(i);
  return urls;
}

inline std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i)
    repeated += text;
  return repeated;
}

#endif  // QUELT_TESTING_EXPECTED_TEXT_H_
