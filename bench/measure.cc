// Times shell commands side by side and measures peak memory.
//
//   measure time RUNS COMMAND_A COMMAND_B [BEFORE_EACH]
//     runs each command once to warm up, then RUNS times each, alternating
//     (A B A B), and prints the median wall time of each, then the median,
//     the least and the greatest of the ratios A / B of each pair.
//     BEFORE_EACH, untimed, runs before every run of either command.
//   measure rss PROGRAM [ARGS...]
//     runs the program once and prints its peak resident memory in KiB.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void Usage() {
  fprintf(stderr,
          "usage: measure time RUNS COMMAND_A COMMAND_B [BEFORE_EACH]\n"
          "       measure rss PROGRAM [ARGS...]\n");
  exit(2);
}

// Runs `argv` and waits for it, its standard output thrown away when
// `quiet`; dies when it fails, so that no figure is printed for a run that
// did not do its work.
rusage RunChild(char** argv, bool quiet = false) {
  pid_t pid = fork();
  if (pid < 0) {
    perror("measure: fork");
    exit(1);
  }
  if (pid == 0) {
    if (quiet && freopen("/dev/null", "w", stdout) == nullptr)
      _exit(127);
    execvp(argv[0], argv);
    perror("measure: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fprintf(stderr, "measure: %s failed\n", argv[0]);
    exit(1);
  }
  return usage;
}

double TimeShell(const char* command) {
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>(command), nullptr};
  auto start = std::chrono::steady_clock::now();
  RunChild(argv);
  std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "rss") == 0) {
    rusage usage = RunChild(argv + 2, true);
    printf("%ld\n", usage.ru_maxrss);
    return 0;
  }
  if ((argc != 5 && argc != 6) || strcmp(argv[1], "time") != 0)
    Usage();
  int runs = atoi(argv[2]);
  if (runs < 1 || runs > 1000)
    Usage();
  const char* before = argc == 6 ? argv[5] : nullptr;
  auto timed = [before](const char* command) {
    if (before != nullptr)
      TimeShell(before);
    return TimeShell(command);
  };
  timed(argv[3]);
  timed(argv[4]);
  std::vector<double> a, b, ratios;
  for (int i = 0; i < runs; ++i) {
    a.push_back(timed(argv[3]));
    b.push_back(timed(argv[4]));
    ratios.push_back(a.back() / b.back());
  }
  const double ma = Median(a), mb = Median(b);
  printf("%.6f %.6f %.3f %.3f %.3f\n", ma, mb, Median(ratios),
         *std::min_element(ratios.begin(), ratios.end()),
         *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
