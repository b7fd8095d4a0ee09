#include "files/path.h"

#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The path a UTF-8 text names.
PathString P(const std::string& text) {
#ifdef _WIN32
  std::wstring wide(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                         static_cast<int>(text.size()), &wide[0],
                                         static_cast<int>(wide.size()));
  wide.resize(static_cast<size_t>(length));
  return wide;
#else
  return text;
#endif
}

#ifdef _WIN32
const bool kWindows = true;
#else
const bool kWindows = false;
#endif

struct NameCase {
  const char* a;
  const char* b;
  bool sameOnLinux;
  bool sameOnWindows;
};

// The plan's collisions and the log's refusals take these as they come.
const NameCase kNames[] = {
    {"a.txt", "a.txt", true, true},
    {"A.txt", "a.txt", false, true},
    // NTFS upcases beyond ASCII, where towlower would not.
    {"\xC3\x84.txt", "\xC3\xA4.txt", false, true},
    // One UTF-16 unit at a time: letters beyond the BMP keep their case.
    {"\xF0\x90\x90\x80.txt", "\xF0\x90\x90\xA8.txt", false, false},
    {"a.txt", "a.txt.", false, false},
};

TEST(PathTest, NamesOfOneFile) {
  for (const NameCase& c : kNames) {
    const bool same = kWindows ? c.sameOnWindows : c.sameOnLinux;
    EXPECT_EQ(same, SameName(P(c.a), P(c.b))) << c.a << " " << c.b;
    EXPECT_EQ(same, SameName(P(c.b), P(c.a))) << c.b << " " << c.a;
    if (!same) {
      EXPECT_EQ(CompareNames(P(c.a), P(c.b)) < 0, CompareNames(P(c.b), P(c.a)) > 0)
          << c.a << " " << c.b;
    }
  }
}

struct FolderCase {
  const char* path;
  const char* folder;  // FolderOf
  const char* part;    // FolderPart
  bool windowsOnly;
};

const FolderCase kFolders[] = {
    {"a.txt", ".", ".", false},
    {"d/a.txt", "d", "d", false},
    {"d//a.txt", "d", "d/", false},
    {"d/sub/", "d", "d/sub", false},
    {"/a.txt", "/", "", false},
    {"//a.txt", "/", "/", false},
    // A drive's root is a folder; "C:" alone is its current folder.
    {"C:/a.txt", "C:/", "C:", true},
    {"C:\\d\\a.txt", "C:\\d", "C:\\d", true},
    {"\\\\?\\C:\\a.txt", "\\\\?\\C:\\", "\\\\?\\C:", true},
};

TEST(PathTest, FolderOfAPath) {
  for (const FolderCase& c : kFolders) {
    if (c.windowsOnly && !kWindows)
      continue;
    EXPECT_EQ(P(c.folder), FolderOf(P(c.path))) << c.path;
    EXPECT_EQ(P(c.part), FolderPart(P(c.path))) << c.path;
  }
}

TEST(PathTest, JoinAddsNoSecondSeparator) {
  EXPECT_EQ(P("/a.txt"), JoinPath(P("/"), P("a.txt")));
  EXPECT_EQ(P("d/a.txt"), JoinPath(P("d/"), P("a.txt")));
  EXPECT_EQ(P("d") + kPathSeparator + P("a.txt"), JoinPath(P("d"), P("a.txt")));
  if (kWindows) {
    EXPECT_EQ(P("\\\\?\\C:\\a.txt"), JoinPath(P("\\\\?\\C:\\"), P("a.txt")));
  }
}

}  // namespace
