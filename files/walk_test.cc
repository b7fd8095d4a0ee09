#include "files/walk.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files/open_script.h"

#ifdef _WIN32
#include <windows.h>

#include "files/platform-win32.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "files/platform-posix.h"
#endif

namespace {

PathString P(const std::string& narrow) {
  return PathString(narrow.begin(), narrow.end());
}

struct GlobCase {
  std::string pattern;
  std::string text;
  bool matches;
};

const GlobCase kGlobs[] = {
    {"*.txt", "a.txt", true},
    {"*.txt", ".txt", true},
    {"*.txt", "a.txt1", false},
    {"*.txt", "dir/a.txt", false},  // "*" stops at "/"
    {"*/*.txt", "dir/a.txt", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"a?c", "a/c", false},
    {"[ab]*", "bee", true},
    {"[!ab]*", "bee", false},
    {"[^ab]*", "cee", true},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[a-]", "-", true},  // a "-" before the "]" is a member
    {"[]]", "]", true},
    {"[]-a]", "^", true},  // a range from the "]" that opens the set
    {"[", "[", true},      // no closing "]": a plain character
    {"[!", "[!", true},
    {"[ab", "[ab", true},
    {"step*", "step3.txt", true},
    {"", "", true},
    {"", "a", false},
    {"**", "anything", true},
    // A set takes the "/" that a star stops at.
    {"*[!x]*", "a/", true},
    {"a[/]b", "a/b", true},
    // Each split at each star tried in turn took minutes on these.
    {"*a*a*a*a*a*a*b", std::string(244, 'a'), false},
    {"*a*a*a*a*a*a*a", std::string(244, 'a'), true},
    {std::string(1000, '*') + "b", std::string(4096, 'a'), false},
    {std::string(1000, '*') + "a", std::string(4096, 'a'), true},
    {"*?*?*?*?*?*?*?*?/", std::string(4096, 'a'), false},
    // Without letter case on every platform, ASCII letters only.
    {"*.txt", "LEGACY.TXT", true},
    {"*.LOG", "a.log", true},
    {"Step[0-9].Txt", "sTEP3.tXT", true},
    {"[A-C]x", "bX", true},
    {"[!a-c]x", "Bx", false},
    {"\xC3\x84.txt", "\xC3\xA4.txt", false},  // Ä and ä stay two letters
};

TEST(MatchGlobTest, MatchesAsAShellWould) {
  for (const GlobCase& c : kGlobs) {
    EXPECT_EQ(c.matches, MatchGlob(P(c.pattern), P(c.text)))
        << c.pattern.substr(0, 40) << " against " << c.text.substr(0, 40);
  }
}

// The same rules written the plain way, one pattern position and one text
// position at a time, remembered.
class SimpleMatcher {
 public:
  SimpleMatcher(const std::string& pattern, const std::string& text)
      : pattern_(pattern), text_(text) {}

  bool Match() { return From(0, 0); }

 private:
  static char Fold(char c) {
    if (c >= 'A' && c <= 'Z')
      return static_cast<char>(c - 'A' + 'a');
    return c;
  }

  bool From(size_t p, size_t t) {
    const std::pair<size_t, size_t> key(p, t);
    auto known = memo_.find(key);
    if (known != memo_.end())
      return known->second;
    const bool result = Compute(p, t);
    memo_[key] = result;
    return result;
  }

  bool Compute(size_t p, size_t t) {
    if (p == pattern_.size())
      return t == text_.size();
    const char c = pattern_[p];
    if (c == '*') {
      return From(p + 1, t) ||
             (t < text_.size() && text_[t] != '/' && From(p, t + 1));
    }
    if (t == text_.size())
      return false;
    if (c == '?')
      return text_[t] != '/' && From(p + 1, t + 1);
    if (c == '[') {
      size_t at = p + 1;
      bool negated = at < pattern_.size() && (pattern_[at] == '!' || pattern_[at] == '^');
      if (negated)
        ++at;
      const size_t first = at;
      bool member = false;
      while (at < pattern_.size() && (pattern_[at] != ']' || at == first)) {
        const char low = Fold(pattern_[at]);
        char high = low;
        if (at + 2 < pattern_.size() && pattern_[at + 1] == '-' &&
            pattern_[at + 2] != ']') {
          high = Fold(pattern_[at + 2]);
          at += 3;
        } else {
          ++at;
        }
        if (low <= Fold(text_[t]) && Fold(text_[t]) <= high)
          member = true;
      }
      if (at < pattern_.size())
        return member != negated && From(at + 1, t + 1);
    }
    return Fold(c) == Fold(text_[t]) && From(p + 1, t + 1);
  }

  const std::string& pattern_;
  const std::string& text_;
  std::map<std::pair<size_t, size_t>, bool> memo_;
};

