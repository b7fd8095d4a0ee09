/*
 * Tests RefuseLog and FilesNamed against real files, because both decide by file identity as well
 * as by spelling. The fixture builds a fresh folder under the system's temporary directory for a
 * test and removes it afterwards. One test runs a table of log paths through RefuseLog, another
 * points descriptor 1 at a file while it asks, and the last compares the identities FilesNamed
 * returns with ones taken directly.
 */
#include "cli/log_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "files/identity.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A scratch folder of a run: a script, a folder, a file that is no part of
// the run, and the folder the run writes into.
class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // create_directory returns false for a folder that already exists, so dir_ is set only to one
    // made here, and TearDown cannot delete somebody else's.
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path name = fs::temp_directory_path() /
                            ("quelt-log-file-" + std::to_string(random()));
      if (fs::create_directory(name))
        dir_ = name;
    }
    ASSERT_FALSE(dir_.empty());
    Write("script.txt");
    Write("other.txt");
    fs::create_directory(At("folder"));
    fs::create_directory(At("out"));
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(dir_, error);
    EXPECT_FALSE(error) << error.message();
  }

  // `below` with '/' between its parts.
  PathString P(const std::string& below) const {
    // Joined as strings, so the '/' and "./" in `below` reach the code under test as written; At()
    // converts separators to the platform's own.
    return (dir_.native() + PathString(1, kPathSeparator)) +
           fs::u8path(below).native();
  }
  fs::path At(const std::string& below) const {
    return (dir_ / fs::u8path(below)).make_preferred();
  }
  void Write(const std::string& below) {
    std::ofstream out(At(below), std::ios::binary);
    out << below;
  }

  fs::path dir_;
};

struct RefusalCase {
  const char* name;
  const char* log;
  // Where the run writes, which need not be there yet.
  std::vector<const char*> writes;
  const char* refusal;  // after the log's name and ": "; empty for none
  bool needsLinks;
};

// Rows without a refusal matter as much as the others: "other.txt" against "out/other.txt" shares
// the name but not the folder, so it passes. For "new/a.txt" against "new/./a.txt" neither folder
// exists, and the paths match once the "." part is dropped.
TEST_F(LogFileTest, RefusesALogOnAFileOfTheRun) {
  const RefusalCase cases[] = {
      {"AFolder", "folder", {}, "the log is a folder", false},
      {"AScript", "script.txt", {}, "the log is a script of the run", false},
      {"ALinkToAScript", "link-to-script", {}, "the log is a script of the run",
       true},
      {"AnOutput", "out/a.txt", {"out/a.txt"},
       "the log is a file the run writes", false},
      {"AnOutputThereAlready", "other.txt", {"other.txt"},
       "the log is a file the run writes", false},
      // Folders that are not there yet, as the two paths spell them.
      {"AnOutputInANewFolder", "new/a.txt", {"new/./a.txt"},
       "the log is a file the run writes", false},
      {"AnOutputThroughALinkedFolder", "linked-out/a.txt", {"out/a.txt"},
       "the log is a file the run writes", true},
      {"ANewFile", "log.sarif", {"out/a.txt"}, "", false},
      {"AnOtherFile", "other.txt", {"out/other.txt"}, "", false},
      {"TheNameOfAnOutputInAnotherFolder", "folder/a.txt", {"out/a.txt"}, "",
       false},
      {"TheNameOfAnOutputInAnotherNewFolder", "new/a.txt", {"newer/a.txt"}, "",
       false},
  };
#ifndef _WIN32
  fs::create_symlink(At("script.txt"), At("link-to-script"));
  // linked-out/a.txt does not exist, so the log's own path cannot be resolved; the match with
  // out/a.txt comes from the identity of its folder, link followed.
  fs::create_directory_symlink(At("out"), At("linked-out"));
#endif
  const std::vector<FileIdentity> scripts = FilesNamed({P("script.txt")}, true);
  for (const RefusalCase& row : cases) {
    SCOPED_TRACE(row.name);
#ifdef _WIN32
    if (row.needsLinks)
      continue;  // a symbolic link takes a privilege
#endif
    std::vector<PathString> writes;
    for (const char* path : row.writes)
      writes.push_back(P(path));
    const PathString log = P(row.log);
    const std::string refusal = row.refusal;
    EXPECT_EQ(RefuseLog(log, scripts, writes),
              refusal.empty() ? refusal
                              : DisplayPath(log.c_str()) + ": " + refusal);
  }
}

#ifndef _WIN32
TEST_F(LogFileTest, RefusesTheFileStandardOutputWritesTo) {
  // Text still buffered would otherwise be flushed into other.txt once descriptor 1 points there.
  fflush(stdout);
  const int saved = dup(1);
  ASSERT_GE(saved, 0);
  const int file = open(At("other.txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  dup2(file, 1);
  close(file);
  // Both lists are empty, so only the check on the standard streams can refuse. The result is
  // compared after descriptor 1 is restored, so that a failure message reaches the real standard
  // output.
  const std::string refusal = RefuseLog(P("other.txt"), {}, {});
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(refusal, DisplayPath(P("other.txt").c_str()) +
                         ": the log is the file standard output or standard "
                         "error writes to");
}
#endif

TEST_F(LogFileTest, NamesTheFilesOfThePathsTheirLinksFollowed) {
#ifndef _WIN32
  fs::create_symlink(At("script.txt"), At("link-to-script"));
#endif
  const FileIdentity script =
      IdentityOfPath(P("script.txt").c_str(), Links::kKeep);
  std::vector<PathString> paths = {P("script.txt"), P("missing.txt")};
#ifndef _WIN32
  paths.push_back(P("link-to-script"));
#endif
  const std::vector<FileIdentity> files = FilesNamed(paths, true);
  // Fatal, since the indexing below relies on one entry per path, in order; a missing file keeps
  // its place as an identity that is not present.
  ASSERT_EQ(files.size(), paths.size());
  EXPECT_TRUE(SameFile(files[0], script));
  EXPECT_FALSE(files[1].present);
  if (files.size() > 2) {
    EXPECT_TRUE(SameFile(files[2], script));
  }

  // "-" is standard input but in the two-argument form, where it is a
  // file's name.
  const PathString dash(1, PathChar('-'));
  const FileIdentity input = IdentityOfStandardInput();
  const FileIdentity named = IdentityOfPath(dash.c_str(), Links::kFollow);
  const FileIdentity asInput = FilesNamed({dash}, true).front();
  const FileIdentity asName = FilesNamed({dash}, false).front();
  EXPECT_EQ(asInput.present, input.present);
  // Standard input may be closed where the tests run, so identities are compared only when there
  // is one.
  if (input.present) {
    EXPECT_TRUE(SameFile(asInput, input));
  }
  EXPECT_EQ(asName.present, named.present);
}

}  // namespace
