/*
 * Checks XmlText row by row against exact output, since a single forbidden character makes a whole
 * log unreadable to an XML parser.
 */
#include "report/junit.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlTextTest, KeepsNothingXmlForbidsOrATerminalActsOn) {
  struct Row {
    const char* name;
    std::string text;
    bool attribute;
    const char* xml;
  };
  // Texts with a NUL are built with their length, as a plain literal would end there. The literal
  // after \x1b is split so that the b is not read as a hex digit.
  const Row rows[] = {
      {"Markup", "a<b>&\"c'", false, "a&lt;b&gt;&amp;&quot;c'"},
      {"ColourDropped", "\x1b[1;31merror\x1b[0m: x", false, "error: x"},
      {"ColourCutShort", "a\x1b[31", false, "a"},
      {"LineEndsInText", "a\tb\nc\r\n", false, "a\tb\nc&#13;\n"},
      {"LineEndsInAnAttribute", "a\tb\nc", true, "a&#9;b&#10;c"},
      {"OtherControls", std::string("a\x01\x1b" "b\x7f", 5), false, "a\\x01\\x1Bb\x7f"},
      {"Nul", std::string("a\0b", 3), false, "a\\x00b"},
      {"NotUtf8", "a\xff\xc3", false, "a\\xFF\\xC3"},
      {"NotCharacters", "\xef\xbf\xbe\xef\xbf\xbf", false, "\\u{FFFE}\\u{FFFF}"},
      {"Utf8Kept", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", false,
       "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.xml, XmlText(row.text, row.attribute));
  }
}

}  // namespace