// Every pattern of up to four characters of an alphabet full of the
// awkward ones, for the parse, and of up to three pieces, sets among
// them, for the matching, against short texts.
TEST(MatchGlobTest, AgreesWithASimpleMatcher) {
  auto sequences = [](const std::vector<std::string>& pieces, size_t most) {
    std::vector<std::string> made = {""};
    for (size_t begin = 0, length = 1; length <= most; ++length) {
      const size_t end = made.size();
      for (size_t i = begin; i < end; ++i) {
        for (const std::string& piece : pieces)
          made.push_back(made[i] + piece);
      }
      begin = end;
    }
    return made;
  };
  std::vector<std::string> patterns =
      sequences({"a", "/", "*", "?", "[", "]", "!", "-", "A"}, 4);
  for (const std::string& pattern :
       sequences({"*", "?", "a", "/", "[!a]", "[/]", "[a-b]", "[]a]", "[!]",
                  "[^-]", "[", "]", "B", "[!A]", "[A-b]"},
                 3))
    patterns.push_back(pattern);
  std::vector<std::string> texts = sequences({"a", "b", "/", "-", "B"}, 3);
  texts.push_back("ab/ba");
  texts.push_back("b]a/-");
  int disagreements = 0;
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      const bool expected = SimpleMatcher(pattern, text).Match();
      if (MatchGlob(P(pattern), P(text)) != expected && ++disagreements <= 10)
        ADD_FAILURE() << pattern << " against " << text << ": expected "
                      << expected;
    }
  }
}

// What --force-exclude makes of a path named, by the names typed: no
// file is looked at, only what each row says the path is.
TEST(NamedLeftOutTest, MatchesTheNamesAndLeadingPartsTyped) {
  enum Kind { kFile, kFolder, kMissing };
  struct Row {
    const char* path;
    Kind kind;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    bool leftOut;
  };
  const Row rows[] = {
      // No --include: *.txt, as in a walk, for files only.
      {"a.txt", kFile, {}, {}, false},
      {"in/LEGACY.TXT", kFile, {}, {}, false},
      {"notes.md", kFile, {}, {}, true},
      {"in", kFolder, {}, {}, false},
      {"gone.md", kMissing, {}, {}, false},  // not there: the run's error
      {"sub.txt/a.scr", kFile, {"*.txt"}, {}, true},
      // Without a "/": each name, at any depth, but "..".
      {"vendor/b.txt", kFile, {}, {"vendor"}, true},
      {"src/Vendor/b.txt", kFile, {}, {"vendor"}, true},
      {"../vendor/b.txt", kFile, {}, {"vendor"}, true},
      {"/abs/vendor/b.txt", kFile, {}, {"vendor"}, true},
      {"vendors/b.txt", kFile, {}, {"vendor"}, false},
      {"vendor", kFolder, {}, {"vendor"}, true},
      {"x/old.txt", kFile, {}, {"old*"}, true},
      {"gone/b.txt", kMissing, {}, {"gone"}, true},
      {"../a.txt", kFile, {}, {".*"}, false},
      {"./a.txt", kFile, {}, {".*"}, false},
      {".hidden/a.txt", kFile, {}, {".*"}, true},
      // A trailing "/": a folder, and the last name only if it is one.
      {"vendor/b.txt", kFile, {}, {"vendor/"}, true},
      {"a.txt", kFile, {}, {"a.txt/"}, false},
      {"a.txt", kFolder, {}, {"a.txt/"}, true},
      {"a.txt", kMissing, {}, {"a.txt/"}, false},
      // With a "/": the path typed up to each name, "." and "//" dropped.
      {"vendor/b.txt", kFile, {}, {"vendor/*.txt"}, true},
      {"./vendor/b.txt", kFile, {}, {"vendor/*.txt"}, true},
      {"vendor//./b.txt", kFile, {}, {"vendor/*.txt"}, true},
      {"vendor/sub/c.txt", kFile, {}, {"vendor/*.txt"}, false},
      {"src/vendor/b.txt", kFile, {}, {"vendor/*.txt"}, false},
      {"../vendor/b.txt", kFile, {}, {"vendor/*.txt"}, false},
      {"../vendor/b.txt", kFile, {}, {"../vendor/"}, true},
      {"a/b/c.txt", kFile, {}, {"a/b/"}, true},
      {"a/b", kFolder, {}, {"a/b/"}, true},
      {"a/b", kFile, {"./"}, {"a/b/"}, false},
      {"x/a/b/c.txt", kFile, {}, {"a/b/"}, false},
      {"x/a/c.txt", kFile, {}, {"./a"}, true},
      {"/src/vendor/b.txt", kFile, {}, {"/src/vendor/"}, true},
      {"src/vendor/b.txt", kFile, {}, {"/src/vendor/"}, false},
      {"//src//vendor/b.txt", kFile, {}, {"/src/vendor/"}, true},
      // "./" or "/" alone: every path named.
      {"a.txt", kFile, {}, {"./"}, true},
      {"in", kFolder, {}, {"/"}, true},
      {"x.scr", kFile, {"./"}, {}, false},
      // An --include as a walk's: the last name, the whole path, or a
      // folder on the way for one that ends with a "/".
      {"in/a.scr", kFile, {"*.scr"}, {}, false},
      {"sub/a.scr", kFile, {"sub/*.scr"}, {}, false},
      {"x/sub/a.scr", kFile, {"sub/*.scr"}, {}, true},
      {"src/checkout/deep/a.md", kFile, {"checkout/"}, {}, false},
      {"checkout", kFile, {"checkout/"}, {}, true},
      {"checkout.txt", kFile, {"checkout/"}, {}, true},
      {"in", kFolder, {"*.scr"}, {}, false},
      // An --exclude wins over an --include.
      {"vendor/a.scr", kFile, {"*.scr"}, {"vendor/"}, true},
#ifdef _WIN32
      {"vendor\\b.txt", kFile, {}, {"vendor/*.txt"}, true},
      {"src\\vendor\\b.txt", kFile, {}, {"vendor"}, true},
      {"C:\\src\\vendor\\b.txt", kFile, {}, {"c:/src/vendor/"}, true},
      {"C:\\src\\vendor\\b.txt", kFile, {}, {"C:\\src\\vendor\\"}, true},
      {"C:vendor\\b.txt", kFile, {}, {"vendor/"}, true},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) +
                 (row.exclude.empty() ? "" : " --exclude " + row.exclude[0]));
    WalkRules rules;
    for (const std::string& glob : row.include)
      rules.include.push_back(P(glob));
    for (const std::string& glob : row.exclude)
      rules.exclude.push_back(P(glob));
    rules.pathsNamedToo = true;
    FileIdentity identity = FileIdentity();
    identity.present = row.kind != kMissing;
    identity.isFolder = row.kind == kFolder;
    identity.isRegular = row.kind == kFile;
    EXPECT_EQ(row.leftOut, NamedLeftOut(rules, P(row.path), identity));
  }
}

