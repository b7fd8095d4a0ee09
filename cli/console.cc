#include "cli/console.h"

#include <cstring>

#include "cli/console_internal.h"

bool IsDumb(const char* term) {
  return term != nullptr && strcmp(term, "dumb") == 0;
}

bool ColourWanted(bool terminal, const char* noColour, const char* term) {
  return terminal && (noColour == nullptr || noColour[0] == '\0') && !IsDumb(term);
}
