// The Windows half of the files in flight: Ctrl+C, Ctrl+Break, a closed
// console and a shutdown, taken by the console's handler.

#include "files/in_flight.h"

#include <new>

#include <windows.h>

#include "files/in_flight_internal.h"

namespace {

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

}  // namespace

void RemoveStillNamed() {
  for (int i = 0; i < g_capacity; ++i) {
    if (g_places[i].state.load() == 2 && StillNames(g_places[i]))
      DeleteFileW(g_places[i].name);
  }
}

namespace {

// On a thread of its own, while the others run on.  The process ends here,
// with the status that Ctrl+C gives, rather than in the system's handler:
// the naming lock is never let go, and the handler that a service gets
// ends nothing at a shutdown.  A logoff is the system's alone: a service
// is told of each user who logs off, and runs on.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_LOGOFF_EVENT)
    return FALSE;
  TakeNamingForGood();
  StartInterrupting();
  RemoveStillNamed();
  SayInterrupted();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

bool StartInFlightList(int capacity, Interrupts interrupts) {
  if (!MakePlaces(capacity))
    return false;
  (void)interrupts;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  return true;
}
