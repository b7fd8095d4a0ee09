#include "suite/script_diff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "files/script_files.h"

namespace {

FILE* FileHolding(const std::string& bytes) {
  FILE* file = tmpfile();
  if (file != nullptr)
    fwrite(bytes.data(), 1, bytes.size(), file);
  return file;
}

std::string Written(PendingDiff* diff) {
  std::string text;
  EXPECT_TRUE(diff->Write(AppendTo(&text)));
  return text;
}

// What the conversion wrote as the platform writes it: CR LF on Windows.
std::string AsWritten(const std::string& text) {
  std::string written;
  for (char c : text)
    written += kNativeCrLf && c == '\n' ? std::string("\r\n") : std::string(1, c);
  return written;
}

// A diff held in memory and one read again from its files in its turn are
// the same, whatever the size of what was written.
TEST(ScriptDiff, HeldInMemoryOrReadAgainInItsTurn) {
  struct Case {
    const char* what;
    int64_t budget;
    size_t lines;  // written, past 1 MiB in a temporary file
  };
  const Case cases[] = {
      {"in memory", kDiffBudget, 10},
      {"past the budget", 0, 10},
      {"spilled, in memory", kDiffBudget, 200000},
      {"spilled, past the budget", 100, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string old = "first\n";
    std::string now = "first\n";
    for (size_t i = 0; i < c.lines; ++i) {
      old += "old line\n";
      now += "new line\n";
    }
    old += "last\n";
    now += "last\n";
    FILE* oldFile = FileHolding(AsWritten(old));
    ASSERT_NE(nullptr, oldFile);
    Capture capture;
    capture.crlf = kNativeCrLf;
    for (size_t at = 0; at < now.size(); at += 4096)
      ASSERT_EQ(0, WriteCapture(&capture, now.data() + at,
                                std::min<size_t>(4096, now.size() - at)));
    EXPECT_EQ(c.lines > 1000, capture.spilled != nullptr);
    std::atomic<int64_t> budget{c.budget};
    DiffNames names;
    names.path = "new/a.txt";
    bool same = true;
    std::shared_ptr<PendingDiff> diff;
    ASSERT_EQ(0, DiffScript(oldFile, &capture, names, &budget, &same, &diff));
    fclose(oldFile);  // what is read in its turn was kept open apart
    ASSERT_NE(nullptr, diff);
    EXPECT_FALSE(same);
    const std::string expected_old = AsWritten(old);
    const std::string expected_new = AsWritten(now);
    DiffPlan plan;
    ASSERT_TRUE(PlanDiff(MemorySide(&expected_old), MemorySide(&expected_new), names,
                         &plan));
    std::string expected;
    ASSERT_TRUE(WriteDiff(MemorySide(&expected_old), MemorySide(&expected_new),
                          names, plan, AppendTo(&expected)));
    EXPECT_TRUE(expected == Written(diff.get()));
    diff.reset();
    EXPECT_EQ(c.budget, budget.load());  // given back
  }
}

TEST(ScriptDiff, NothingWhereTheTwoAreTheSame) {
  FILE* old = FileHolding(AsWritten("a\n"));
  ASSERT_NE(nullptr, old);
  Capture capture;
  capture.crlf = kNativeCrLf;
  ASSERT_EQ(0, WriteCapture(&capture, "a\n", 2));
  std::atomic<int64_t> budget{kDiffBudget};
  bool same = false;
  std::shared_ptr<PendingDiff> diff;
  DiffNames names;
  names.path = "a.txt";
  ASSERT_EQ(0, DiffScript(old, &capture, names, &budget, &same, &diff));
  fclose(old);
  EXPECT_TRUE(same);
  EXPECT_EQ(nullptr, diff);
}

}  // namespace
