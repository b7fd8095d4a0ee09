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

// What standard error can show, decided here once for every printer.

// A terminal that draws what quelt draws there (TERM is not "dumb"): the
// progress line.
bool StandardErrorIsATerminal();
// Bold and red: on such a terminal, with NO_COLOR unset or empty; never on
// a Windows console, which shows escapes only in a mode quelt does not set.
bool StandardErrorWantsColour();
// The colour rule on what it looks at.
bool ColourWanted(bool terminal, const char* noColour, const char* term);

#endif  // QUELT_CLI_CONSOLE_H_
