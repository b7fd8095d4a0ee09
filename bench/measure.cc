// Times shell commands side by side and measures peak memory.
//
//   measure time [--no-warm-up] RUNS COMMAND_A COMMAND_B [BEFORE_EACH]
//     runs each command once to warm up (unless --no-warm-up: for runs of
//     a minute over inputs just made, which a run more would not warm and
//     whose outputs take minutes to remove), then RUNS times each, alternating
//     (A B A B), and prints the median wall time of each, then the median,
//     the least and the greatest of the ratios A / B of each pair.
//     BEFORE_EACH, untimed, runs before every run of either command.
//   measure over [--no-warm-up] RUNS COMMAND_A COMMAND_B COMMAND_C COMMAND_D [BEFORE_EACH]
//     the same with four commands run in turn (A B C D A B C D), and the
//     ratios (A / B) / (C / D) of each round: how one command grows from
//     B's input to A's against how another grows, each round's four runs
//     under the same load.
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
          "usage: measure time [--no-warm-up] RUNS COMMAND_A COMMAND_B "
          "[BEFORE_EACH]\n"
          "       measure over [--no-warm-up] RUNS COMMAND_A COMMAND_B "
          "COMMAND_C COMMAND_D [BEFORE_EACH]\n"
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
    // MEASURE_DISCARD: where the bench keeps a null device of its own.
    const char* discard = getenv("MEASURE_DISCARD");
    if (quiet && freopen(discard != nullptr ? discard : "/dev/null", "w", stdout) == nullptr)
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
  const bool over = argc >= 3 && strcmp(argv[1], "over") == 0;
  const bool warm_up = !(argc >= 3 && strcmp(argv[2], "--no-warm-up") == 0);
  if (!warm_up) {
    argv[2] = argv[1];
    ++argv;
    --argc;
  }
  const int commands = over ? 4 : 2;
  if (argc < 3 || (!over && strcmp(argv[1], "time") != 0) ||
      (argc != commands + 3 && argc != commands + 4))
    Usage();
  int runs = atoi(argv[2]);
  if (runs < 1 || runs > 1000)
    Usage();
  const char* before = argc == commands + 4 ? argv[commands + 3] : nullptr;
  auto timed = [before](const char* command) {
    if (before != nullptr)
      TimeShell(before);
    return TimeShell(command);
  };
  for (int c = 0; warm_up && c < commands; ++c)
    timed(argv[3 + c]);
  std::vector<std::vector<double>> times(commands);
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    for (int c = 0; c < commands; ++c)
      times[c].push_back(timed(argv[3 + c]));
    double ratio = times[0].back() / times[1].back();
    if (over)
      ratio /= times[2].back() / times[3].back();
    ratios.push_back(ratio);
  }
  for (const std::vector<double>& t : times)
    printf("%.6f ", Median(t));
  printf("%.3f %.3f %.3f\n", Median(ratios),
         *std::min_element(ratios.begin(), ratios.end()),
         *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
