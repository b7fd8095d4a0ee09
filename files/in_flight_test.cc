// The list of files in flight without an interrupt: its places, and what
// an interrupt removes, called directly.

#include "files/in_flight.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/identity.h"
#include "files/in_flight_internal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

class InFlightTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path name = fs::temp_directory_path() /
                            ("quelt-in-flight-" + std::to_string(random()));
      if (fs::create_directory(name))
        dir_ = name;
    }
    ASSERT_FALSE(dir_.empty());
#ifndef _WIN32
    folder_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_, 0);
#endif
  }
  void TearDown() override {
    // The list is the process's: the tests that follow find none.
    delete[] g_places;
    g_places = nullptr;
    g_capacity = 0;
#ifndef _WIN32
    if (folder_ >= 0)
      close(folder_);
#endif
    std::error_code error;
    fs::remove_all(dir_, error);
    EXPECT_FALSE(error) << error.message();
  }

  fs::path At(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name) {
    std::ofstream out(At(name), std::ios::binary);
    out << name;
  }
  // Notes the file `name` as it is now, as a destination does once it
  // named it.
  int Add(const std::string& name) {
    const FileIdentity file =
        IdentityOfPath(At(name).native().c_str(), Links::kKeep);
#ifdef _WIN32
    return AddInFlight(-1, At(name).native().c_str(), file.volume, file.index);
#else
    return AddInFlight(folder_, name.c_str(), file.volume, file.index);
#endif
  }

  fs::path dir_;
  int folder_ = -1;
};

TEST_F(InFlightTest, NotesFilesUntilEveryPlaceIsTaken) {
  ASSERT_TRUE(MakePlaces(3));
  for (const char* name : {"a", "b", "c", "d"})
    Write(name);
  const int a = Add("a");
  const int b = Add("b");
  const int c = Add("c");
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_GE(c, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
  EXPECT_EQ(Add("d"), -1);
  // A file published frees its place for the next one; a file noted
  // nowhere frees nothing.
  RemoveInFlight(b);
  RemoveInFlight(-1);
  EXPECT_EQ(Add("d"), b);
  EXPECT_EQ(Add("a"), -1);
}

TEST_F(InFlightTest, ANameLongerThanAPlaceIsNotNoted) {
  ASSERT_TRUE(MakePlaces(2));
  const PathString longest(kMaxName - 1, PathChar('n'));
  const PathString tooLong(kMaxName, PathChar('n'));
  EXPECT_EQ(AddInFlight(folder_, tooLong.c_str(), 1, 1), -1);
  EXPECT_GE(AddInFlight(folder_, longest.c_str(), 1, 1), 0);
}

enum class Since {
  kNothing,
  kReplaced,   // another file was renamed over it
  kPublished,  // it left the list
  kRemoved,
  kLinked,  // it was moved, and a link to it has its name
};

struct RemovalCase {
  const char* name;
  Since since;
  bool removed;  // nothing has the name any more
};

TEST_F(InFlightTest, AnInterruptRemovesOnlyTheFilesItNoted) {
  const RemovalCase cases[] = {
      {"StillThere", Since::kNothing, true},
      {"ReplacedByAnotherRun", Since::kReplaced, false},
      {"Published", Since::kPublished, false},
      {"RemovedAlready", Since::kRemoved, true},
      {"ALinkToItNow", Since::kLinked, false},
  };
  ASSERT_TRUE(MakePlaces(1));
  for (const RemovalCase& row : cases) {
    SCOPED_TRACE(row.name);
#ifdef _WIN32
    if (row.since == Since::kLinked)
      continue;  // a symbolic link takes a privilege
#endif
    const std::string name = row.name;
    Write(name);
    const int place = Add(name);
    ASSERT_GE(place, 0);
    switch (row.since) {
      case Since::kNothing:
        break;
      case Since::kReplaced:
        Write(name + ".new");
        fs::rename(At(name + ".new"), At(name));
        break;
      case Since::kPublished:
        RemoveInFlight(place);
        break;
      case Since::kRemoved:
        fs::remove(At(name));
        break;
      case Since::kLinked:
        fs::rename(At(name), At(name + ".moved"));
        fs::create_symlink(At(name + ".moved"), At(name));
        break;
    }
    RemoveStillNamed();
    EXPECT_EQ(!fs::exists(fs::symlink_status(At(name))), row.removed);
    if (row.since == Since::kLinked) {
      EXPECT_TRUE(fs::exists(At(name + ".moved")));
    }
    RemoveInFlight(place);
  }
}

struct Noted {
  void* context = nullptr;
  int times = 0;
};

void Note(void* context) {
  Noted* noted = static_cast<Noted*>(context);
  noted->context = context;
  ++noted->times;
}

TEST(InterruptNoteTest, IsSaidWithItsContextUntilTakenAway) {
  Noted noted;
  SetInterruptNote(Note, &noted);
  SayInterrupted();
  EXPECT_EQ(noted.times, 1);
  EXPECT_EQ(noted.context, &noted);
  SetInterruptNote(nullptr, nullptr);
  SayInterrupted();
  EXPECT_EQ(noted.times, 1);
}

}  // namespace

// Threads that name files hold the naming lock side by side: one never
// waits for another's name, only for an interrupt.
TEST(NamingLockTest, NamersHoldItSideBySide) {
  std::atomic<bool> taken{false};
  std::unique_ptr<NamingLock> held(new NamingLock);
  std::thread other([&taken] {
    NamingLock second;
    taken.store(true);
  });
  // A lock that kept namers apart would hold the other until this one
  // goes: it is waited for a while, then let in either way.
  for (int waited = 0; waited < 10000 && !taken.load(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(taken.load()) << "a second namer waited for the first";
  held.reset();
  other.join();
}
