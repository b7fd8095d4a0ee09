#include "report/sarif.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(SarifUriTest, RelativeAsGivenAbsoluteAsFileUris) {
  struct Row {
    const char* path;
    const char* uri;
  };
  const Row rows[] = {
      {"in.txt", "in.txt"},
      {"scripts/checkout/step 3.txt", "scripts/checkout/step%203.txt"},
      {"../a%b#c?.txt", "../a%25b%23c%3F.txt"},
      {"\xD0\x9F.txt", "%D0%9F.txt"},
#ifdef _WIN32
      {"scripts\\a.txt", "scripts/a.txt"},
      {"C:\\scripts\\a b.txt", "file:///C:/scripts/a%20b.txt"},
      {"\\\\server\\share\\a.txt", "file://server/share/a.txt"},
      {"\\\\?\\C:\\a.txt", "file:///C:/a.txt"},
#else
      {"/tmp/a b.txt", "file:///tmp/a%20b.txt"},
      {"//tmp/x", "file:///tmp/x"},
      {"///tmp/x", "file:///tmp/x"},
      {"a\\b.txt", "a%5Cb.txt"},
#endif
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.uri, SarifUri(row.path)) << row.path;
}

}  // namespace
