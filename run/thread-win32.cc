// The Windows half of threads: _beginthreadex, the stack size taken as a
// reservation.

#include "run/thread.h"

#include <process.h>
#include <windows.h>

namespace {

// Runs the function kept in the caller's Thread on a new thread; JoinThread, called once after a
// successful start, waits for its end and frees the handle.
unsigned __stdcall RunThread(void* context) {
  Thread* thread = static_cast<Thread*>(context);
  thread->function(thread->argument);
  return 0;
}

}  // namespace

bool StartThread(Thread* thread, ThreadFunction function, void* argument,
                 size_t stackSize) {
  thread->function = function;
  thread->argument = argument;
  uintptr_t handle =
      _beginthreadex(nullptr, static_cast<unsigned>(stackSize), RunThread,
                     thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  thread->handle = reinterpret_cast<void*>(handle);
  // _beginthreadex returns 0 on failure, not -1 as _beginthread does.
  return handle != 0;
}

void JoinThread(Thread* thread) {
  HANDLE handle = static_cast<HANDLE>(thread->handle);
  WaitForSingleObject(handle, INFINITE);
  // The handle outlives the thread until closed here, so a second join would use a closed one.
  CloseHandle(handle);
}
