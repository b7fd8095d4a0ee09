// The plain stdio loop that a converter of small scripts is measured
// against: reads lines with fgets and writes them with fprintf.
//
//   stdio_copy IN OUT
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  FILE* in = fopen(argv[1], "r");
  FILE* out = fopen(argv[2], "w");
  if (in == nullptr || out == nullptr)
    return 1;
  char line[1024];
  while (fgets(line, sizeof line, in) != nullptr)
    fprintf(out, "%s", line);
  return fclose(out) == 0 && !ferror(in) ? 0 : 1;
}
