// Destinations by the calls the suite makes, in a folder of the test's own:
// what each name shows while a file is written, once it is published, and
// once it is abandoned.

#include "files/destination.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/open_script.h"
#include "testing/expected_text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const bool kWindows = true;
const PathChar kNullDevice[] = L"NUL";
#else
const bool kWindows = false;
const PathChar kNullDevice[] = "/dev/null";
#endif

// A destination as an older run left it: one that may be written over.
const std::string kOldOutput = ExpectedHeader() + "# an older conversion\n";

const char kSymlinkPrivilege[] =
    "creating a symbolic link takes a privilege on Windows";

// Text as WriteDestination puts it on the disk: CR LF on Windows.
std::string OnDisk(const std::string& text) {
  if (!kWindows)
    return text;
  std::string native;
  for (char c : text)
    native += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return native;
}

// Larger than any buffer on the way, so that most of it has reached the
// file well before it is published.
std::string NewText() {
  std::string text;
  for (int line = 0; text.size() < 256 * 1024; ++line)
    text += "    URL = \"/page" + std::to_string(line) + ".htm\"\n";
  return text;
}

class DestinationTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path name = fs::temp_directory_path() /
                            ("quelt-destination-" + std::to_string(random()));
      if (fs::create_directory(name))
        dir_ = name;
    }
    ASSERT_FALSE(dir_.empty());
    nameless_ = MakesNamelessFiles();
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(dir_, error);
    EXPECT_FALSE(error) << error.message();
  }

 public:
  fs::path At(const std::string& below) const {
    return (dir_ / fs::u8path(below)).make_preferred();
  }
  PathString P(const std::string& below) const { return At(below).native(); }
  // A path below the output folder, with the platform's separator.
  static PathString Below(const std::string& below) {
    return fs::u8path(below).make_preferred().native();
  }

  void Write(const std::string& below, const std::string& text) {
    fs::create_directories(At(below).parent_path());
    std::ofstream out(At(below), std::ios::binary);
    out << text;
  }
  std::string Read(const std::string& below) const {
    std::ifstream in(At(below), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& below) const {
    std::error_code error;
    return fs::exists(fs::symlink_status(At(below), error));
  }
  void Folder(const std::string& below) { fs::create_directories(At(below)); }
  void Link(const std::string& target, const std::string& below) {
    fs::create_symlink(fs::u8path(target), At(below));
  }

  // Every path below `below`, not through links, in order.
  std::vector<std::string> Tree(const std::string& below) const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(At(below)))
      paths.push_back(fs::relative(entry.path(), At(below)).generic_u8string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // The names in `below` that are temporary files of quelt's.
  std::vector<std::string> Temporaries(const std::string& below) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(At(below))) {
      const std::string name = entry.path().filename().u8string();
      if (name.compare(0, 7, ".quelt-") == 0)
        names.push_back(name);
    }
    return names;
  }

  FileIdentity Identity(const std::string& below) const {
    return IdentityOfPath(P(below).c_str(), Links::kFollow);
  }

  // Opens the output folder `below` as the suite does, with what the plan
  // found there.
  int OpenRoot(const std::string& below, OutputRoot* root) const {
    return OpenOutputRoot(P(below), Identity(below), root);
  }

 protected:
  // Whether the test's folder can hold a file made without a name and
  // named later, as a destination is on Linux: tried, on a file of the
  // test's own.
  bool MakesNamelessFiles() const {
#ifdef _WIN32
    return false;
#else
    const int file = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file < 0)
      return false;
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    const std::string probe = (dir_ / "probe").string();
    const bool named =
        linkat(file, "", AT_FDCWD, probe.c_str(), AT_EMPTY_PATH) == 0 ||
        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, probe.c_str(),
               AT_SYMLINK_FOLLOW) == 0;
    if (named)
      unlink(probe.c_str());
    close(file);
    return named;
#endif
  }

  fs::path dir_;
  bool nameless_ = false;
};

