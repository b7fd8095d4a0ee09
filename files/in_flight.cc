#include "files/in_flight.h"

#include <chrono>
#include <cstring>
#include <new>
#include <shared_mutex>
#include <thread>

#include "files/in_flight_internal.h"

Place* g_places = nullptr;
int g_capacity = 0;

namespace {

// Namers take the shared side: they name different files, and each notes
// its own in a place of its own (AddInFlight), so none waits for another;
// the interrupt takes the exclusive side.
std::shared_mutex g_naming;
// The interrupt wants the lock: a reader-writer lock may let namers in
// ahead of a writer that waits for as long as one of them holds it, so
// from here on none is let in.
std::atomic<bool> g_namingWanted{false};

std::atomic<int> g_settling{0};
std::atomic<bool> g_interrupting{false};
std::atomic<InterruptNote> g_note{nullptr};
std::atomic<void*> g_noteContext{nullptr};

}  // namespace

void SetInterruptNote(InterruptNote note, void* context) {
  g_noteContext.store(context);
  g_note.store(note);
}

void BeginSettling() {
  // Either the interrupt sees this one settling and waits for it, or this
  // one sees the interrupt and goes no further.
  g_settling.fetch_add(1);
  if (g_interrupting.load()) {
    g_settling.fetch_sub(1);
    NamingLock never;
  }
}

void EndSettling() {
  g_settling.fetch_sub(1);
}

void WaitForSettling(int milliseconds) {
  // A script records its end in microseconds; one that was stopped for
  // memory never does, and is waited for no longer.
  for (int waited = 0; g_settling.load() > 0 && waited < milliseconds; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void StartInterrupting() {
  g_interrupting.store(true);
}

void SayInterrupted() {
  InterruptNote note = g_note.load();
  if (note != nullptr)
    note(g_noteContext.load());
}

void TakeNamingForGood() {
  g_namingWanted.store(true);
  g_naming.lock();
}

NamingLock::NamingLock() {
  // Never let in once an interrupt wants the lock, which it keeps: quelt
  // ends on the interrupt's thread.
  while (g_namingWanted.load())
    std::this_thread::sleep_for(std::chrono::seconds(1));
  g_naming.lock_shared();
}

NamingLock::~NamingLock() {
  g_naming.unlock_shared();
}

bool MakePlaces(int capacity) {
  g_places = new (std::nothrow) Place[static_cast<size_t>(capacity)];
  if (g_places == nullptr)
    return false;
  for (int i = 0; i < capacity; ++i)
    g_places[i].state.store(0);
  g_capacity = capacity;
  return true;
}

int AddInFlight(int folder, const PathChar* name, uint64_t volume,
                uint64_t index) {
  size_t length = 0;
  while (name[length] != 0)
    ++length;
  if (length >= kMaxName)
    return -1;
  for (int i = 0; i < g_capacity; ++i) {
    int expected = 0;
    if (!g_places[i].state.compare_exchange_strong(expected, 1))
      continue;
    g_places[i].folder = folder;
    g_places[i].volume = volume;
    g_places[i].index = index;
    memcpy(g_places[i].name, name, (length + 1) * sizeof(PathChar));
    g_places[i].state.store(2);
    return i;
  }
  return -1;
}

void RemoveInFlight(int place) {
  if (place >= 0)
    g_places[place].state.store(0);
}
