// Writes a deterministic, realistic old-style script of a given size to
// standard output: comments, blank lines, request lines of 1 to 6 URLs in
// all four kinds and mixed case, separated by tabs and runs of blanks.  It
// ends with a whole line at the first line end at or past the size.
//
//   generate_script SIZE [SEED]
//
// SIZE is in MiB, or in KiB with a K after it (10K).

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: generate_script SIZE [SEED]\n");
    return 2;
  }
  char* end = nullptr;
  unsigned long size = strtoul(argv[1], &end, 10);
  bool kib = *end == 'K';
  if ((kib ? end[1] : *end) != '\0' || size == 0 || size > 1u << 20) {
    fprintf(stderr, "generate_script: bad size %s\n", argv[1]);
    return 2;
  }
  Random random{argc == 3 ? strtoull(argv[2], nullptr, 10) : 1};
  const uint64_t target = static_cast<uint64_t>(size) << (kib ? 10 : 20);
  uint64_t written = 0;
  std::string chunk;
  while (written < target) {
    chunk.clear();
    while (chunk.size() < (1u << 16) && written + chunk.size() < target)
      chunk += RandomLine(random) + "\n";
    if (fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) {
      perror("generate_script");
      return 1;
    }
    written += chunk.size();
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
