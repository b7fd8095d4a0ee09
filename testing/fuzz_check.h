// How a fuzz target reports a broken property: by name, then a crash that
// libFuzzer keeps as a finding.

#ifndef QUELT_TESTING_FUZZ_CHECK_H_
#define QUELT_TESTING_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

inline void Check(bool holds, const char* what) {
  if (!holds) {
    fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

#endif  // QUELT_TESTING_FUZZ_CHECK_H_
