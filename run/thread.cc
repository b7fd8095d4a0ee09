#include "run/thread.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sched.h>

#include <climits>
#endif

#include <thread>

namespace {

#ifdef _WIN32
unsigned __stdcall RunThread(void* context) {
  Thread* thread = static_cast<Thread*>(context);
  thread->function(thread->argument);
  return 0;
}
#else
void* RunThread(void* context) {
  Thread* thread = static_cast<Thread*>(context);
  thread->function(thread->argument);
  return nullptr;
}
#endif

}  // namespace

bool StartThread(Thread* thread, ThreadFunction function, void* argument,
                 size_t stackSize) {
  thread->function = function;
  thread->argument = argument;
#ifdef _WIN32
  uintptr_t handle =
      _beginthreadex(nullptr, static_cast<unsigned>(stackSize), RunThread,
                     thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  thread->handle = reinterpret_cast<void*>(handle);
  return handle != 0;
#else
  const size_t kLeast = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stackSize < kLeast)
    stackSize = kLeast;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0)
    return false;
  bool started = pthread_attr_setstacksize(&attributes, stackSize) == 0 &&
                 pthread_create(&thread->id, &attributes, RunThread, thread) == 0;
  pthread_attr_destroy(&attributes);
  return started;
#endif
}

void JoinThread(Thread* thread) {
#ifdef _WIN32
  HANDLE handle = static_cast<HANDLE>(thread->handle);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
#else
  pthread_join(thread->id, nullptr);
#endif
}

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
