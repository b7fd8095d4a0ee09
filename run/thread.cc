#include "run/thread.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <thread>

unsigned CountCores() {
#ifdef __linux__
  // Only the cores that taskset or a container's cpuset leave to quelt;
  // std::thread::hardware_concurrency counts every core of the machine.
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
  return std::thread::hardware_concurrency();
}
