// Text for people, in UTF-8, on standard output or standard error.  A
// Windows console is written in UTF-16 (WriteConsoleW), so that it shows
// every name whatever its code page; redirected, the bytes are UTF-8, as
// git, Python and ripgrep write them.

#ifndef QUELT_CLI_CONSOLE_H_
#define QUELT_CLI_CONSOLE_H_

#include <cstdio>
#include <string>

// Writes `text` to `stream` (stdout or stderr); false when it failed.
bool Say(FILE* stream, const std::string& text);

#endif  // QUELT_CLI_CONSOLE_H_
