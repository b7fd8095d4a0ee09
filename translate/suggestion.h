// "Did you mean": the request kind a near miss was likely meant to be,
// and whether a malformed line is one of the new style's own.  Suggestions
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

// A line of the new style: NEW TRANSACTION, NEW REQUEST HTTP, or a
// "key = value" line of a transaction block; blanks around it and a line
// end after it allowed.
bool IsNewStyleLine(const char* line, size_t length);

// The input starts with the header block that quelt writes.
bool StartsWithHeader(const char* data, size_t size);

#endif  // QUELT_TRANSLATE_SUGGESTION_H_
