// The POSIX half of threads: pthreads, whose stack is never asked smaller
// than PTHREAD_STACK_MIN.

#include "run/thread.h"

#include <climits>

namespace {

// Starts a thread that calls the function kept in the caller's Thread, which must outlive that
// call's start, and joins it once after a successful start.
void* RunThread(void* context) {
  Thread* thread = static_cast<Thread*>(context);
  thread->function(thread->argument);
  return nullptr;
}

}  // namespace

bool StartThread(Thread* thread, ThreadFunction function, void* argument,
                 size_t stackSize) {
  thread->function = function;
  thread->argument = argument;
  const size_t kLeast = static_cast<size_t>(PTHREAD_STACK_MIN);
  // pthread_attr_setstacksize refuses a smaller size with EINVAL, and the thread would not start.
  if (stackSize < kLeast)
    stackSize = kLeast;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0)
    return false;
  bool started = pthread_attr_setstacksize(&attributes, stackSize) == 0 &&
                 pthread_create(&thread->id, &attributes, RunThread, thread) == 0;
  // A thread already created no longer needs the attributes.
  pthread_attr_destroy(&attributes);
  return started;
}

void JoinThread(Thread* thread) {
  pthread_join(thread->id, nullptr);
}