#ifndef _WIN32

// Removes a tree by descriptors: a deep one has no path short enough.
void RemoveTree(int at, const char* name) {
  struct stat info;
  if (fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  if (!S_ISDIR(info.st_mode)) {
    unlinkat(at, name, 0);
    return;
  }
  // A folder made unreadable by a test.
  if (fchmodat(at, name, 0700, 0) != 0)
    return;
  const int folder = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (folder < 0)
    return;
  DIR* dir = fdopendir(folder);
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..")
      names.push_back(entryName);
  }
  for (const std::string& entryName : names)
    RemoveTree(dirfd(dir), entryName.c_str());
  closedir(dir);
  unlinkat(at, name, AT_REMOVEDIR);
}

// The descriptor limit lowered for a while, to `above` descriptors more
// than are open now.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int above) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int firstFree = dup(0);
    close(firstFree);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(firstFree + above);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  struct rlimit saved_;
};

struct Collected {
  bool ok;
  std::string error;
  std::vector<Script> scripts;
  std::vector<WalkFault> faults;
  std::vector<UnmatchedPattern> unmatched;
};

class CollectScriptsTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") +
                          "/quelt-walk-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    dir_ = pattern;
  }
  void TearDown() override { RemoveTree(AT_FDCWD, dir_.c_str()); }

 public:
  std::string Path(const std::string& below) const { return dir_ + "/" + below; }

  void Write(const std::string& below, const std::string& text = "1 GET /a\n") {
    FILE* file = fopen(Path(below).c_str(), "wb");
    ASSERT_NE(nullptr, file) << below;
    fputs(text.c_str(), file);
    fclose(file);
  }
  void Folder(const std::string& below) {
    ASSERT_EQ(0, mkdir(Path(below).c_str(), 0700)) << below;
  }
  void Link(const std::string& target, const std::string& below) {
    ASSERT_EQ(0, symlink(target.c_str(), Path(below).c_str())) << below;
  }

 protected:
  Collected Collect(const std::vector<std::string>& paths,
                    const WalkRules& rules = WalkRules()) {
    std::vector<PathString> given(paths.begin(), paths.end());
    Collected collected;
    collected.ok = CollectScripts(given, rules, &collected.scripts,
                                  &collected.faults, &collected.error,
                                  &collected.unmatched);
    return collected;
  }

  // The script's name read in its folder, as the run opens it.
  static bool CanOpen(const Script& script) {
    int folder = -1;
    if (OpenScriptFolder(script, &folder) != 0)
      return false;
    const int file =
        openat(folder, script.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(folder);
    if (file < 0)
      return false;
    close(file);
    return true;
  }

  std::string dir_;
};

// What the walk does with x.txt, beside a script a.txt, for each kind of
// thing x.txt can be.
struct EntryCase {
  const char* name;
  void (*make)(CollectScriptsTest* test);
  const char* taken;  // the names of the scripts, in order
  bool faulty;        // x.txt is a fault
  int error;
  bool skipped;
  bool rootReads;  // root reads it anyway: the case proves nothing then
};

const EntryCase kEntries[] = {
    {"RegularFile",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       self->Write("in/x.txt");
     },
     "a.txt x.txt", false, 0, false, false},
    // Opening a FIFO would wait for a writer that never comes.
    {"Fifo",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       ASSERT_EQ(0, mkfifo(self->Path("in/x.txt").c_str(), 0600));
     },
     "a.txt", true, 0, true, false},
    {"LinkToAFifo",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       ASSERT_EQ(0, mkfifo(self->Path("fifo").c_str(), 0600));
       self->Link("../fifo", "in/x.txt");
     },
     "a.txt", true, 0, true, false},
    {"LinkToADevice",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       self->Link("/dev/null", "in/x.txt");
     },
     "a.txt", true, 0, true, false},
    {"Socket",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       const std::string path = self->Path("in/x.txt");
       struct sockaddr_un address = {};
       address.sun_family = AF_UNIX;
       ASSERT_LT(path.size(), sizeof address.sun_path);
       path.copy(address.sun_path, path.size());
       const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
       ASSERT_EQ(0, bind(listening, reinterpret_cast<sockaddr*>(&address),
                         sizeof address));
       close(listening);
     },
     "a.txt", true, 0, true, false},
    // A folder that holds nothing but what is skipped still said something.
    {"OnlyAFifo",
     [](CollectScriptsTest* self) {
       ASSERT_EQ(0, mkfifo(self->Path("in/x.txt").c_str(), 0600));
     },
     "", true, 0, true, false},
    {"LinkToAFolderNotFollowed",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       self->Folder("other");
       self->Write("other/b.txt");
       self->Link("../other", "in/x.txt");
     },
     "a.txt", false, 0, false, false},
    {"DanglingLink",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       self->Link("none.txt", "in/x.txt");
     },
     "a.txt", false, 0, false, false},
    {"LinkToItself",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       self->Link("x.txt", "in/x.txt");
     },
     "a.txt", true, ELOOP, false, false},
    {"FolderThatCannotBeRead",
     [](CollectScriptsTest* self) {
       self->Write("in/a.txt");
       self->Folder("in/x.txt");
       self->Write("in/x.txt/b.txt");
       ASSERT_EQ(0, chmod(self->Path("in/x.txt").c_str(), 0));
     },
     "a.txt", true, EACCES, false, true},
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class EntryKindTest : public CollectScriptsTest,
                      public testing::WithParamInterface<EntryCase> {};

