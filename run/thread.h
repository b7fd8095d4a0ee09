// Threads with a stack of a chosen size, which std::thread cannot ask for:
// its default (8 MiB on Linux) fails under a tight address-space limit.

#ifndef QUELT_RUN_THREAD_H_
#define QUELT_RUN_THREAD_H_

#include <cstddef>

#ifndef _WIN32
#include <pthread.h>
#endif

typedef void (*ThreadFunction)(void* argument);

// Stays where it is while the thread runs.
struct Thread {
  ThreadFunction function;
  void* argument;
#ifdef _WIN32
  void* handle;
#else
  pthread_t id;
#endif
};

// Runs function(argument) on a new thread; false when none can be started.
bool StartThread(Thread* thread, ThreadFunction function, void* argument,
                 size_t stackSize);

// Waits for a started thread to end.
void JoinThread(Thread* thread);

// The cores this process may run on; 0 when unknown.
unsigned CountCores();

#endif  // QUELT_RUN_THREAD_H_