#ifndef _WIN32
mode_t ModeOf(const fs::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What a file made now gets of 0666.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
#endif

// How the destination is opened: below the output folder (-o), or at a
// path (a log).
enum class Opened { kBelowRoot, kAtPath };

struct PublishCase {
  const char* name;
  Opened opened;
  const char* below;  // below the output folder, out/
  const char* old;    // what is there before, or nullptr: nothing
  bool publish;       // or abandoned
  bool madeMeanwhile;  // another run makes the name while it is written
};

void PrintTo(const PublishCase& c, std::ostream* os) {
  *os << c.name;
}

const PublishCase kPublishCases[] = {
    {"NewAppearsWhenPublished", Opened::kBelowRoot, "a.txt", nullptr, true, false},
    {"NewInFoldersOfItsOwn", Opened::kBelowRoot, "sub/deeper/a.txt", nullptr,
     true, false},
    {"NewAbandonedLeavesNothing", Opened::kBelowRoot, "a.txt", nullptr, false,
     false},
    {"ExistingReplacedWhole", Opened::kBelowRoot, "a.txt", kOldOutput.c_str(),
     true, false},
    {"ExistingAbandonedKeepsItsBytes", Opened::kBelowRoot, "a.txt",
     kOldOutput.c_str(), false, false},
    {"NameMadeMeanwhileIsReplaced", Opened::kBelowRoot, "a.txt", nullptr, true,
     true},
    {"LogAppearsWhenPublished", Opened::kAtPath, "a.sarif", nullptr, true, false},
    {"LogAbandonedLeavesNothing", Opened::kAtPath, "a.sarif", nullptr, false,
     false},
    {"LogReplacedWhole", Opened::kAtPath, "a.sarif", "old\n", true, false},
    {"LogAbandonedKeepsItsBytes", Opened::kAtPath, "a.sarif", "old\n", false,
     false},
};

class PublishTest : public DestinationTest,
                    public testing::WithParamInterface<PublishCase> {};

TEST_P(PublishTest, NameShowsTheOldFileOrNothingUntilPublished) {
  const PublishCase& c = GetParam();
  // Where no file can be nameless, a new destination below the output
  // folder is made under its name from the start.
  const bool namedAtOnce = !nameless_ && c.opened == Opened::kBelowRoot;
  if (c.madeMeanwhile && namedAtOnce)
    GTEST_SKIP() << "without nameless files here, a new destination holds its "
                    "name from the start: no other run can make it meanwhile";
  const std::string path = std::string("out/") + c.below;
  const std::string folder = path.substr(0, path.rfind('/'));
  Folder("out");
  if (c.old != nullptr)
    Write(path, c.old);
#ifndef _WIN32
  if (c.old != nullptr) {
    ASSERT_EQ(0, chmod(At(path).c_str(), 0600));
  }
#endif

  OutputRoot root = {};
  root.folder = -1;
  Destination destination;
  int error = 0;
  if (c.opened == Opened::kBelowRoot) {
    ASSERT_EQ(0, OpenRoot("out", &root));
    bool isInput = true;
    error = CreateDestination(root, Below(c.below), {}, &destination, &isInput);
    EXPECT_FALSE(isInput);
  } else {
    error = CreateFileAt(P(path), &destination);
  }
  ASSERT_EQ(0, error);
  const std::string text = NewText();
  ASSERT_EQ(0, WriteDestination(&destination, text.data(), text.size()));

  // While it is written.
  if (c.old != nullptr) {
    EXPECT_EQ(c.old, Read(path)) << "the old file is not whole until published";
  } else {
    EXPECT_EQ(namedAtOnce, Exists(path));
  }
  // Without nameless files, one that replaces a file, and a log, is written
  // under a temporary name.
  const bool temporary =
      !nameless_ && (c.old != nullptr || c.opened == Opened::kAtPath);
  EXPECT_EQ(temporary ? 1u : 0u, Temporaries(folder).size());
  // Another run of quelt: what it left may be written over.
  if (c.madeMeanwhile)
    Write(path, kOldOutput);

  if (c.publish) {
    EXPECT_EQ(0, PublishDestination(&destination, false));
  } else {
    AbandonDestination(&destination);
  }
  CloseOutputRoot(&root);

  if (c.publish) {
    EXPECT_TRUE(OnDisk(text) == Read(path)) << "not the whole text";
  } else if (c.old != nullptr) {
    EXPECT_EQ(c.old, Read(path));
  }
  const std::string name = At(path).filename().u8string();
  EXPECT_EQ(c.publish || c.old != nullptr ? std::vector<std::string>{name}
                                          : std::vector<std::string>{},
            Tree(folder))
      << "something was left beside it";
#ifndef _WIN32
  // A replaced file is a new one: its mode is a new file's, not the old
  // file's.
  if (c.publish) {
    EXPECT_EQ(NewFileMode(), ModeOf(At(path)));
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Destinations, PublishTest, testing::ValuesIn(kPublishCases),
                         [](const testing::TestParamInfo<PublishCase>& info) {
                           return std::string(info.param.name);
                         });

// What CreateDestination refuses: nothing is made, nothing is changed, and
// abandoning it afterwards, as the suite does, removes nothing.
struct RefusedCase {
  const char* name;
  void (*make)(DestinationTest* test);
  const char* input;  // the run's one input, below the test's folder
  const char* below;
  int error;     // what CreateDestination answers
  bool isInput;  // refused as one of the run's inputs
  const char* notOnWindows;  // why it cannot be made there, or nullptr
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

const RefusedCase kRefusedCases[] = {
    {"AnInputByItsName", [](DestinationTest* t) { t->Write("out/a.txt", "in\n"); },
     "out/a.txt", "a.txt", 0, true, nullptr},
    {"AnInputByAHardLink",
     [](DestinationTest* t) {
       t->Write("out/in.txt", "in\n");
       fs::create_hard_link(t->At("out/in.txt"), t->At("out/a.txt"));
     },
     "out/in.txt", "a.txt", 0, true, nullptr},
    {"AFolder",
     [](DestinationTest* t) {
       t->Write("in.txt", "in\n");
       t->Folder("out/a.txt");
     },
     "in.txt", "a.txt", EISDIR, false, nullptr},
    {"AFileWhereAFolderIsNeeded",
     [](DestinationTest* t) {
       t->Write("in.txt", "in\n");
       t->Write("out/sub", "file\n");
     },
     "in.txt", "sub/a.txt", ENOTDIR, false, nullptr},
    // A folder swapped for a link sends no write elsewhere.
    {"AFolderThatIsALink",
     [](DestinationTest* t) {
       t->Write("in.txt", "in\n");
       t->Folder("victim");
       t->Link("../victim", "out/sub");
     },
     "in.txt", "sub/a.txt", ELOOP, false, kSymlinkPrivilege},
};

class RefusedTest : public DestinationTest,
                    public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, MakesAndChangesNothing) {
  const RefusedCase& c = GetParam();
  if (kWindows && c.notOnWindows != nullptr)
    GTEST_SKIP() << c.notOnWindows;
  Folder("out");
  c.make(this);
  const std::vector<std::string> before = Tree("");
  std::map<std::string, std::string> texts;
  for (const std::string& path : before) {
    if (fs::is_regular_file(fs::symlink_status(At(path))))
      texts[path] = Read(path);
  }
  const std::vector<FileIdentity> inputs = {Identity(c.input)};

  OutputRoot root;
  ASSERT_EQ(0, OpenRoot("out", &root));
  Destination destination;
  bool isInput = !c.isInput;
  EXPECT_EQ(c.error, CreateDestination(root, Below(c.below), inputs,
                                       &destination, &isInput));
  EXPECT_EQ(c.isInput, isInput);
  EXPECT_EQ(nullptr, destination.file.stream) << "a file was opened";
  EXPECT_EQ(before, Tree(""));
  AbandonDestination(&destination);
  CloseOutputRoot(&root);
  EXPECT_EQ(before, Tree(""));
  for (const auto& file : texts)
    EXPECT_EQ(file.second, Read(file.first)) << file.first;
}

INSTANTIATE_TEST_SUITE_P(Destinations, RefusedTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });

// In place: the script is read, and a file that replaces it is written in
// its folder.
struct InPlaceCase {
  const char* name;
  int mode;  // the script's permission bits (POSIX)
  bool throughALink;  // in/a.txt is a link to t/a.txt, the script
  bool swapped;  // another file takes the script's name while it is written
  bool publish;  // or abandoned
  int error;     // what publishing answers
  const char* notOnWindows;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) {
  *os << c.name;
}

const InPlaceCase kInPlaceCases[] = {
    {"Replaced", 0640, false, false, true, 0, nullptr},
    {"KeepsSetUserIdAndSticky", 05750, false, false, true, 0,
     "set-user-ID and sticky bits are POSIX's"},
    {"ThroughALinkTheLinkStays", 0640, true, false, true, 0, kSymlinkPrivilege},
    {"AbandonedLeavesTheScript", 0640, false, false, false, 0, nullptr},
    {"ScriptSwappedIsNotReplaced", 0640, false, true, true, kChangedDuringRun,
     nullptr},
};

class InPlaceTest : public DestinationTest,
                    public testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceTest, ReplacesTheScriptWhole) {
  const InPlaceCase& c = GetParam();
  if (kWindows && c.notOnWindows != nullptr)
    GTEST_SKIP() << c.notOnWindows;
  const std::string old = "1 GET /a\n";
  const std::string script = c.throughALink ? "t/a.txt" : "in/a.txt";
  const std::string folder = c.throughALink ? "t" : "in";
  Folder("in");
  Write(script, old);
  if (c.throughALink)
    Link("../t/a.txt", "in/a.txt");
  // Another name of the script keeps the old text.
  fs::create_hard_link(At(script), At("hard.txt"));
#ifndef _WIN32
  ASSERT_EQ(0, chmod(At(script).c_str(), static_cast<mode_t>(c.mode)));
  struct stat before;
  ASSERT_EQ(0, stat(At(script).c_str(), &before));
#endif

  std::vector<Script> scripts;
  std::vector<WalkFault> faults;
  std::string why;
  ASSERT_TRUE(CollectScripts({P("in/a.txt")}, WalkRules(), &scripts, &faults, &why))
      << why;
  ASSERT_EQ(1u, scripts.size());
  FolderCache cache;
  InputFile input;
  int scriptFolder = -1;
  ASSERT_EQ(0, OpenScript(scripts[0], &cache, &input, &scriptFolder));
  Destination destination;
  const int created = CreateReplacement(scripts[0], scriptFolder, input, nullptr, &destination);
  // As the suite does: the script is closed before its replacement is
  // published.
  CloseInputFile(&input);
  CloseFolderCache(&cache);
  ASSERT_EQ(0, created);
  const std::string text = NewText();
  ASSERT_EQ(0, WriteDestination(&destination, text.data(), text.size()));
  EXPECT_EQ(old, Read(script)) << "the script is not whole until published";
  EXPECT_EQ(nameless_ ? 0u : 1u, Temporaries(folder).size());
  if (c.swapped) {
    fs::rename(At(script), At("moved.txt"));
    Write(script, "another file\n");
  }

  if (c.publish) {
    EXPECT_EQ(c.error, PublishDestination(&destination, true));
  } else {
    AbandonDestination(&destination);
  }

  const bool replaced = c.publish && c.error == 0;
  EXPECT_TRUE((replaced ? OnDisk(text) : c.swapped ? "another file\n" : old) ==
              Read(script));
  EXPECT_EQ(old, Read("hard.txt"));
  EXPECT_EQ(std::vector<std::string>{}, Temporaries(folder));
  if (c.throughALink) {
    EXPECT_TRUE(fs::is_symlink(At("in/a.txt")));
  }
  if (c.swapped) {
    EXPECT_EQ(old, Read("moved.txt"));
  }
#ifndef _WIN32
  struct stat after;
  ASSERT_EQ(0, stat(At(c.swapped ? "moved.txt" : script).c_str(), &after));
  EXPECT_EQ(before.st_mode & 07777, after.st_mode & 07777);
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);
#endif
}

