// Copies of short texts in whole 32-byte strides.  For the few dozen bytes of
// a field or a line this is much faster than a copy of the exact length,
// which compilers turn into a call or a slow string instruction; the price
// is that both buffers must hold the length rounded up to a stride.

#ifndef QUELT_TRANSLATE_STRIDED_COPY_H_
#define QUELT_TRANSLATE_STRIDED_COPY_H_

#include <cstddef>
#include <cstring>

const size_t kCopyStride = 32;

inline size_t StridedLength(size_t length) {
  return (length + kCopyStride - 1) & ~(kCopyStride - 1);
}

// Copies `length` bytes, and up to StridedLength(length) of them.
inline void CopyStrided(char* to, const char* from, size_t length) {
  for (size_t i = 0; i < length; i += kCopyStride)
    memcpy(to + i, from + i, kCopyStride);
}

#endif  // QUELT_TRANSLATE_STRIDED_COPY_H_