TEST_P(EntryKindTest, TakesOnlyRegularFiles) {
  const EntryCase& c = GetParam();
  if (c.rootReads && geteuid() == 0)
    GTEST_SKIP() << "root reads a folder whatever its permissions";
  Folder("in");
  c.make(this);
  Collected collected = Collect({Path("in")});
  ASSERT_TRUE(collected.ok) << collected.error;
  std::string taken;
  for (const Script& script : collected.scripts)
    taken += (taken.empty() ? "" : " ") + script.name;
  EXPECT_EQ(c.taken, taken);
  if (!c.faulty) {
    EXPECT_TRUE(collected.faults.empty());
    return;
  }
  ASSERT_EQ(1u, collected.faults.size());
  EXPECT_EQ(Path("in/x.txt"), collected.faults[0].path);
  EXPECT_EQ(c.error, collected.faults[0].error);
  EXPECT_EQ(c.skipped, collected.faults[0].skipped);
}

INSTANTIATE_TEST_SUITE_P(Walk, EntryKindTest, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<EntryCase>& info) {
                           return std::string(info.param.name);
                         });

// The patterns that matched nothing, each as "--exclude PATTERN", then
// " as BELOW" and " near NEAREST" where the walk says them.
std::vector<std::string> UnmatchedOf(const Collected& collected) {
  std::vector<std::string> unmatched;
  for (const UnmatchedPattern& pattern : collected.unmatched) {
    unmatched.push_back((pattern.exclude ? "--exclude " : "--include ") +
                        pattern.pattern +
                        (pattern.below.empty() ? "" : " as " + pattern.below) +
                        (pattern.nearest.empty() ? "" : " near " + pattern.nearest));
  }
  return unmatched;
}

TEST_F(CollectScriptsTest, WalkedScriptsSayWhereTheyWereFound) {
  Folder("in");
  Folder("in/sub");
  Folder("in/sub/deeper");
  Write("in/z.txt");
  Write("in/sub/b.txt");
  Write("in/sub/deeper/c.txt");
  Collected collected = Collect({Path("in")});
  ASSERT_TRUE(collected.ok) << collected.error;
  ASSERT_EQ(3u, collected.scripts.size());
  const struct {
    const char* within;
    const char* name;
  } kExpected[] = {{"sub", "b.txt"}, {"sub/deeper", "c.txt"}, {"", "z.txt"}};
  for (size_t i = 0; i < 3; ++i) {
    const Script& script = collected.scripts[i];
    const std::string below = *kExpected[i].within == 0
                                  ? std::string(kExpected[i].name)
                                  : std::string(kExpected[i].within) + "/" +
                                        kExpected[i].name;
    EXPECT_EQ(Path("in"), script.top);
    EXPECT_EQ(kExpected[i].within, script.within);
    EXPECT_EQ(kExpected[i].name, script.name);
    EXPECT_EQ(below, script.below);
    EXPECT_EQ(Path("in/" + below), script.path);
    EXPECT_TRUE(script.walked);
    EXPECT_TRUE(CanOpen(script)) << script.path;
  }
}

// Each file once, at its first place, among more files than the first
// table of those taken holds: a folder named twice, and hard links to
// half of its files below it, add nothing.
TEST_F(CollectScriptsTest, TakesEachFileOnceAmongMany) {
  const int kFiles = 300;
  Folder("in");
  Folder("in/z");
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    snprintf(name, sizeof name, "a%03d.txt", i);
    names.push_back(name);
    Write("in/" + names.back());
    if (i % 2 == 0) {
      ASSERT_EQ(0, link(Path("in/" + names.back()).c_str(),
                        Path("in/z/" + names.back()).c_str()));
    }
  }
  Write("in/z/last.txt");
  names.push_back("z/last.txt");
  Collected collected = Collect({Path("in"), Path("in")});
  ASSERT_TRUE(collected.ok) << collected.error;
  ASSERT_EQ(names.size(), collected.scripts.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(names[i], collected.scripts[i].below);
}