INSTANTIATE_TEST_SUITE_P(Destinations, InPlaceTest, testing::ValuesIn(kInPlaceCases),
                         [](const testing::TestParamInfo<InPlaceCase>& info) {
                           return std::string(info.param.name);
                         });

// An edit of the script after it was opened, which the conversion has
// not seen: the replacement is not put in place, and the edit is kept.
struct EditCase {
  const char* name;
  void (*edit)(DestinationTest* test, const std::string& script);
  bool waiting;  // lands once the replacement is written and waits for its flush
};

void Append(DestinationTest* test, const std::string& script) {
  std::ofstream(test->At(script), std::ios::binary | std::ios::app) << "2 GET /b\n";
}

void Truncate(DestinationTest* test, const std::string& script) {
  fs::resize_file(test->At(script), 0);
}

// The same number of bytes, in a later tick of the file system's clock.
void OverwriteLater(DestinationTest* test, const std::string& script) {
  const auto before = fs::last_write_time(test->At(script));
  std::ofstream(test->At(script), std::ios::binary | std::ios::in) << "3";
  fs::last_write_time(test->At(script), before + std::chrono::seconds(1));
}

const EditCase kEditCases[] = {
    {"AppendWhileConverting", Append, false},
    {"AppendWhileWaiting", Append, true},
    {"TruncateWhileConverting", Truncate, false},
    {"TruncateWhileWaiting", Truncate, true},
    {"OverwriteInALaterTickWhileConverting", OverwriteLater, false},
    {"OverwriteInALaterTickWhileWaiting", OverwriteLater, true},
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class InPlaceEditTest : public DestinationTest,
                        public testing::WithParamInterface<EditCase> {};

TEST_P(InPlaceEditTest, IsNeverLost) {
  const EditCase& c = GetParam();
  Folder("in");
  Write("in/a.txt", "1 GET /a\n");
  std::vector<Script> scripts;
  std::vector<WalkFault> faults;
  std::string why;
  ASSERT_TRUE(CollectScripts({P("in/a.txt")}, WalkRules(), &scripts, &faults, &why))
      << why;
  FolderCache cache;
  InputFile input;
  int scriptFolder = -1;
  ASSERT_EQ(0, OpenScript(scripts[0], &cache, &input, &scriptFolder));
  Destination destination;
  const int created =
      CreateReplacement(scripts[0], scriptFolder, input, nullptr, &destination);
  CloseInputFile(&input);
  CloseFolderCache(&cache);
  ASSERT_EQ(0, created);
  if (!c.waiting)
    c.edit(this, "in/a.txt");
  const std::string text = NewText();
  ASSERT_EQ(0, WriteDestination(&destination, text.data(), text.size()));
  if (c.waiting) {
    ASSERT_EQ(0, StartWriteBack(&destination, true));
    c.edit(this, "in/a.txt");
  }
  const std::string edited = Read("in/a.txt");
  EXPECT_EQ(kChangedDuringRun, PublishDestination(&destination, true));
  EXPECT_EQ(edited, Read("in/a.txt"));
  EXPECT_EQ(std::vector<std::string>{}, Temporaries("in"));
}

INSTANTIATE_TEST_SUITE_P(Destinations, InPlaceEditTest, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                           return std::string(info.param.name);
                         });

