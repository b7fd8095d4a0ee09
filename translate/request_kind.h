// The four request kinds of the old style, in one table that the
// converter, the suggestions and what quelt says of a line all read.

#ifndef QUELT_TRANSLATE_REQUEST_KIND_H_
#define QUELT_TRANSLATE_REQUEST_KIND_H_

#include <cstddef>

struct RequestKind {
  const char* name;  // in upper case; a script may write it in any case
  size_t length;
  bool ssl;
  bool keepAlive;
};

inline constexpr RequestKind kRequestKinds[] = {
    {"GET", 3, false, false},
    {"GET_KEEP_ALIVE", 14, false, true},
    {"SSL_GET", 7, true, false},
    {"SSL_GET_KEEP_ALIVE", 18, true, true},
};

// The four as a sentence lists them, for texts made at compile time (the
// rules of a SARIF log); a test holds it to the table.
#define QUELT_REQUEST_KINDS "GET, GET_KEEP_ALIVE, SSL_GET or SSL_GET_KEEP_ALIVE"

#endif  // QUELT_TRANSLATE_REQUEST_KIND_H_
