// The files a suite is still writing: temporary files, and destinations
// created for the run, until they are published or removed.  When quelt is
// interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl+C or a closed console on
// Windows), it removes them and ends by the same signal, so a calling loop
// sees an interrupted program, and no half-written output is left.
//
// This list is quelt's one process-wide state: a signal handler can reach
// nothing else.  It is set up once, before the suite's threads start, with
// a place for each file that can be in flight at once.

#ifndef QUELT_FILES_IN_FLIGHT_H_
#define QUELT_FILES_IN_FLIGHT_H_

#include "files/script_files.h"

// Places for `capacity` files, and the handlers that remove them.  False
// when the memory is not there.
bool StartInFlightList(int capacity);

// Notes a file being written (on Linux by the descriptor of its folder,
// which must stay open, and its name there); answers its place, or -1
// when every place is taken.
int AddInFlight(int folder, const PathChar* name);
// The file is published or removed: an interruption leaves it alone.
void RemoveInFlight(int place);

#endif  // QUELT_FILES_IN_FLIGHT_H_
