#include "files/in_flight.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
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
  // 0 free, 1 being filled in, 2 in flight.  Lock-free, so that a signal
  // handler, where no thread of quelt's own could start, may read it.
  std::atomic<int> state;
  int folder;
  uint64_t volume;
  uint64_t index;
  PathChar name[kMaxName];
};

Place* g_places = nullptr;
int g_capacity = 0;
std::mutex g_naming;

#ifdef _WIN32

bool StillNames(const Place& place) {
  HANDLE handle = CreateFileW(place.name, 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool same = GetFileInformationByHandle(handle, &info) &&
              info.dwVolumeSerialNumber == place.volume &&
              ((static_cast<uint64_t>(info.nFileIndexHigh) << 32) |
               info.nFileIndexLow) == place.index;
  CloseHandle(handle);
  return same;
}

void RemoveAll() {
  for (int i = 0; i < g_capacity; ++i) {
    if (g_places[i].state.load() == 2 && StillNames(g_places[i]))
      DeleteFileW(g_places[i].name);
  }
}

// On a thread of its own, while the others run on.  The process ends here,
// with the status that Ctrl+C gives, rather than in the system's handler:
// the naming lock is never let go, and the handler that a service gets
// ends nothing at a shutdown.  A logoff is the system's alone: a service
// is told of each user who logs off, and runs on.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_LOGOFF_EVENT)
    return FALSE;
  g_naming.lock();
  RemoveAll();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

#else

void RemoveAll() {
  for (int i = 0; i < g_capacity; ++i) {
    const Place& place = g_places[i];
    struct stat info;
    if (place.state.load() == 2 &&
        fstatat(place.folder, place.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<uint64_t>(info.st_dev) == place.volume &&
        static_cast<uint64_t>(info.st_ino) == place.index)
      unlinkat(place.folder, place.name, 0);
  }
}

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void EndBy(int number) {
  signal(number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(number);
  _exit(128 + number);
}

void OnSignal(int number) {
  RemoveAll();
  EndBy(number);
}

void InstallHandlers() {
  for (int number : kSignals) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
}

void* TakeInterrupts(void* signals) {
  int number = sigwaitinfo(static_cast<sigset_t*>(signals), nullptr);
  while (number < 0)
    number = sigwaitinfo(static_cast<sigset_t*>(signals), nullptr);
  g_naming.lock();
  RemoveAll();
  EndBy(number);
  return nullptr;
}

// Blocks the signals in this thread, and so in every thread it starts,
// and starts the one that takes them; false, with nothing blocked, when it
// cannot start.
bool StartInterruptThread() {
  static sigset_t signals;
  sigemptyset(&signals);
  for (int number : kSignals)
    sigaddset(&signals, number);
  sigset_t before;
  if (pthread_sigmask(SIG_BLOCK, &signals, &before) != 0)
    return false;
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = pthread_attr_init(&attributes) == 0;
  if (started) {
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attributes, TakeInterrupts, &signals) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started)
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

#endif

}  // namespace

bool StartInFlightList(int capacity, Interrupts interrupts) {
  g_places = new (std::nothrow) Place[static_cast<size_t>(capacity)];
  if (g_places == nullptr)
    return false;
  for (int i = 0; i < capacity; ++i)
    g_places[i].state.store(0);
  g_capacity = capacity;
#ifdef _WIN32
  (void)interrupts;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  if (interrupts == Interrupts::kHandler || !StartInterruptThread())
    InstallHandlers();
#endif
  return true;
}

NamingLock::NamingLock() {
  g_naming.lock();
}

NamingLock::~NamingLock() {
  g_naming.unlock();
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
