// What in_flight.cc shares with its two platform halves
// (in_flight-posix.cc, in_flight-win32.cc): the list itself.

#ifndef QUELT_FILES_IN_FLIGHT_INTERNAL_H_
#define QUELT_FILES_IN_FLIGHT_INTERNAL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "files/in_flight.h"

// Long enough for any name on Linux (NAME_MAX) and any path on Windows.
#ifdef _WIN32
const size_t kMaxName = 32768;
#else
const size_t kMaxName = 256;
#endif

struct Place {
  // 0 free, 1 being filled in, 2 in flight.  Lock-free, so that a signal
  // handler, where no thread of quelt's own could start, may read it.
  std::atomic<int> state;
  int folder;
  uint64_t volume;
  uint64_t index;
  PathChar name[kMaxName];
};

// The places for `capacity` files, all free; false without the memory.
bool MakePlaces(int capacity);

// Takes the exclusive side of the naming lock, for good: the interrupt's.
void TakeNamingForGood();

// Taken by an interrupt, under the naming lock: no file is published from
// here on (BeginSettling).
void StartInterrupting();

// Removes each file in flight that its name still names: what an
// interrupt does, on either half.
void RemoveStillNamed();

// Says what the run did, if a note was set: from a thread, never from a
// handler.
void SayInterrupted();

extern Place* g_places;
extern int g_capacity;

#endif  // QUELT_FILES_IN_FLIGHT_INTERNAL_H_
