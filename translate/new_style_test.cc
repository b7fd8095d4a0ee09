#include "translate/new_style.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testing/expected_text.h"
#include "testing/string_sink.h"

namespace {

TEST(WriteHeaderTest, FiveLinesOfSeventyEightAndAnEmptyLine) {
  StringSink out;
  WriteHeader(&out.sink);
  EXPECT_EQ(ExpectedHeader(), out.Text());
}

TEST(WritePassThroughLineTest, CopiesTheWholeLineAndOneLf) {
  StringSink out;
  WritePassThroughLine(&out.sink, " \t# kept  ");
  EXPECT_EQ(" \t# kept  \n", out.Text());
}

struct Urls {
  char slots[kMaxUrls][kFieldCapacity];
};

TEST(WriteTransactionsTest, WritesNothingForAnEmptyList) {
  static Urls urls;
  urls.slots[0][0] = '\0';
  StringSink out;
  WriteTransactions(&out.sink, 1, urls.slots, true, true);
  EXPECT_EQ("", out.Text());
}

TEST(WriteTransactionsTest, StopsAtTheFirstEmptySlot) {
  static Urls urls;
  strcpy(urls.slots[0], "/a");
  urls.slots[1][0] = '\0';
  strcpy(urls.slots[2], "/never");
  StringSink out;
  WriteTransactions(&out.sink, -3, urls.slots, true, true);
  EXPECT_EQ(
      "NEW TRANSACTION\n"
      "    classId = -3\n"
      "    NEW REQUEST HTTP\n"
      "        Verb = \"GET\"\n"
      "        SSL = TRUE\n"
      "        KeepAlive = TRUE\n"
      "        URL = \"/a\"\n",
      out.Text());
}

TEST(WriteTransactionsTest, WritesAllHundredFullSlotsAndLooksNoFurther) {
  // The slot after the hundredth would be out of bounds: the sanitizers
  // catch a writer that looks at it.
  static Urls urls;
  for (int i = 0; i < kMaxUrls; ++i)
    snprintf(urls.slots[i], kFieldCapacity, "/%d", i);
  StringSink out;
  WriteTransactions(&out.sink, 2147483647, urls.slots, false, false);
  const std::string& text = out.Text();
  const std::string first =
      "NEW TRANSACTION\n"
      "    classId = 2147483647\n"
      "    NEW REQUEST HTTP\n"
      "        Verb = \"GET\"\n"
      "        URL = \"/0\"\n";
  EXPECT_EQ(first, text.substr(0, first.size()));
  size_t blocks = 0;
  for (size_t at = text.find("NEW TRANSACTION"); at != std::string::npos;
       at = text.find("NEW TRANSACTION", at + 1))
    ++blocks;
  EXPECT_EQ(100u, blocks);
  EXPECT_NE(std::string::npos, text.rfind("        URL = \"/99\"\n"));
}

TEST(WriteTransactionsTest, WritesTheSmallestClassIdInDecimal) {
  static Urls urls;
  strcpy(urls.slots[0], "/a");
  urls.slots[1][0] = '\0';
  StringSink out;
  WriteTransactions(&out.sink, INT32_MIN, urls.slots, false, true);
  EXPECT_NE(std::string::npos, out.Text().find("    classId = -2147483648\n"));
}

}  // namespace
