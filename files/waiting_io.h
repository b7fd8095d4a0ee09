// Reads and writes that wait where a descriptor is non-blocking.  A parent
// may set O_NONBLOCK on the pipe it gives quelt as standard input or
// output, and the flag belongs to the open file both share: quelt leaves
// it as it is, and where a call would block waits with poll.  POSIX only:
// no parent sets that on a Windows pipe.

#ifndef QUELT_FILES_WAITING_IO_H_
#define QUELT_FILES_WAITING_IO_H_

#include <cstddef>

#include <sys/types.h>

// As read, but where nothing can be read yet, waits for it: the count, 0
// at the end, or -1 and errno.
ssize_t ReadWaiting(int descriptor, char* data, size_t size);

// Writes all `size` bytes, waiting wherever the descriptor is full;
// answers 0, or the system's error number.
int WriteWaiting(int descriptor, const char* data, size_t size);

#endif  // QUELT_FILES_WAITING_IO_H_
