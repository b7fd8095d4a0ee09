#include "translate/output_sink.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Drained {
  std::string text;
  int calls = 0;
  int failAfter = -1;  // calls that succeed before every call fails
};

bool Drain(void* context, const char* data, size_t size) {
  Drained* drained = static_cast<Drained*>(context);
  if (drained->failAfter >= 0 && drained->calls >= drained->failAfter)
    return false;
  ++drained->calls;
  drained->text.append(data, size);
  return true;
}

TEST(OutputSinkTest, KeepsTheOrderAcrossFullBuffers) {
  char buffer[4];
  Drained drained;
  OutputSink sink = MakeOutputSink(buffer, sizeof buffer, Drain, &drained);
  Append(&sink, "abc", 3);
  AppendChar(&sink, 'd');
  AppendChar(&sink, 'e');
  Append(&sink, "0123456789", 10);  // larger than the whole buffer
  Append(&sink, "fg", 2);
  EXPECT_TRUE(FlushSink(&sink));
  EXPECT_EQ("abcde0123456789fg", drained.text);
}

TEST(OutputSinkTest, ReportsAFailedDrainAndDropsWhatFollows) {
  char buffer[4];
  Drained drained;
  drained.failAfter = 1;
  OutputSink sink = MakeOutputSink(buffer, sizeof buffer, Drain, &drained);
  Append(&sink, "abcd", 4);
  Append(&sink, "efgh", 4);  // drains "abcd"
  Append(&sink, "ijkl", 4);  // the drain of "efgh" fails
  EXPECT_TRUE(sink.failed);
  Append(&sink, "mnop", 4);
  EXPECT_FALSE(FlushSink(&sink));
  EXPECT_EQ("abcd", drained.text);
}

}  // namespace
