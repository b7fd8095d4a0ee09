/*
 * Pins down how UTF-8 text is decoded, counted, escaped, measured and cut, with tables whose rows
 * often stand just inside and just outside a range the code tests. Each test is one loop over its
 * table and streams the row's name, so a failure says which row broke and the remaining rows still
 * run. U() builds most of the valid input, while malformed bytes are written as raw escapes. The
 * functions tested share one decoder, so the same malformed sequences return in several tables.
 */
#include "translate/text.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The UTF-8 of `points`, so that the cases say which code points they hold
// whatever the compiler takes a source file's characters for.
std::string U(std::initializer_list<unsigned> points) {
  // Surrogates are encoded like any other point and not refused: 0xD800 gives three bytes that
  // DecodeUtf8 then takes as three invalid characters of one byte each.
  std::string text;
  for (unsigned point : points) {
    if (point < 0x80) {
      text += static_cast<char>(point);
    } else if (point < 0x800) {
      text += static_cast<char>(0xC0 | (point >> 6));
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      // For the euro sign, 0x20AC: the top four bits give E2, the middle six give 82 and the last
      // six give AC.
      text += static_cast<char>(0xE0 | (point >> 12));
      text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (point >> 18));
      text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return text;
}

TEST(DecodeUtf8Test, ReadsOneCharacterOrOneByteThatIsNone) {
  struct Row {
    const char* name;
    // A std::string and not a char pointer, because a text may hold a NUL and its size must still
    // count what follows.
    std::string text;
    size_t given;  // the bytes the decoder may read: 0 for all of `text`
    size_t length;
    bool valid;
    unsigned point;
  };
  // Malformed input fails at different steps. C0, C1 and F5 are refused as lead bytes; E0 9F BF is
  // read to its end, gives 0x7FF and falls short of 0x800, the least that three bytes may hold.
  // Each refusal has length 1, so a walk over a text goes on at the very next byte and can't skip
  // a good character behind a bad one.
  const Row rows[] = {
      {"ascii", "A", 0, 1, true, 'A'},
      {"NUL", std::string("\0", 1), 0, 1, true, 0},
      {"DEL", "\x7F", 0, 1, true, 0x7F},
      {"least of two bytes", "\xC2\x80", 0, 2, true, 0x80},
      {"most of two bytes", "\xDF\xBF", 0, 2, true, 0x7FF},
      {"overlong slash", "\xC0\xAF", 0, 1, false, 0},
      {"overlong in two bytes", "\xC1\xBF", 0, 1, false, 0},
      {"least of three bytes", "\xE0\xA0\x80", 0, 3, true, 0x800},
      {"overlong in three bytes", "\xE0\x9F\xBF", 0, 1, false, 0},
      {"euro sign", "\xE2\x82\xAC", 0, 3, true, 0x20AC},
      {"before the surrogates", "\xED\x9F\xBF", 0, 3, true, 0xD7FF},
      {"first surrogate", "\xED\xA0\x80", 0, 1, false, 0},
      {"last surrogate", "\xED\xBF\xBF", 0, 1, false, 0},
      {"after the surrogates", "\xEE\x80\x80", 0, 3, true, 0xE000},
      {"least of four bytes", "\xF0\x90\x80\x80", 0, 4, true, 0x10000},
      {"overlong in four bytes", "\xF0\x8F\xBF\xBF", 0, 1, false, 0},
      {"last code point", "\xF4\x8F\xBF\xBF", 0, 4, true, 0x10FFFF},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 1, false, 0},
      {"lead byte past F4", "\xF5\x80\x80\x80", 0, 1, false, 0},
      {"lone continuation byte", "\x80", 0, 1, false, 0},
      {"FF", "\xFF", 0, 1, false, 0},
      {"cut short", "\xE2\x82", 0, 1, false, 0},
      {"cut by the length given", "\xE2\x82\xAC", 2, 1, false, 0},
      {"ASCII where a continuation byte goes", "\xE2\x41\xAC", 0, 1, false,
       0},
      {"only the first character", "\xC3\xA9x", 0, 2, true, 0xE9},
  };
  for (const Row& row : rows) {
    // Zero can stand for the whole text because the decoder needs at least one byte anyway. Where
    // given is 2, the euro sign's third byte is in memory but out of bounds, and the decoder must
    // answer from the length it was told.
    const Utf8Character character = DecodeUtf8(
        row.text.data(), row.given != 0 ? row.given : row.text.size());
    EXPECT_EQ(row.length, character.length) << row.name;
    EXPECT_EQ(row.valid, character.valid) << row.name;
    EXPECT_EQ(row.point, character.point) << row.name;
  }
}

