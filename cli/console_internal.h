// What console.cc shares with its POSIX half (console-posix.cc).

#ifndef QUELT_CLI_CONSOLE_INTERNAL_H_
#define QUELT_CLI_CONSOLE_INTERNAL_H_

bool IsDumb(const char* term);

#endif  // QUELT_CLI_CONSOLE_INTERNAL_H_
