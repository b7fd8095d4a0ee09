#include "files/in_flight.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Long enough for any name on Linux (NAME_MAX) and any path on Windows.
#ifdef _WIN32
const size_t kMaxName = 32768;
#else
const size_t kMaxName = 256;
#endif

struct Place {
  // 0 free, 1 being filled in, 2 in flight.  Lock-free, so a signal
  // handler may read it.
  std::atomic<int> state;
  int folder;
  PathChar name[kMaxName];
};

Place* g_places = nullptr;
int g_capacity = 0;

void RemoveAll() {
  for (int i = 0; i < g_capacity; ++i) {
    if (g_places[i].state.load() != 2)
      continue;
#ifdef _WIN32
    DeleteFileW(g_places[i].name);
#else
    unlinkat(g_places[i].folder, g_places[i].name, 0);
#endif
  }
}

#ifdef _WIN32

// On a thread of its own; returning FALSE lets the next handler, the
// system's, end the process as Ctrl+C does.
BOOL WINAPI OnConsoleEvent(DWORD) {
  RemoveAll();
  return FALSE;
}

#else

void OnSignal(int number) {
  RemoveAll();
  signal(number, SIG_DFL);
  raise(number);
}

#endif

}  // namespace

bool StartInFlightList(int capacity) {
  g_places = new (std::nothrow) Place[static_cast<size_t>(capacity)];
  if (g_places == nullptr)
    return false;
  for (int i = 0; i < capacity; ++i)
    g_places[i].state.store(0);
  g_capacity = capacity;
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
#endif
  return true;
}

int AddInFlight(int folder, const PathChar* name) {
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