// Replacements flushed together: what is put in place is only what was
// flushed, and a flush that failed is that script's.
struct BatchCase {
  const char* name;
  bool together;   // the system's flush of a whole file system reports errors
  bool onTheList;  // the file system flushes as a whole
  bool wholeFails;
  const char* oneFails;  // the script whose own flush fails, or null
  int wholeFlushes;      // how many flushes of the whole are asked
  int oneFlushes;        // and of one file
};

void PrintTo(const BatchCase& c, std::ostream* os) {
  *os << c.name;
}

const BatchCase kBatchCases[] = {
    {"OneFlushForTheBatch", true, true, false, nullptr, 1, 0},
    {"WholeFailsAndOneFileFails", true, true, true, "b.txt", 1, 3},
    {"WholeFailsButEveryFileFlushes", true, true, true, nullptr, 1, 3},
    {"FileSystemNotOnTheListEachFile", true, false, false, "b.txt", 0, 3},
    {"KernelThatHidesErrorsEachFile", false, true, false, nullptr, 0, 3},
};

// The fake calls of the case that runs.
const BatchCase* g_batch = nullptr;
int g_wholeFlushes = 0;
int g_oneFlushes = 0;

bool FakeOnTheList(const Destination&) {
  return g_batch->onTheList;
}

int FakeFlushWhole(const Destination&) {
  ++g_wholeFlushes;
  return g_batch->wholeFails ? EIO : 0;
}

