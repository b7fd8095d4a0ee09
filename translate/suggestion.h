// "Did you mean": the request kind a near miss was likely meant to be.  Suggestions
// are never applied: a wrong guess would switch SSL or keep-alive silently.

#ifndef QUELT_TRANSLATE_SUGGESTION_H_
#define QUELT_TRANSLATE_SUGGESTION_H_

#include <cstddef>
#include <string>

// The kind, or the two kinds ("GET_KEEP_ALIVE or SSL_GET_KEEP_ALIVE"), that
// the field of `length` bytes was likely meant to be, or empty.  In order:
// the same letters but for case and the separators _ - . and space; the
// same words in another order; the fewest edits (Damerau-Levenshtein, at
// most one for every three letters), one kind or two that tie; a unique
// prefix of at least four letters.  A field with a "/" (a URL) gets none.
std::string SuggestRequestKind(const char* field, size_t length);


#endif  // QUELT_TRANSLATE_SUGGESTION_H_