// A link to a file is opened where the file is, walked or named; the
// messages and the output still name the link.
TEST_F(CollectScriptsTest, LinkToAFileIsTakenAtItsTarget) {
  Folder("in");
  Folder("other");
  Write("other/o.txt");
  Link("../other/o.txt", "in/l.txt");
  Link("in/l.txt", "named.txt");  // a chain of two
  char* real = realpath(Path("other").c_str(), nullptr);
  ASSERT_NE(nullptr, real);
  const std::string target = real;
  free(real);
  struct stat info;
  ASSERT_EQ(0, stat(Path("other/o.txt").c_str(), &info));
  for (const std::string& given : {Path("in"), Path("named.txt")}) {
    SCOPED_TRACE(given);
    Collected collected = Collect({given});
    ASSERT_TRUE(collected.ok) << collected.error;
    ASSERT_EQ(1u, collected.scripts.size());
    const Script& script = collected.scripts[0];
    EXPECT_EQ(target, script.top);
    EXPECT_EQ("", script.within);
    EXPECT_EQ("o.txt", script.name);
    EXPECT_EQ(static_cast<uint64_t>(info.st_ino), script.identity.index);
    EXPECT_EQ(given == Path("in"), script.walked);
    EXPECT_EQ(given == Path("in") ? Path("in/l.txt") : given, script.path);
    EXPECT_TRUE(CanOpen(script));
  }
}

// A file named is opened in its folder as typed.
TEST_F(CollectScriptsTest, NamedFileInItsFolderAsTyped) {
  Folder("d");
  Write("d/a.txt");
  Write("b.txt");
  char* saved = getcwd(nullptr, 0);
  ASSERT_NE(nullptr, saved);
  ASSERT_EQ(0, chdir(dir_.c_str()));
  const struct {
    const char* given;
    const char* top;
    const char* name;
  } kNamed[] = {{"d/a.txt", "d", "a.txt"},
                {"d//a.txt", "d", "a.txt"},
                {"./d/a.txt", "./d", "a.txt"},
                {"b.txt", ".", "b.txt"}};
  for (const auto& c : kNamed) {
    Collected collected = Collect({c.given});
    ASSERT_EQ(1u, collected.scripts.size()) << c.given;
    EXPECT_EQ(c.top, collected.scripts[0].top) << c.given;
    EXPECT_EQ("", collected.scripts[0].within) << c.given;
    EXPECT_EQ(c.name, collected.scripts[0].name) << c.given;
    EXPECT_EQ(c.given, collected.scripts[0].path) << c.given;
    EXPECT_FALSE(collected.scripts[0].walked) << c.given;
    EXPECT_TRUE(CanOpen(collected.scripts[0])) << c.given;
  }
  EXPECT_EQ(0, chdir(saved));
  free(saved);
}