int FakeFlushOne(const Destination& destination) {
  ++g_oneFlushes;
  // Its name in its folder (Windows: its path).
  const bool fails = g_batch->oneFails != nullptr &&
                     fs::path(destination.name).filename() == fs::path(g_batch->oneFails);
  return fails ? EIO : 0;
}

class BatchTest : public DestinationTest,
                  public testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, PutsInPlaceOnlyWhatWasFlushed) {
  const BatchCase& c = GetParam();
  g_batch = &c;
  g_wholeFlushes = 0;
  g_oneFlushes = 0;
  const std::string old = "1 GET /a\n";
  const char* names[] = {"a.txt", "b.txt", "c.txt"};
  Folder("in");
  for (const char* name : names)
    Write(std::string("in/") + name, old);
  std::vector<Script> scripts;
  std::vector<WalkFault> faults;
  std::string why;
  ASSERT_TRUE(CollectScripts({P("in")}, WalkRules(), &scripts, &faults, &why)) << why;
  ASSERT_EQ(3u, scripts.size());
  const std::string text = NewText();
  Destination destinations[3];
  Destination* batch[3];
  for (size_t i = 0; i < 3; ++i) {
    FolderCache cache;
    InputFile input;
    int folder = -1;
    ASSERT_EQ(0, OpenScript(scripts[i], &cache, &input, &folder));
    const int created =
        CreateReplacement(scripts[i], folder, input, nullptr, &destinations[i]);
    CloseInputFile(&input);
    CloseFolderCache(&cache);
    ASSERT_EQ(0, created);
    ASSERT_EQ(0, WriteDestination(&destinations[i], text.data(), text.size()));
    ASSERT_EQ(0, StartWriteBack(&destinations[i], false));
    batch[i] = &destinations[i];
  }

  FlushCalls calls;
  calls.together = c.together;
  calls.flushesAsAWhole = FakeOnTheList;
  calls.flushWhole = FakeFlushWhole;
  calls.flushOne = FakeFlushOne;
  int errors[3] = {-1, -1, -1};
  FlushTogether(batch, 3, calls, errors);
  // As the suite puts them in place.
  for (size_t i = 0; i < 3; ++i) {
    if (errors[i] == 0) {
      EXPECT_EQ(0, PublishDestination(&destinations[i], false));
    } else {
      AbandonDestination(&destinations[i]);
    }
  }

  EXPECT_EQ(c.wholeFlushes, g_wholeFlushes);
  EXPECT_EQ(c.oneFlushes, g_oneFlushes);
  for (size_t i = 0; i < 3; ++i) {
    const bool fails = c.oneFails != nullptr && c.oneFlushes > 0 &&
                       std::string(names[i]) == c.oneFails;
    EXPECT_EQ(fails ? EIO : 0, errors[i]) << names[i];
    EXPECT_TRUE((fails ? old : OnDisk(text)) == Read(std::string("in/") + names[i]))
        << names[i];
  }
  EXPECT_EQ(std::vector<std::string>{}, Temporaries("in"));
}

