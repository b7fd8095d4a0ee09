// What console.cc shares with its platform halves.

#ifndef QUELT_CLI_CONSOLE_INTERNAL_H_
#define QUELT_CLI_CONSOLE_INTERNAL_H_

#include <cstddef>
#include <string>

bool IsDumb(const char* term);

// What takes a progress line of `width` columns off the screen.
std::string LineClearing(size_t width);

#endif  // QUELT_CLI_CONSOLE_INTERNAL_H_