TEST(CountUtf16UnitsTest, CountsAsEditorsCountColumns) {
  struct Row {
    const char* name;
    std::string text;
    size_t units;
  };
  // A broken sequence costs one unit for each byte: F0 9F 98 counts 3, while the complete emoji
  // would count 2. The pair U+FFFF and U+10000 marks where a character starts to take two units.
  const Row rows[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"NUL byte", std::string("a\0b", 3), 3},
      {"two bytes", U({'c', 0xE9}), 2},
      {"three bytes", U({0x20AC}), 1},
      {"last of the BMP", U({0xFFFF}), 1},
      {"first past the BMP", U({0x10000}), 2},
      {"emoji then ascii", U({0x1F600, 'x'}), 3},
      {"bytes that are no UTF-8", "\xFF\xFE", 2},
      {"sequence cut short", "\xF0\x9F\x98", 3},
      {"overlong form", "\xC0\xAF", 2},
      {"surrogate", "\xED\xA0\x80", 3},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.units, CountUtf16Units(row.text.data(), row.text.size()))
        << row.name;
}

TEST(EscapeTextTest, EscapesWhatATerminalWouldNotShow) {
  struct Row {
    const char* name;
    std::string text;
    std::string quoted;  // EscapeText
    std::string path;    // ShowPath
  };
  // The quoted and path texts differ only in the first row, the one with a tab. Its length of 11
  // is spelled out because the literal holds a NUL, at which a plain conversion to std::string
  // would stop. The rows of hidden code points put a neighbour on each side of a range: U+200A and
  // U+2010 stay, U+200B and U+200F are escaped.
  const Row rows[] = {
      {"controls, DEL and a sequence cut short",
       std::string("a\tb\0\x7F\x1B\xE2\x82\xAC\xE2\x82", 11),
       "a\\tb\\x00\\x7F\\x1B\xE2\x82\xAC\\xE2\\x82",
       "a\\x09b\\x00\\x7F\\x1B\xE2\x82\xAC\\xE2\\x82"},
      // Overlong forms and surrogates are not valid UTF-8.
      {"overlong form and surrogate", "\xC0\xAF\xED\xA0\x80",
       "\\xC0\\xAF\\xED\\xA0\\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},
      {"CR and LF", "a\r\nb", "a\\x0D\\x0Ab", "a\\x0D\\x0Ab"},
      {"backslash kept", "c:\\d", "c:\\d", "c:\\d"},
      {"C1 controls", U({0x80, 0x9B, 0x9F, 0xA0}),
       "\\u{0080}\\u{009B}\\u{009F}" + U({0xA0}),
       "\\u{0080}\\u{009B}\\u{009F}" + U({0xA0})},
      {"zero widths", U({0x200A, 0x200B, 0x200F, 0x2010}),
       U({0x200A}) + "\\u{200B}\\u{200F}" + U({0x2010}),
       U({0x200A}) + "\\u{200B}\\u{200F}" + U({0x2010})},
      {"embeddings and overrides", U({0x2029, 0x202A, 0x202E, 0x202F}),
       U({0x2029}) + "\\u{202A}\\u{202E}" + U({0x202F}),
       U({0x2029}) + "\\u{202A}\\u{202E}" + U({0x202F})},
      {"isolates", U({0x2065, 0x2066, 0x2069, 0x206A}),
       U({0x2065}) + "\\u{2066}\\u{2069}" + U({0x206A}),
       U({0x2065}) + "\\u{2066}\\u{2069}" + U({0x206A})},
      {"byte order mark", U({0xFEFE, 0xFEFF, 'x'}),
       U({0xFEFE}) + "\\u{FEFF}x", U({0xFEFE}) + "\\u{FEFF}x"},
      {"past the BMP", U({0x1F600}), U({0x1F600}), U({0x1F600})},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.quoted, EscapeText(row.text.data(), row.text.size()))
        << row.name;
    EXPECT_EQ(row.path, ShowPath(row.text)) << row.name;
  }
}

