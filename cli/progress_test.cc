/*
 * Checks how many terminal columns a UTF-8 text takes and where it is cut to fit a given width.
 * Both tests walk a table of named rows, with non-ASCII text mostly built from code points by one
 * helper. The two share one measure: a character takes zero, one or two columns, and a cut keeps
 * whole characters only.
 */
#include "cli/progress.h"

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace {

// The UTF-8 of `points`, so that the cases say which code points they hold
// whatever the compiler takes a source file's characters for.
std::string U(std::initializer_list<unsigned> points) {
  std::string text;
  for (unsigned point : points) {
    // The size of the point picks the sequence length: below 0x80 one byte, below 0x800 two, below
    // 0x10000 three, else four. The points themselves are not validated.
    if (point < 0x80) {
      text += static_cast<char>(point);
    } else if (point < 0x800) {
      text += static_cast<char>(0xC0 | (point >> 6));
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      // The lead byte takes the top bits and each later byte six more: 0x6F22 becomes E6 BC A2.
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

TEST(ProgressWidthTest, CountsTheColumnsATerminalDraws) {
  struct Row {
    const char* name;
    std::string text;
    size_t columns;
  };
  // Many rows sit on either side of a range's edge, so a bound off by one fails: 0x36F takes no
  // column, 0x370 takes one. In the last row each stray byte counts as one column, the cut-off
  // sequence E4 B8 included.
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

TEST(ProgressWidthTest, CutsBetweenCharactersWithinTheWidth) {
  struct Row {
    const char* name;
    std::string text;
    size_t width;
    std::string kept;
  };
  const std::string ideographs = U({'a', 'b', 0x6F22, 0x5B57});
  // The kept text may be narrower than the width: "ab" and two ideographs take 2 + 2 + 2 columns,
  // so width 5 keeps only 4. A zero-width mark is still kept once the width is used up, as after
  // the "e" at width 1.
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
  // EXPECT, not ASSERT, lets the remaining rows run after a failure.
  for (const Row& row : rows)
    EXPECT_EQ(row.kept, CutToWidth(row.text, row.width)) << row.name;
}

}  // namespace
