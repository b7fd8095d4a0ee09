// What console.cc shares with its platform halves.

#ifndef QUELT_CLI_CONSOLE_INTERNAL_H_
#define QUELT_CLI_CONSOLE_INTERNAL_H_

#include <cstddef>
#include <cstdio>
#include <string>

bool IsDumb(const char* term);

// What takes a progress line of `width` columns off the screen.
std::string LineClearing(size_t width);

// Say without a copy of the text, where there may be no memory for one.
bool SayWithoutMemory(FILE* stream, const char* text);

#endif  // QUELT_CLI_CONSOLE_INTERNAL_H_
