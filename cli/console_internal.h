// What console.cc shares with its platform halves.

#ifndef QUELT_CLI_CONSOLE_INTERNAL_H_
#define QUELT_CLI_CONSOLE_INTERNAL_H_

#include <string>

bool IsDumb(const char* term);

// What takes the progress line off the screen.
std::string LineClearing();

#endif  // QUELT_CLI_CONSOLE_INTERNAL_H_
