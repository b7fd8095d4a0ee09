/*
 * Checks how paths turn into URIs, first by their text alone with SarifUri and then against a
 * folder and a root with SarifUriIn. Each test walks a table of rows, with separate rows for
 * Windows and POSIX because separators and roots differ there.
 */
#include "report/sarif.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(SarifUriTest, RelativeAsGivenAbsoluteAsFileUris) {
  struct Row {
    const char* path;
    const char* uri;
  };
  // The characters %, # and ? have to be encoded, since in a URI they start an escape, a fragment
  // or a query. A letter outside ASCII is encoded byte by byte, so its two UTF-8 bytes give two
  // escapes.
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

// Relative to the root, which is the current folder unless one is given;
// outside it, a file:// URI of the path made absolute.  None of these
// paths is there, so their text is what places them.
TEST(SarifUriTest, RelativeToTheRoot) {
  struct Row {
    const char* root;  // empty: the current folder
    const char* path;
    const char* uri;
    bool relative;
  };
#ifdef _WIN32
  const char* folder = "C:\\work\\repo";
  const Row rows[] = {
      {"", "a\\b.txt", "a/b.txt", true},
      {"", "C:\\work\\repo\\a.txt", "a.txt", true},
      {"", "c:\\WORK\\Repo\\a.txt", "a.txt", true},
      {"", "..\\other\\a.txt", "file:///C:/work/other/a.txt", false},
      {"", "D:\\a.txt", "file:///D:/a.txt", false},
      {"C:\\work", "a.txt", "repo/a.txt", true},
  };
#else
  const char* folder = "/work/repo";
  // /work/repository begins with the text of /work/repo but is not below it: a plain comparison of
  // prefixes would fail that row.
  const Row rows[] = {
      {"", "a/b c.txt", "a/b%20c.txt", true},
      {"", "./a//./b.txt", "a/b.txt", true},
      {"", "/work/repo/a.txt", "a.txt", true},
      {"", "/work/repo/../repo/a.txt", "a.txt", true},
      {"", "/work/repository/a.txt", "file:///work/repository/a.txt", false},
      {"", "../other/a.txt", "file:///work/other/a.txt", false},
      {"", "/nowhere/../elsewhere/a.txt", "file:///elsewhere/a.txt", false},
      {"/work", "a.txt", "repo/a.txt", true},
      {"/work", "/work/x/a.txt", "x/a.txt", true},
      {"/work/repo/sub", "a.txt", "file:///work/repo/a.txt", false},
      {"/work/repo/sub", "sub/a.txt", "a.txt", true},
      {"/", "a.txt", "work/repo/a.txt", true},
  };
#endif
  for (const Row& row : rows) {
    SarifPlace place;
    place.folder = folder;
    place.root = row.root;
    // Starts as the opposite of what is expected, so a row fails if SarifUriIn leaves the flag
    // unset.
    bool relative = !row.relative;
    EXPECT_EQ(row.uri, SarifUriIn(place, row.path, &relative)) << row.path;
    EXPECT_EQ(row.relative, relative) << row.path;
  }
}

}  // namespace
