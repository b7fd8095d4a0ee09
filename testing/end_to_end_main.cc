// The end-to-end tests' main: --quelt=PATH and --examples=PATH say where
// the program under test and the example scripts are, as under wine, where
// the paths of the build are not the program's.

#include <cstring>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--quelt=", 8) == 0)
      g_quelt = argv[i] + 8;
    else if (strncmp(argv[i], "--examples=", 11) == 0)
      g_examples = argv[i] + 11;
  }
  return RUN_ALL_TESTS();
}
