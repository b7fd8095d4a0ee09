// The files a run has named but not yet published: temporary files, and,
// where no nameless file can be made, destinations created for the run.
// When quelt is interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl+C or a closed
// console on Windows), it removes each of them whose name still names it,
// and ends by the same signal, so a calling loop sees an interrupted
// program and no half-written output is left.
//
// A file is named under the naming lock and noted in the list before the
// lock is let go; the interrupt takes the same lock and never lets it go,
// so no file can be named behind its back.  Files are named on the lock's
// shared side, so that namers never wait for one another; the interrupt
// takes its exclusive side.  Each file is noted with its
// identity, which the interrupt compares before it removes a name: a file
// that another run put there since is left alone.
//
// This list is quelt's one process-wide state: an interrupt can reach
// nothing else.  It is set up once, before the suite's threads start, with
// a place for each file that can be in flight at once.

#ifndef QUELT_FILES_IN_FLIGHT_H_
#define QUELT_FILES_IN_FLIGHT_H_

#include <cstdint>

#include "files/path.h"

// How the interrupt is taken.
enum class Interrupts {
  // By a thread of quelt's own, which waits for the signals that every
  // other thread blocks; where it cannot start, by a handler.  Start it
  // before any other thread.
  kOwnThread,
  // By a handler, with no thread started (the two-argument form).
  kHandler,
};

// Places for `capacity` files, and what takes the interrupt.  False when
// the memory is not there.
bool StartInFlightList(int capacity, Interrupts interrupts);

// The naming lock's shared side, for the scope it is made in: an
// exception lets it go.  Once an interrupt wants it, taking it never
// returns: quelt is about to end.
class NamingLock {
 public:
  NamingLock();
  ~NamingLock();
  NamingLock(const NamingLock&) = delete;
  NamingLock& operator=(const NamingLock&) = delete;
};

// Notes a file just named, under the naming lock (on Linux by the
// descriptor of its folder, which must stay open, and its name there);
// answers its place, or -1 when every place is taken.
int AddInFlight(int folder, const PathChar* name, uint64_t volume,
                uint64_t index);
// The file is published or removed: an interruption leaves it alone.
void RemoveInFlight(int place);

// A file about to be published, or just published under the naming lock:
// from here to EndSettling its script is being put in place and recorded
// as done, which what an interrupt says waits for (WaitForSettling), so
// that it names every file published before it.  Once an interrupt began,
// BeginSettling never returns: no file is published any more.
void BeginSettling();
void EndSettling();
// On the interrupt's thread, under the naming lock, so that no file is
// published meanwhile: waits at most `milliseconds` for those published to
// be recorded.
void WaitForSettling(int milliseconds);

// What is said of the run when it is interrupted: called on the thread
// that takes the interrupt (on Windows, the console's), once the files in
// flight are removed and before quelt ends.  A handler, where no such
// thread could start, says nothing: nothing can be said safely there.
typedef void (*InterruptNote)(void* context);
void SetInterruptNote(InterruptNote note, void* context);

#endif  // QUELT_FILES_IN_FLIGHT_H_