INSTANTIATE_TEST_SUITE_P(Destinations, BatchTest, testing::ValuesIn(kBatchCases),
                         [](const testing::TestParamInfo<BatchCase>& info) {
                           return std::string(info.param.name);
                         });

// The output folder: made with those above it when missing, and only the
// folder the plan found.
struct RootCase {
  const char* name;
  void (*beforePlan)(DestinationTest* test);
  void (*afterPlan)(DestinationTest* test);  // between the plan and the run
  int error;
  const char* notOnWindows;
};

void PrintTo(const RootCase& c, std::ostream* os) {
  *os << c.name;
}

const char kOpenedByPath[] =
    "on Windows the output folder is taken by its path, never as an open "
    "folder compared with the plan";

const RootCase kRootCases[] = {
    {"MissingIsMade", [](DestinationTest*) {}, [](DestinationTest*) {}, 0,
     nullptr},
    {"ThePlannedFolder", [](DestinationTest* t) { t->Folder("out/new"); },
     [](DestinationTest*) {}, 0, nullptr},
    {"SwappedSinceThePlan", [](DestinationTest* t) { t->Folder("out/new"); },
     [](DestinationTest* t) {
       fs::rename(t->At("out/new"), t->At("out/old"));
       t->Folder("out/new");
     },
     kChangedDuringRun, kOpenedByPath},
    // A link where the plan found nothing is not opened as a folder, which
    // Linux says as ENOTDIR.
    {"MissingThenALink", [](DestinationTest*) {},
     [](DestinationTest* t) {
       t->Folder("elsewhere");
       t->Folder("out");
       t->Link("../elsewhere", "out/new");
     },
     ENOTDIR, kOpenedByPath},
};

class RootTest : public DestinationTest,
                 public testing::WithParamInterface<RootCase> {};

TEST_P(RootTest, OpensOnlyThePlannedFolder) {
  const RootCase& c = GetParam();
  if (kWindows && c.notOnWindows != nullptr)
    GTEST_SKIP() << c.notOnWindows;
  c.beforePlan(this);
  const FileIdentity planned = Identity("out/new");
  c.afterPlan(this);
  OutputRoot root;
  EXPECT_EQ(c.error, OpenOutputRoot(P("out/new"), planned, &root));
  CloseOutputRoot(&root);
  if (c.error == 0) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(At("out/new"))));
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations, RootTest, testing::ValuesIn(kRootCases),
                         [](const testing::TestParamInfo<RootCase>& info) {
                           return std::string(info.param.name);
                         });

// A device is written as it is: there is nothing to replace or remove.
TEST(DeviceDestinationTest, NullDeviceIsWrittenDirectly) {
  Destination destination;
  ASSERT_EQ(0, CreateFileAt(kNullDevice, &destination));
  EXPECT_TRUE(destination.direct);
  EXPECT_EQ(nullptr, destination.OwnName());
  const std::string text = NewText();
  ASSERT_EQ(0, WriteDestination(&destination, text.data(), text.size()));
  EXPECT_EQ(0, PublishDestination(&destination, true));
}

// Temporary names are hidden from a walk, and differ from one to the next.
TEST(TemporaryNameTest, StartsWithADotAndDiffers) {
  std::vector<PathString> names;
  for (int i = 0; i < 100; ++i)
    names.push_back(TemporaryName());
  for (const PathString& name : names)
    EXPECT_TRUE(name.compare(0, 7, fs::u8path(".quelt-").native()) == 0);
  std::sort(names.begin(), names.end());
  EXPECT_TRUE(std::adjacent_find(names.begin(), names.end()) == names.end());
}

