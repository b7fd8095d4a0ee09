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

// Say, from a thread that must not wait for a reader that may never come
// (an interrupt's): what `stream` takes within `milliseconds` of waiting,
// the rest dropped; false when some was.
bool SayWithin(FILE* stream, const std::string& text, int milliseconds);

#endif  // QUELT_CLI_CONSOLE_INTERNAL_H_
