/*
 * Checks that text appended through an OutputSink reaches its drain in order, using four-byte
 * buffers that a few letters overrun. Both drains gather what they get in a string, which a test
 * compares once FlushSink has sent the rest. The drain's answer steers the sink: a buffer to fill
 * next, or null for failure.
 */
#include "translate/output_sink.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Drained {
  std::string text;
  int calls = 0;
  int failAfter = -1;  // calls that succeed before every call fails
};

char* Drain(void* context, char* data, size_t size) {
  Drained* drained = static_cast<Drained*>(context);
  // Tested before the count goes up, so a refused call leaves calls and text as they were. With
  // failAfter at 1 the first call succeeds and each later one answers null.
  if (drained->failAfter >= 0 && drained->calls >= drained->failAfter)
    return nullptr;
  ++drained->calls;
  drained->text.append(data, size);
  return data;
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

// A drain that gathers into two buffers by turns, as a background writer.
struct Alternating {
  char buffers[2][4];
  // Starts at 1 because the test gives buffers[0] to the sink, so the first drain must answer the
  // other buffer.
  int next = 1;
  std::string text;
};

char* DrainByTurns(void* context, char* data, size_t size) {
  Alternating* alternating = static_cast<Alternating*>(context);
  alternating->text.append(data, size);
  char* other = alternating->buffers[alternating->next];
  alternating->next ^= 1;
  return other;
}

TEST(OutputSinkTest, GathersInTheBufferTheDrainAnswers) {
  Alternating alternating;
  OutputSink sink = MakeOutputSink(alternating.buffers[0], 4, DrainByTurns,
                                   &alternating);
  Append(&sink, "abc", 3);
  Append(&sink, "defghij", 7);
  AppendChar(&sink, 'k');
  EXPECT_TRUE(FlushSink(&sink));
  EXPECT_EQ("abcdefghijk", alternating.text);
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
