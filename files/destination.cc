#include "files/destination.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/random.h>
#include <unistd.h>
#endif

namespace {

std::atomic<uint64_t> g_temporaries{0};

uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

PathString TemporaryName() {
  uint64_t seed = 0;
#ifdef _WIN32
  seed = GetCurrentProcessId();
#else
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
    seed = static_cast<uint64_t>(getpid());
#endif
  seed ^= static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t value = Mix(seed ^ Mix(g_temporaries.fetch_add(1)));
  char name[32];
  snprintf(name, sizeof name, ".quelt-%016llx",
           static_cast<unsigned long long>(value));
  return PathString(name, name + strlen(name));
}

const PathString* Destination::OwnName() const {
  if (nameless || direct)
    return nullptr;
  return replaces ? &temporary : &name;
}