// Each character as "start+length text cells", one after another.
std::string Spans(const std::vector<ShownCharacter>& shown) {
  std::string spans;
  for (const ShownCharacter& one : shown) {
    spans += (spans.empty() ? "" : " | ") + std::to_string(one.start) + "+" +
             std::to_string(one.length) + " " + one.text + " " +
             std::to_string(one.cells);
  }
  return spans;
}

TEST(ShowTextTest, KeepsWhereEachCharacterIsAndTheCellsItTakes) {
  struct Row {
    const char* name;
    std::string text;
    TabShows tab;
    std::string spans;
  };
  // A tab kept as it is takes eight cells wherever it stands, while an escaped one takes the
  // length of its escape, 2 or 4. Each start is the one before plus its length, so a position in
  // the source can be found again after escaping.
  const Row rows[] = {
      {"tab as it is", "\ta", TabShows::kAsItIs, "0+1 \t 8 | 1+1 a 1"},
      {"tab as a backslash", "\ta", TabShows::kBackslash,
       "0+1 \\t 2 | 1+1 a 1"},
      {"tab escaped", "\ta", TabShows::kEscaped, "0+1 \\x09 4 | 1+1 a 1"},
      {"two bytes", U({0xE9, 'x'}), TabShows::kAsItIs,
       "0+2 " + U({0xE9}) + " 1 | 2+1 x 1"},
      // The source line counts a wide character as one cell.
      {"ideograph", U({0x6F22}), TabShows::kAsItIs,
       "0+3 " + U({0x6F22}) + " 1"},
      {"hidden code point", U({'a', 0xFEFF}), TabShows::kAsItIs,
       "0+1 a 1 | 1+3 \\u{FEFF} 8"},
      {"sequence cut short", "\xE2\x82x", TabShows::kAsItIs,
       "0+1 \\xE2 4 | 1+1 \\x82 4 | 2+1 x 1"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.spans,
              Spans(ShowText(row.text.data(), row.text.size(), row.tab)))
        << row.name;
}

TEST(DisplayWidthTest, CountsTheColumnsATerminalDraws) {
  struct Row {
    const char* name;
    std::string text;
    size_t columns;
  };
  // Rows at both sides of a limit catch a range that is off by one: U+115F takes two columns,
  // U+1160 one. The text is measured as given, without escaping, so U+200B takes none here
  // although ShowText would turn it into eight characters. In the last row FF is one column and
  // the unfinished E4 B8 is two, 3 in all.
  const Row rows[] = {
      {"ascii", "[412/3400] a/b.txt", 18},
      {"empty", "", 0},
      {"precomposed accent", U({'c', 0xE9}), 2},
      {"combining accent", U({'e', 0x301, 'x'}), 2},
      {"last combining mark", U({0x36F}), 0},
      {"past the combining marks", U({0x370}), 1},
      {"zero width space", U({0x200B}), 0},
      {"right-to-left mark", U({0x200F}), 0},
      {"past the zero widths", U({0x2010}), 1},
      {"before Hangul jamo", U({0x10FF}), 1},
      {"first Hangul jamo", U({0x1100}), 2},
      {"last wide jamo", U({0x115F}), 2},
      {"narrow jamo", U({0x1160}), 1},
      {"last CJK punctuation", U({0x303E}), 2},
      {"ideographic half fill space", U({0x303F}), 1},
      {"ideographs", U({0x4E00, 0x9FFF}), 4},
      {"last Hangul syllable", U({0xD7A3}), 2},
      {"past the Hangul syllables", U({0xD7A4}), 1},
      {"fullwidth exclamation", U({0xFF01}), 2},
      {"halfwidth katakana", U({0xFF61}), 1},
      {"fullwidth won", U({0xFFE6}), 2},
      {"emoji", U({0x1F600}), 2},
      {"past the emoticons", U({0x1F650}), 1},
      {"supplemental emoji", U({0x1F92F}), 2},
      {"plane 2 ideograph", U({0x20000}), 2},
      {"last of plane 3", U({0x3FFFD}), 2},
      {"past plane 3", U({0x3FFFE}), 1},
      {"bytes that are no UTF-8", "\xFF\xE4\xB8", 3},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.columns, DisplayWidth(row.text)) << row.name;
}

TEST(CutToWidthTest, CutsBetweenCharactersWithinTheWidth) {
  struct Row {
    const char* name;
    std::string text;
    size_t width;
    std::string kept;
  };
  // Two narrow letters, then two wide characters: a cut can fall after 1, 2, 4 or 6 columns.
  // Widths 3 and 5 therefore land inside a wide character and must leave a column unused.
  const std::string ideographs = U({'a', 'b', 0x6F22, 0x5B57});
  // The width is a limit and not a target, so an emoji with one column to go in gives an empty
  // text. A combining mark adds nothing to the columns used: with width 1, e and its accent fit
  // and the cut comes before x.
  const Row rows[] = {
      {"ascii cut", "abcdef", 4, "abcd"},
      {"ascii that fits", "abc", 10, "abc"},
      {"ascii exactly the width", "abc", 3, "abc"},
      {"no width", "abc", 0, ""},
      {"accent kept whole", U({'a', 0xE9, 'b'}), 2, U({'a', 0xE9})},
      {"wide character straddling the last column", ideographs, 3, "ab"},
      {"wide character on the last two columns", ideographs, 4,
       U({'a', 'b', 0x6F22})},
      {"one column short of the next wide character", ideographs, 5,
       U({'a', 'b', 0x6F22})},
      {"all the wide characters", ideographs, 6, ideographs},
      {"emoji in one column", U({0x1F600, 'x'}), 1, ""},
      {"emoji in two columns", U({0x1F600, 'x'}), 2, U({0x1F600})},
      {"combining mark stays with its letter", U({'e', 0x301, 'x'}), 1,
       U({'e', 0x301})},
      {"counter then a wide name", "[1/2] " + U({0x65E5, 0x672C}), 7,
       "[1/2] "},
      {"bytes that are no UTF-8", "\xFF\xFE", 1, "\xFF"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.kept, CutToWidth(row.text, row.width)) << row.name;
}

TEST(KeepEndWithinWidthTest, KeepsTheEndBetweenCharactersWithinTheWidth) {
  struct Row {
    const char* name;
    std::string text;
    size_t width;
    std::string kept;
  };
  // The wide characters come first here, so that the cut from the front has to pass through them.
  const std::string ideographs = U({0x6F22, 0x5B57, 'a', 'b'});
  // The function drops characters from the front until the rest fits. For the ideographs at width
  // 3 the rest goes from 6 to 4 to 2, which keeps "ab". With e, an accent and x at width 1,
  // dropping e is enough for the width, but the accent would then stand first without its letter
  // and is dropped too. A mark that already starts a text that fits stays, since nothing was cut
  // before it. In the path row, dropping the eight characters of "scripts/" from 34 leaves exactly
  // 26.
  const Row rows[] = {
      {"ascii cut", "abcdef", 4, "cdef"},
      {"ascii that fits", "abc", 10, "abc"},
      {"ascii exactly the width", "abc", 3, "abc"},
      {"no width", "abc", 0, ""},
      {"empty", "", 5, ""},
      {"accent kept whole", U({'a', 0xE9, 'b'}), 2, U({0xE9, 'b'})},
      {"wide character straddling the first column", ideographs, 3, "ab"},
      {"wide character on the first two columns", ideographs, 4,
       U({0x5B57, 'a', 'b'})},
      {"one column short of the previous wide character", ideographs, 5,
       U({0x5B57, 'a', 'b'})},
      {"all the wide characters", ideographs, 6, ideographs},
      {"emoji in one column", U({'x', 0x1F600}), 1, ""},
      {"emoji in two columns", U({'x', 0x1F600}), 2, U({0x1F600})},
      {"combining mark stays with its letter", U({'x', 'e', 0x301}), 1,
       U({'e', 0x301})},
      {"combining mark goes with its letter", U({'e', 0x301, 'x'}), 1, "x"},
      {"only a mark left", U({'e', 0x301}), 0, ""},
      {"a mark first in a text that fits", U({0x301, 'x'}), 1,
       U({0x301, 'x'})},
      {"end of a path", "scripts/nightly/checkout/step3.txt", 26,
       "nightly/checkout/step3.txt"},
      {"bytes that are no UTF-8", "\xFF\xFE", 1, "\xFE"},
      {"a sequence cut short is bytes of its own", "a\xE2\x82", 1, "\x82"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.kept, KeepEndWithinWidth(row.text, row.width)) << row.name;
}

}  // namespace