// What is there already: left as it was when it holds the text, replaced
// from the first difference when quelt wrote it, refused when it did not.
TEST_F(DestinationTest, WhatIsThereIsComparedAndJudged) {
  struct Row {
    const char* name;
    std::string there;  // as on the disk
    int error;          // of CreateDestination
    bool upToDate;
  };
  const std::string text = kOldOutput;
  const Row rows[] = {
      {"HoldsTheText", OnDisk(text), 0, true},
      {"HoldsMore", OnDisk(text + "# more\n"), 0, false},
      {"HoldsLess", OnDisk(text).substr(0, 300), 0, false},
      {"DiffersAtTheEnd", OnDisk(text.substr(0, text.size() - 2) + "x\n"), 0, false},
      {"NotWrittenByQuelt", "mine\n", kNotWrittenByQuelt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder("out");
    Write("out/a.txt", row.there);
    OutputRoot root = {};
    root.folder = -1;
    ASSERT_EQ(0, OpenRoot("out", &root));
    Destination destination;
    bool isInput = true;
    EXPECT_EQ(row.error, CreateDestination(root, Below("a.txt"), {}, &destination,
                                           &isInput));
    if (row.error == 0) {
      ASSERT_EQ(0, WriteDestination(&destination, text.data(), text.size()));
      EXPECT_EQ(0, PublishDestination(&destination, false));
      EXPECT_EQ(row.upToDate, destination.upToDate);
      EXPECT_EQ(OnDisk(text), Read("out/a.txt"));
    } else {
      EXPECT_EQ(row.there, Read("out/a.txt"));
    }
    CloseOutputRoot(&root);
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, Tree("out"));
  }
}

// What a hand or another run puts where a new destination is to be named
// is judged as one that was there: not quelt's, it is left as it is.  In a
// folder the run made, the name is not looked up before it is written, so
// even what was there before the destination was made is judged only when
// it is named.
TEST_F(DestinationTest, WhatAppearsAtANewDestinationIsJudged) {
  if (!nameless_)
    GTEST_SKIP() << "without nameless files here, a new destination holds its "
                    "name from the start: no one can make it meanwhile";
  struct Row {
    const char* below;  // in out/
    bool rootThere;     // out/ is there before the run, else the run makes it
    bool beforeMade;    // put there before the destination is made, else
                        // while it is written
    std::string there;  // what is put at the destination
    int error;          // of making, writing or publishing it
  };
  const Row kRows[] = {
      {"a.txt", true, false, "mine\n", kNotWrittenByQuelt},
      {"a.txt", false, true, "mine\n", kNotWrittenByQuelt},
      {"a.txt", false, true, kOldOutput, 0},
      {"sub/a.txt", false, false, "mine\n", kNotWrittenByQuelt},
      {"sub/a.txt", false, false, kOldOutput, 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.below) + (row.rootThere ? " in out/, there" : "") +
                 " holding " + row.there);
    fs::remove_all(At("out"));
    if (row.rootThere)
      Folder("out");
    OutputRoot root = {};
    root.folder = -1;
    ASSERT_EQ(0, OpenRoot("out", &root));
    EXPECT_EQ(!row.rootThere, root.madeByRun);
    const std::string path = std::string("out/") + row.below;
    if (row.beforeMade)
      Write(path, row.there);
    Destination destination;
    bool isInput = true;
    int error =
        CreateDestination(root, Below(row.below), {}, &destination, &isInput);
    const std::string text = NewText();
    if (error == 0)
      error = WriteDestination(&destination, text.data(), text.size());
    if (!row.beforeMade)
      Write(path, row.there);
    if (error == 0)
      error = PublishDestination(&destination, false);
    else
      AbandonDestination(&destination);
    EXPECT_EQ(row.error, error);
    CloseOutputRoot(&root);
    EXPECT_TRUE((row.error == 0 ? OnDisk(text) : row.there) == Read(path));
    EXPECT_EQ(std::vector<std::string>{"a.txt"},
              Tree(path.substr(0, path.rfind('/'))));
  }
}