// Deeper than PATH_MAX, with few descriptors to spare.  The folder e,
// walked after the chain below its neighbour, is no longer kept open: the
// walk must find its way back to it.
TEST_F(CollectScriptsTest, WalksATreeOfAnyDepth) {
  const std::string name(120, 'd');
  Folder("in");
  int at = open(Path("in").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(at, 0);
  std::string within;
  std::string branch;
  for (int level = 0; level < 40; ++level) {
    if (level == 20) {
      ASSERT_EQ(0, mkdirat(at, "e", 0700));
      const int script = openat(at, "e/t.txt", O_WRONLY | O_CREAT, 0600);
      ASSERT_GE(script, 0);
      close(script);
      branch = within + "/e";
    }
    ASSERT_EQ(0, mkdirat(at, name.c_str(), 0700));
    const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    ASSERT_GE(next, 0);
    at = next;
    within += (within.empty() ? "" : "/") + name;
  }
  const int file = openat(at, "s.txt", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  close(file);
  close(at);
  ASSERT_GT(within.size(), 4096u);

  Collected collected;
  {
    DescriptorLimit limit(13);
    collected = Collect({Path("in")});
  }
  ASSERT_TRUE(collected.ok) << collected.error;
  EXPECT_TRUE(collected.faults.empty());
  ASSERT_EQ(2u, collected.scripts.size());
  EXPECT_EQ(within, collected.scripts[0].within);
  EXPECT_EQ(within + "/s.txt", collected.scripts[0].below);
  EXPECT_EQ(branch, collected.scripts[1].within);
  EXPECT_EQ(branch + "/t.txt", collected.scripts[1].below);
  for (const Script& script : collected.scripts)
    EXPECT_TRUE(CanOpen(script)) << script.below;
}

// The patterns that matched no name in the whole walk, each once, and what
// one means below a folder named.
TEST_F(CollectScriptsTest, SaysThePatternsThatMatchedNothing) {
  Folder("in");
  Folder("in/sub");
  Folder("other");
  Write("in/a.txt");
  Write("in/sub/b.log");
  Write("in/sub/c.txt");
  Write("other/d.txt");
  struct Row {
    const char* name;
    std::vector<std::string> paths;  // below the test's folder
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::string> unmatched;  // "--exclude in/sub as sub"
  };
  const Row rows[] = {
      {"EachMatchedAName", {"in", "other"}, {"*.txt", "*.log"}, {"c.txt"}, {}},
      {"AFolderIsAName", {"in", "other"}, {}, {"SUB"}, {}},
      {"EachPatternThatMatchesOneName", {"in", "other"}, {"*.txt", "a.*"},
       {"sub", "s*"}, {}},
      {"MatchedInOneFolderOnly", {"in", "other"}, {"a.*", "d.*"}, {}, {}},
      {"IncludeOnce", {"in", "other"}, {"*.none", "*.txt", "*.none"}, {},
       {"--include *.none"}},
      {"NamesLeftOutAreNotLookedAt", {"in", "other"}, {"*.txt", "*.log"}, {"sub"},
       {"--include *.log"}},
      {"NamedFilesAreNotMatched", {"in/sub/b.log", "other"}, {"*.log", "*.txt"},
       {}, {"--include *.log"}},
      {"BelowTheFolderNamed", {"in", "other"}, {},
       {"in/sub", "IN//sub/c.txt", "other/x", "elsewhere/sub", "in/", "sub/c.txt"},
       {"--exclude in/sub as sub", "--exclude IN//sub/c.txt as sub/c.txt",
        "--exclude other/x as x", "--exclude elsewhere/sub", "--exclude in/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> paths;
    for (const std::string& path : row.paths)
      paths.push_back(Path(path));
    WalkRules rules;
    rules.include.assign(row.include.begin(), row.include.end());
    rules.exclude.assign(row.exclude.begin(), row.exclude.end());
    Collected collected = Collect(paths, rules);
    ASSERT_TRUE(collected.ok) << collected.error;
    EXPECT_EQ(row.unmatched, UnmatchedOf(collected));
  }
}

// With the patterns applied to the paths named: what is left out is not
// walked and no error, and a pattern that left out or took only paths
// named has matched; where no folder is walked, none is said to match
// nothing.
TEST_F(CollectScriptsTest, PathsNamedLeftOutAsAWalkWould) {
  Folder("in");
  Folder("in/vendor");
  Folder("vendor");
  Write("in/a.txt");
  Write("in/vendor/b.txt");
  Write("vendor/c.txt");
  Write("d.scr");
  struct Row {
    const char* name;
    std::vector<std::string> paths;  // below the test's folder
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::string> taken;  // their paths, below the test's folder
    std::vector<std::string> unmatched;
  };
  const Row rows[] = {
      {"FolderNamedIsNotWalked", {"in", "vendor"}, {}, {"vendor/"}, {"in/a.txt"},
       {}},
      {"FolderNamedIsWalkedWithThePatterns", {"in"}, {}, {"vendor/"},
       {"in/a.txt"}, {}},
      {"FilesAsTheyWouldBeWalked", {"in/a.txt", "vendor/c.txt", "d.scr"}, {},
       {"vendor"}, {"in/a.txt"}, {}},
      {"EveryPathLeftOut", {"vendor", "d.scr"}, {}, {"vendor/"}, {}, {}},
      {"MissingPathLeftOut", {"vendor/none.txt", "in/a.txt"}, {}, {"vendor/"},
       {"in/a.txt"}, {}},
      {"IncludeTakesANamedFile", {"d.scr", "in"}, {"*.scr", "*.txt", "*.none"}, {},
       {"d.scr", "in/a.txt", "in/vendor/b.txt"}, {"--include *.none"}},
      // Files named one by one, a hook's, are sifted without a word.
      {"FilesSiftedWithoutAWord", {"d.scr", "in/a.txt"}, {"*.scr", "*.none"}, {},
       {"d.scr"}, {}},
      {"StandardInputNeverLeftOut", {"-"}, {}, {"-", "./"}, {"-"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> paths;
    for (const std::string& path : row.paths)
      paths.push_back(path == "-" ? path : Path(path));
    WalkRules rules;
    rules.include.assign(row.include.begin(), row.include.end());
    rules.exclude.assign(row.exclude.begin(), row.exclude.end());
    rules.pathsNamedToo = true;
    Collected collected = Collect(paths, rules);
    ASSERT_TRUE(collected.ok) << collected.error;
    std::vector<std::string> taken;
    for (const Script& script : collected.scripts)
      taken.push_back(script.standardInput ? script.path
                                           : script.path.substr(dir_.size() + 1));
    EXPECT_EQ(row.taken, taken);
    EXPECT_TRUE(collected.faults.empty());
    EXPECT_EQ(row.unmatched, UnmatchedOf(collected));
  }
  // A path that is not there and that no pattern leaves out is an error.
  WalkRules rules;
  rules.exclude.push_back("vendor/");
  rules.pathsNamedToo = true;
  Collected missing = Collect({Path("in/none.txt")}, rules);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(Path("in/none.txt") + ": No such file or directory", missing.error);
}

// Which scripts a pattern's trailing "/" and leading "./" take or leave.
TEST_F(CollectScriptsTest, TrailingSlashIsAFolderAndLeadingDotSlashIsDropped) {
  Folder("in");
  Folder("in/checkout");
  Folder("in/checkout/inner");
  Folder("in/sub");
  Folder("in/sub/checkout");
  Write("in/a.txt");
  Write("in/b.scr");
  Write("in/checkout/c.txt");
  Write("in/checkout/x.scr");
  Write("in/checkout/inner/d.txt");
  Write("in/sub/checkout/e.txt");
  Write("in/sub/f.txt");
  struct Row {
    const char* name;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::string> taken;  // below the folder named; none: refused
  };
  const Row rows[] = {
      {"FolderAndAllBelowItAtAnyDepth", {}, {"checkout/"}, {"a.txt", "sub/f.txt"}},
      {"SlashesDoubled", {}, {"checkout//"}, {"a.txt", "sub/f.txt"}},
      {"AFileIsNoFolder", {}, {"a.txt/", "b.scr/"},
       {"a.txt", "checkout/c.txt", "checkout/inner/d.txt", "sub/checkout/e.txt",
        "sub/f.txt"}},
      {"PathBelowTheFolderNamed", {}, {"sub/checkout/"},
       {"a.txt", "checkout/c.txt", "checkout/inner/d.txt", "sub/f.txt"}},
      {"DotSlashDropped", {}, {"./checkout"}, {"a.txt", "sub/f.txt"}},
      {"DotSlashBeforeAPath", {}, {"././sub/checkout"},
       {"a.txt", "checkout/c.txt", "checkout/inner/d.txt", "sub/f.txt"}},
      {"DotSlashBeforeAGlob", {}, {"./checkout/*.txt"},
       {"a.txt", "checkout/inner/d.txt", "sub/checkout/e.txt", "sub/f.txt"}},
      // Every file below, whatever its name: an --include replaces *.txt.
      {"IncludeAFolder", {"checkout/"}, {},
       {"checkout/c.txt", "checkout/inner/d.txt", "checkout/x.scr",
        "sub/checkout/e.txt"}},
      {"IncludeAFolderBelowAnother", {"*.scr", "./checkout/inner/"}, {},
       {"b.scr", "checkout/inner/d.txt", "checkout/x.scr"}},
      {"IncludeTheFolderNamed", {"./"}, {"sub/"},
       {"a.txt", "b.scr", "checkout/c.txt", "checkout/inner/d.txt",
        "checkout/x.scr"}},
      {"IncludeTheFolderNamedBySlash", {"/"}, {"checkout/", "a.*"},
       {"b.scr", "sub/f.txt"}},
      {"ExcludeTheFolderNamed", {}, {"./"}, {}},
      {"ExcludeTheFolderNamedBySlash", {}, {"/"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WalkRules rules;
    rules.include.assign(row.include.begin(), row.include.end());
    rules.exclude.assign(row.exclude.begin(), row.exclude.end());
    Collected collected = Collect({Path("in")}, rules);
    EXPECT_EQ(!row.taken.empty(), collected.ok) << collected.error;
    std::vector<std::string> taken;
    for (const Script& script : collected.scripts)
      taken.push_back(script.below);
    if (collected.ok)
      EXPECT_EQ(row.taken, taken);
    else
      EXPECT_EQ(Path("in") + ": no script in the folder", collected.error);
  }
}

// The name or the path nearest to a pattern that matched nothing.
TEST_F(CollectScriptsTest, SuggestsTheNearestNameOrPath) {
  Folder("in");
  Folder("in/checkout");
  Folder("in/empty");
  Folder("in/sub");
  Folder("in/sub/deep");
  Write("in/.hidden.txt");
  Write("in/Notes.txt");
  Write("in/a[1].dat");
  Write("in/abc");
  Write("in/checkout/c.txt");
  Write("in/empty/.keep");
  Write("in/sub/deep/d.txt");
  Write("in/sub/e.txt");
  struct Row {
    const char* name;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::string> unmatched;  // "--exclude x near y"
  };
  const Row rows[] = {
      {"AFolderByItsName", {}, {"chekout"}, {"--exclude chekout near checkout"}},
      {"InAnyLetterCaseShownAsMet", {}, {"NOTES.TX"},
       {"--exclude NOTES.TX near Notes.txt"}},
      {"AFolderForATrailingSlash", {}, {"chekout/", "Notes.tx/"},
       {"--exclude chekout/ near checkout/", "--exclude Notes.tx/"}},
      // A --include takes a folder's files by its name with a "/".
      {"AFolderToAnInclude", {"*.txt", "checkout", "chekout/"}, {},
       {"--include checkout near checkout/", "--include chekout/ near checkout/"}},
      {"APathForAPatternWithASlash", {}, {"sub/deep/e.txt", "sub/dep/"},
       {"--exclude sub/deep/e.txt near sub/deep/d.txt",
        "--exclude sub/dep/ near sub/deep/"}},
      // One edit for each three characters, none under three.
      {"EditsForTheLength", {}, {"ab", "abd", "xbd", "e.tyy", "sub/dxxp/"},
       {"--exclude ab", "--exclude abd near abc", "--exclude xbd",
        "--exclude e.tyy", "--exclude sub/dxxp/ near sub/deep/"}},
      // d.txt comes first in the walk, though its folder's names are read
      // before it.
      {"TiesToTheFirstInTheWalk", {}, {"de.txt"}, {"--exclude de.txt near d.txt"}},
      {"HiddenNamesAreNotMet", {}, {".hiden.txt"}, {"--exclude .hiden.txt"}},
      {"AnIncludeMeetsNoNameLeftOut", {"*.txt", "abd"}, {"abc"},
       {"--include abd"}},
      {"AnIncludeMeetsFilesToo", {"*.txt", "abd"}, {}, {"--include abd near abc"}},
      // Matched, with no file below it to take.
      {"NotWhatThePatternMatches", {"*.txt", "empty/"}, {}, {"--include empty/"}},
      {"NotANameThatIsAPattern", {}, {"a[1].da"}, {"--exclude a[1].da"}},
      {"NotAFolderAboveTheRest", {}, {"in/abc.x"}, {"--exclude in/abc.x as abc.x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WalkRules rules;
    rules.include.assign(row.include.begin(), row.include.end());
    rules.exclude.assign(row.exclude.begin(), row.exclude.end());
    Collected collected = Collect({Path("in")}, rules);
    ASSERT_TRUE(collected.ok) << collected.error;
    EXPECT_EQ(row.unmatched, UnmatchedOf(collected));
  }
}

// A folder the walk could not list fails the run, and is not "no script".
TEST_F(CollectScriptsTest, FolderThatCannotBeListedIsAFault) {
  Folder("in");
  Write("in/a.txt");
  Collected collected;
  {
    DescriptorLimit limit(1);  // the folder opens, its listing cannot
    collected = Collect({Path("in")});
  }
  ASSERT_TRUE(collected.ok) << collected.error;
  EXPECT_TRUE(collected.scripts.empty());
  ASSERT_EQ(1u, collected.faults.size());
  EXPECT_EQ(Path("in"), collected.faults[0].path);
  EXPECT_EQ(EMFILE, collected.faults[0].error);
  EXPECT_FALSE(collected.faults[0].skipped);
}

// A folder of the plan swapped for a link to another folder sends nothing
// there.
TEST_F(CollectScriptsTest, FolderSwappedForALinkIsNotOpened) {
  Folder("in");
  Folder("in/sub");
  Write("in/sub/a.txt");
  Collected collected = Collect({Path("in")});
  ASSERT_EQ(1u, collected.scripts.size());
  ASSERT_EQ(0, rename(Path("in/sub").c_str(), Path("in/moved").c_str()));
  Link("moved", "in/sub");
  int folder = -1;
  const int error = OpenScriptFolder(collected.scripts[0], &folder);
  EXPECT_TRUE(error == ENOTDIR || error == ELOOP) << error;
  EXPECT_EQ(-1, folder);
}

#else  // _WIN32

std::wstring CurrentFolder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), &folder[0]));
  if (folder.size() > 3 && folder.back() == L'\\')
    folder.pop_back();
  return folder;
}

// What is typed is read as Windows reads it; the answer joins names
// without a doubled separator, which a verbatim path may not hold.
TEST(VerbatimPathTest, ReadsWhatIsTypedAndEndsWithoutASeparator) {
  const std::wstring here = L"\\\\?\\" + CurrentFolder();
  const struct {
    const wchar_t* typed;
    std::wstring verbatim;
    size_t root;  // the length of its root
  } kPaths[] = {
      {L"in", here + L"\\in", 7},
      {L"in\\", here + L"\\in", 7},
      {L"in/sub//", here + L"\\in\\sub", 7},
      {L"in\\.\\x\\..\\sub.", here + L"\\in\\sub", 7},
      {L"C:\\", L"\\\\?\\C:\\", 7},
      {L"C:\\x\\", L"\\\\?\\C:\\x", 7},
      {L"\\\\server\\share\\x\\", L"\\\\?\\UNC\\server\\share\\x", 21},
      {L"\\\\server\\share\\", L"\\\\?\\UNC\\server\\share\\", 21},
      {L"\\\\?\\C:\\x.", L"\\\\?\\C:\\x.", 7},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x", 0},
  };
  for (const auto& path : kPaths) {
    SCOPED_TRACE(DisplayPath(path.typed));
    const PathString verbatim = VerbatimPath(path.typed);
    EXPECT_EQ(path.verbatim, verbatim);
    EXPECT_EQ(path.root, VerbatimRootLength(verbatim));
  }
}

// A tree whose paths are longer than MAX_PATH, in a folder made for the
// test and removed after it.
class LongTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u);
    typed_ = std::wstring(temp, length) + L"quelt-walk-" +
             std::to_wstring(GetCurrentProcessId());
    verbatim_ = VerbatimPath(typed_);
    ASSERT_TRUE(CreateDirectoryW(verbatim_.c_str(), nullptr));
  }
  void TearDown() override {
    for (size_t end = folders_.size(); end > 0; --end)
      EXPECT_TRUE(RemoveDirectoryW(folders_[end - 1].c_str()));
    EXPECT_TRUE(RemoveDirectoryW(verbatim_.c_str()));
  }

  // Makes the folder `below` the test's own; folders are removed in the
  // reverse order of their making.
  void Folder(const std::wstring& below) {
    folders_.push_back(verbatim_ + L"\\" + below);
    ASSERT_TRUE(CreateDirectoryW(folders_.back().c_str(), nullptr));
  }

  std::wstring typed_;
  std::wstring verbatim_;
  std::vector<std::wstring> folders_;
};

// Deeper than MAX_PATH, and walked whole: the walk's stack is its own.
TEST_F(LongTreeTest, WalksATreeBeyondMaxPath) {
  const std::wstring name(120, L'd');
  std::wstring below = L"in";
  Folder(below);
  for (int level = 0; level < 20; ++level) {
    below += L"\\" + name;
    Folder(below);
  }
  const std::wstring script = verbatim_ + L"\\" + below + L"\\s.txt";
  HANDLE file = CreateFileW(script.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  ASSERT_GT(script.size(), static_cast<size_t>(MAX_PATH) * 8);

  std::vector<Script> scripts;
  std::vector<WalkFault> faults;
  std::string error;
  const bool ok = CollectScripts({typed_ + L"\\in"}, WalkRules(), &scripts,
                                 &faults, &error);
  int opened = -1;
  if (scripts.size() == 1) {
    FolderCache cache;
    InputFile input;
    opened = OpenScript(scripts[0], &cache, &input, nullptr);
    if (opened == 0)
      CloseInputFile(&input);
  }
  EXPECT_TRUE(DeleteFileW(script.c_str()));
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(faults.empty());
  ASSERT_EQ(1u, scripts.size());
  EXPECT_EQ(typed_ + L"\\" + below + L"\\s.txt", scripts[0].path);
  EXPECT_EQ(below.substr(3) + L"\\s.txt", scripts[0].below);
  EXPECT_EQ(0, opened);
}

#endif  // _WIN32

}  // namespace
