// Writes a deterministic, realistic old-style script of a given size to
// standard output: comments, blank lines, request lines of 1 to 6 URLs in
// all four kinds and mixed case, separated by tabs and runs of blanks.  It
// ends with a whole line at the first line end at or past the size.
//
//   generate_script SIZE [SEED]
//   generate_script SIZE FIRST_SEED COUNT FOLDER
//
// SIZE is in MiB, in KiB with a K after it (10K), or in bytes with a B
// (200B).  The second form writes a suite in one process: COUNT scripts
// FOLDER/sSEED.txt, for each SEED from FIRST_SEED on, each as the first
// form prints it with that seed; a process for each of a million scripts
// would take longer than converting them.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Random {
  uint64_t state;
  // splitmix64: small, fast and the same on every platform.
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

const char* const kKinds[] = {"GET", "GET_KEEP_ALIVE", "SSL_GET",
                              "SSL_GET_KEEP_ALIVE"};
const char* const kWords[] = {"index", "catalog", "cart",   "checkout",
                              "pay",   "account", "orders", "search",
                              "img",   "static",  "api",    "v2",
                              "product", "review", "help",  "login"};
const char* const kEndings[] = {".htm", ".html", ".jpg", ".css", ".js", ""};
const char* const kComments[] = {
    "# scenario: browse the catalog and buy",
    "# think time is set by the driver",
    "#",
    "# ---- checkout over SSL ----",
    "   # indented note",
};

std::string Separator(Random& random) {
  switch (random.Below(8)) {
    case 0: return "\t";
    case 1: return "  ";
    case 2: return " \t ";
    default: return " ";
  }
}

std::string MixCase(const char* kind, Random& random) {
  std::string text = kind;
  unsigned style = random.Below(6);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z' &&
        (style == 0 || (style == 1 && random.Below(2) == 0)))
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Url(Random& random) {
  std::string url;
  for (unsigned parts = 1 + random.Below(4); parts > 0; --parts) {
    url += "/";
    url += kWords[random.Below(16)];
  }
  url += kEndings[random.Below(6)];
  if (random.Below(5) == 0)
    url += "?id=" + std::to_string(random.Below(100000));
  return url;
}

std::string RandomLine(Random& random) {
  unsigned roll = random.Below(100);
  if (roll < 8)
    return kComments[random.Below(5)];
  if (roll < 14)
    return random.Below(3) == 0 ? "  " : "";
  std::string line = random.Below(10) == 0 ? "  " : "";
  line += std::to_string(random.Below(40)) + Separator(random);
  line += MixCase(kKinds[random.Below(4)], random);
  for (unsigned urls = 1 + random.Below(6); urls > 0; --urls)
    line += Separator(random) + Url(random);
  return line;
}

// The size in bytes, or 0 when `text` is not one.
uint64_t ParseSize(const char* text) {
  char* end = nullptr;
  unsigned long size = strtoul(text, &end, 10);
  unsigned shift = *end == 'K' ? 10 : *end == 'B' ? 0 : 20;
  if ((shift == 20 ? *end : end[1]) != '\0' || size == 0 || size > 1u << 20)
    return 0;
  return static_cast<uint64_t>(size) << shift;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the script of `size` bytes that `seed` makes to `fd`, in chunks
// of 64 KiB so that a script of gigabytes needs no more memory than that.
bool WriteScript(int fd, uint64_t size, uint64_t seed) {
  Random random{seed};
  uint64_t written = 0;
  std::string chunk;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1u << 16) && written + chunk.size() < size)
      chunk += RandomLine(random) + "\n";
    if (!WriteAll(fd, chunk))
      return false;
    written += chunk.size();
  }
  return true;
}

bool WriteSuite(const char* folder, uint64_t size, uint64_t first,
                uint64_t count) {
  int dir = open(folder, O_RDONLY | O_DIRECTORY);
  if (dir < 0)
    return false;
  bool ok = true;
  for (uint64_t seed = first; ok && seed < first + count; ++seed) {
    std::string name = "s" + std::to_string(seed) + ".txt";
    int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ok = fd >= 0 && WriteScript(fd, size, seed);
    if (fd >= 0 && close(fd) != 0)
      ok = false;
  }
  close(dir);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3 && argc != 5) {
    fprintf(stderr,
            "usage: generate_script SIZE [SEED]\n"
            "       generate_script SIZE FIRST_SEED COUNT FOLDER\n");
    return 2;
  }
  const uint64_t size = ParseSize(argv[1]);
  if (size == 0) {
    fprintf(stderr, "generate_script: bad size %s\n", argv[1]);
    return 2;
  }
  const uint64_t seed = argc >= 3 ? strtoull(argv[2], nullptr, 10) : 1;
  bool ok = argc == 5 ? WriteSuite(argv[4], size, seed,
                                   strtoull(argv[3], nullptr, 10))
                      : WriteScript(STDOUT_FILENO, size, seed);
  if (!ok)
    perror("generate_script");
  return ok ? 0 : 1;
}