// What is there, rewritten in place while the conversion is compared with
// it or written beside it, is never taken for what was judged.
TEST_F(DestinationTest, WhatIsThereRewrittenMeanwhileIsNotTrusted) {
  struct Row {
    const char* name;
    bool alikeFirst;  // the conversion's start is compared alike first
    std::string rewritten;  // what a hand writes over the file, in place
    int error;              // of PublishDestination, or of the write
  };
  const Row rows[] = {
      // The start copied from it would not be what was compared.
      {"StartChangedAfterItWasCompared", true, "FOREIGN", kChangedDuringRun},
      // No longer quelt's when it would be replaced.
      {"NoLongerQueltsWhenReplaced", false, "PRECIOUS, not quelt's\n",
       kNotWrittenByQuelt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder("out");
    // Larger than any buffer on the way: the start is read again from the
    // disk when it is copied.
    std::string older = kOldOutput;
    while (older.size() < 256 * 1024)
      older += "# a line of an older conversion\n";
    const std::string there = OnDisk(older + "# the end of an older one\n");
    Write("out/a.txt", there);
    OutputRoot root = {};
    root.folder = -1;
    ASSERT_EQ(0, OpenRoot("out", &root));
    Destination destination;
    bool isInput = true;
    ASSERT_EQ(0, CreateDestination(root, Below("a.txt"), {}, &destination, &isInput));
    const std::string text = older + "# a newer line\n";
    const size_t split = row.alikeFirst ? older.size() : 0;
    int error = WriteDestination(&destination, text.data(), split);
    {
      // In place, as dd conv=notrunc would: same file, other bytes.
      std::fstream file(At("out/a.txt"), std::ios::in | std::ios::out | std::ios::binary);
      file.write(row.rewritten.data(), static_cast<std::streamsize>(row.rewritten.size()));
    }
    if (error == 0)
      error = WriteDestination(&destination, text.data() + split, text.size() - split);
    if (error == 0)
      error = PublishDestination(&destination, false);
    else
      AbandonDestination(&destination);
    CloseOutputRoot(&root);
    EXPECT_EQ(row.error, error);
    EXPECT_EQ(row.rewritten, Read("out/a.txt").substr(0, row.rewritten.size()));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, Tree("out"));
  }
}

}  // namespace

namespace {

std::string CrLf(const std::string& text) {
  std::string crlf;
  for (char c : text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// --check -o: a destination is current when it holds the conversion with
// the line end chosen, and differs only in line ends when it holds it
// with the other one throughout, however the conversion comes in parts.
TEST_F(DestinationTest, ComparedWithTheLineEndChosen) {
  // A first line longer than the compare's buffers.
  const std::string longLine = "# " + std::string(40 * 1024, 'x') + "\n";
  const std::string text = kOldOutput + "# a line\n";
  struct Row {
    const char* name;
    std::string conversion;
    std::string there;
    bool crlf;       // the line end chosen
    size_t split;    // the conversion comes in two parts, cut here
    int error;       // of EndComparing
    bool onlyLineEnds;
  };
  const Row rows[] = {
      {"Lf", text, text, false, 0, 0, false},
      {"CrLf", text, CrLf(text), true, 0, 0, false},
      {"CrLfWhereLf", text, CrLf(text), false, 0, kNotCurrent, true},
      {"LfWhereCrLf", text, text, true, 0, kNotCurrent, true},
      // The first line end in the second part.
      {"CrLfWhereLfInParts", text, CrLf(text), false, 3, kNotCurrent, true},
      {"LfWhereCrLfInParts", text, text, true, 3, kNotCurrent, true},
      // Alike past a first line end: never the other line end after.
      {"FirstLineEndChosen", text, text.substr(0, text.find('\n') + 1) +
           CrLf(text.substr(text.find('\n') + 1)),
       false, 0, kNotCurrent, false},
      {"FirstLineEndChosenInParts", text, text.substr(0, text.find('\n') + 1) +
           CrLf(text.substr(text.find('\n') + 1)),
       false, text.find('\n') + 1, kNotCurrent, false},
      // The other line end, and more that differs.
      {"OtherLineEndsAndAWord", text, CrLf(kOldOutput + "# a word\n"), false, 0,
       kNotCurrent, false},
      {"OtherLineEndsAndLonger", text, CrLf(text + "# more\n"), false, 0,
       kNotCurrent, false},
      {"OtherLineEndsAndShorter", text, CrLf(kOldOutput), false, 0, kNotCurrent,
       false},
      {"LongFirstLine", longLine + text, CrLf(longLine + text), false, 0,
       kNotCurrent, true},
      {"LongFirstLineInParts", longLine + text, longLine + text, true, 20 * 1024,
       kNotCurrent, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write("out/a.txt", row.there);
    OutputRoot root = {};
    root.folder = -1;
    ASSERT_EQ(0, OpenOutputRootToRead(P("out"), Identity("out"), &root));
    Destination destination;
    bool missing = true;
    ASSERT_EQ(0, OpenToCompare(root, Below("a.txt"), &destination, &missing));
    ASSERT_FALSE(missing);
    destination.crlf = row.crlf;
    const std::string& conversion = row.conversion;
    int error = WriteDestination(&destination, conversion.data(), row.split);
    if (error == 0)
      error = WriteDestination(&destination, conversion.data() + row.split,
                               conversion.size() - row.split);
    if (error == 0)
      error = EndComparing(&destination);
    AbandonDestination(&destination);
    CloseOutputRoot(&root);
    EXPECT_EQ(row.error, error);
    EXPECT_EQ(row.onlyLineEnds, destination.onlyLineEnds);
    EXPECT_EQ(row.there, Read("out/a.txt"));
  }
}

}  // namespace
