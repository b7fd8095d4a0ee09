// The POSIX half of the files in flight: SIGINT, SIGTERM and SIGHUP, taken
// by a thread of quelt's own or, where none can start, by a handler.

#include "files/in_flight.h"

#include <csignal>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/in_flight_internal.h"

void RemoveStillNamed() {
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

namespace {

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
  RemoveStillNamed();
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
  TakeNamingForGood();
  StartInterrupting();
  RemoveStillNamed();
  SayInterrupted();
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

}  // namespace

bool StartInFlightList(int capacity, Interrupts interrupts) {
  if (!MakePlaces(capacity))
    return false;
  if (interrupts == Interrupts::kHandler || !StartInterruptThread())
    InstallHandlers();
  return true;
}
