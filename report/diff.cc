/*
 * Makes a unified diff of two sides with a single hunk, and the path names its headers need.
 * PlanDiff reads both sides in chunks to find their common head and tail in whole lines, the
 * context around the change, the line counts and the exact size of the output. WriteDiff then
 * reads the same ranges again and writes them through a buffer, so the sides and the names must
 * not change between the two calls. PathBelow and GitQuoted stand apart from this: the first turns
 * a path into one below a folder, the second quotes a name as the headers show it.
 */
#include "report/diff.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Read at a time: on the heap, as a pool thread's stack is small.
const size_t kChunk = 64 * 1024;
// Follows a last line that has no line feed of its own; BytesOfLines counts it and WriteLines
// writes it, and the two must agree.
const char kNoNewline[] = "\\ No newline at end of file\n";
const char kBold[] = "\033[1m";
const char kCyan[] = "\033[36m";
// Must be as long as kGreen, since BytesOfLines measures this one for added lines too.
const char kRed[] = "\033[31m";
const char kGreen[] = "\033[32m";
const char kReset[] = "\033[m";

// A missing file counts as empty, so offsets and ranges need no case of their own for -1.
int64_t SizeOf(const DiffSide& side) { return side.size < 0 ? 0 : side.size; }

// An empty read succeeds without calling the side at all.
bool Read(const DiffSide& side, int64_t at, char* data, size_t size) {
  return size == 0 || side.read(side.context, at, data, size);
}

// Compared as 64-bit values before the cast, so a large remainder is not cut short where size_t
// has 32 bits.
size_t ChunkOf(int64_t left) {
  return left < static_cast<int64_t>(kChunk) ? static_cast<size_t>(left) : kChunk;
}

// The bytes alike from the start, and the end of the last whole line
// among them, with the lines before it.
bool CommonHead(const DiffSide& old, const DiffSide& now, int64_t* alikeBytes,
                int64_t* head, int64_t* lines) {
  std::vector<char> a(kChunk), b(kChunk);
  const int64_t most = std::min(SizeOf(old), SizeOf(now));
  *alikeBytes = 0;
  *head = 0;
  *lines = 0;
  // For "a\nbc\n" and "a\nbd\n" three bytes are alike, but `head` is 2 and `lines` 1: the "b"
  // belongs to a line that differs. The same happens with "a\nb" and "a\nb\n", where the second
  // line differs by its newline alone.
  for (int64_t at = 0; at < most;) {
    const size_t size = ChunkOf(most - at);
    if (!Read(old, at, a.data(), size) || !Read(now, at, b.data(), size))
      return false;
    size_t alike = 0;
    while (alike < size && a[alike] == b[alike])
      ++alike;
    for (size_t i = 0; i < alike; ++i) {
      if (a[i] == '\n') {
        ++*lines;
        *head = at + static_cast<int64_t>(i) + 1;
      }
    }
    *alikeBytes += static_cast<int64_t>(alike);
    // A difference inside the chunk ends the head; a chunk that is alike throughout goes on to the
    // next.
    if (alike < size)
      break;
    at += static_cast<int64_t>(size);
  }
  return true;
}

// The bytes alike at the ends, no further back than `floor` on either side.
bool CommonTail(const DiffSide& old, const DiffSide& now, int64_t floor,
                int64_t* tail) {
  std::vector<char> a(kChunk), b(kChunk);
  // Leaving out the head keeps head and tail from sharing bytes. With "a\n" and "a\na\n" the head
  // is 2 and nothing is left for the tail, so the second line is plainly an addition instead of
  // being matched twice.
  const int64_t most = std::min(SizeOf(old), SizeOf(now)) - floor;
  *tail = 0;
  while (*tail < most) {
    const size_t size = ChunkOf(most - *tail);
    // Distance of the chunk's start from the end of each side. The sides may differ in size, so
    // equal distances from the end are compared, not equal offsets.
    const int64_t from = static_cast<int64_t>(size) + *tail;
    if (!Read(old, SizeOf(old) - from, a.data(), size) ||
        !Read(now, SizeOf(now) - from, b.data(), size))
      return false;
    size_t alike = 0;
    // Runs backwards from the chunk's last byte, as the bytes next to the tail already found must
    // match first.
    while (alike < size && a[size - 1 - alike] == b[size - 1 - alike])
      ++alike;
    *tail += static_cast<int64_t>(alike);
    if (alike < size)
      break;
  }
  return true;
}

// Where the first whole line at `at` or after ends: the offset after its
// newline, or the end of the side when it has none; -1 when unread.
int64_t LineEndFrom(const DiffSide& side, int64_t at) {
  std::vector<char> data(kChunk);
  const int64_t size = SizeOf(side);
  // `at` may lie in the middle of a line, as it does when WholeLinesOfTail calls; the search is
  // just for the next newline.
  while (at < size) {
    const size_t length = ChunkOf(size - at);
    if (!Read(side, at, data.data(), length))
      return -1;
    const void* found = memchr(data.data(), '\n', length);
    if (found != nullptr)
      return at + (static_cast<const char*>(found) - data.data()) + 1;
    at += static_cast<int64_t>(length);
  }
  return size;
}

// Where the line that ends at `end` starts; -1 when unread.
int64_t LineStartBefore(const DiffSide& side, int64_t end) {
  std::vector<char> data(kChunk);
  // Skipped so that the search finds the newline of the line before. For "a\nbc\n" and an `end` of
  // 5, the search covers the first 4 bytes, finds the newline at offset 1 and returns 2.
  int64_t at = end - 1;  // its own newline
  while (at > 0) {
    const size_t length = ChunkOf(at);
    if (!Read(side, at - static_cast<int64_t>(length), data.data(), length))
      return -1;
    for (size_t i = length; i > 0; --i) {
      if (data[i - 1] == '\n')
        return at - static_cast<int64_t>(length - i);
    }
    at -= static_cast<int64_t>(length);
  }
  return 0;
}

// `head` is 0 or just after a newline, so it is a line start without a read; this also keeps
// offset -1 from being asked for.
bool IsLineStart(const DiffSide& side, int64_t at, int64_t head) {
  char before = '\n';
  return at == head || (Read(side, at - 1, &before, 1) && before == '\n');
}

// Where the common tail starts, in bytes from the end: at a line start on
// both sides; -1 when unread.
int64_t WholeLinesOfTail(const DiffSide& old, const DiffSide& now, int64_t head,
                         int64_t tail) {
  // Both sides are asked because one alone can mislead. For "b\n" and "ab\n" the tail of 2 bytes
  // starts a line on the old side but not on the new one, so it has to shrink to 0.
  if (tail == 0 || (IsLineStart(old, SizeOf(old) - tail, head) &&
                    IsLineStart(now, SizeOf(now) - tail, head)))
    return tail;
  // Drops the partial line at the front of the tail. For "a\nxb\nc\n" against "a\nyb\nc\n" the
  // tail is "b\nc\n", 4 bytes from offset 3; that line ends at 5, and 7 - 5 leaves 2. Reading the
  // old side is enough, as the bytes of the tail are the same on both.
  const int64_t end = LineEndFrom(old, SizeOf(old) - tail);
  return end < 0 ? -1 : SizeOf(old) - end;
}

// The lines between `from` and `to`, a last one without a newline counted;
// -1 when unread.
int64_t CountLines(const DiffSide& side, int64_t from, int64_t to) {
  std::vector<char> data(kChunk);
  int64_t lines = 0;
  // Starts as a newline so that an empty range counts 0 lines; "a\nb" has one newline and a last
  // byte that is none, which makes 2.
  char last = '\n';
  for (int64_t at = from; at < to;) {
    const size_t length = ChunkOf(to - at);
    if (!Read(side, at, data.data(), length))
      return -1;
    lines += std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length), '\n');
    last = data[length - 1];
    at += static_cast<int64_t>(length);
  }
  return lines + (last != '\n' ? 1 : 0);
}

// An empty range counts as ending in a newline, so no marker is counted for it.
bool LastByteIsNewline(const DiffSide& side, int64_t from, int64_t to) {
  char last = '\n';
  return from == to || (Read(side, to - 1, &last, 1) && last == '\n');
}

std::string Range(int64_t start, int64_t lines) {
  if (lines == 1)
    return std::to_string(start);
  return std::to_string(start) + "," + std::to_string(lines);
}

// The reset comes before the newline, so no colour runs on into the next line.
std::string Coloured(const char* colour, const std::string& line, bool on) {
  return on ? colour + line + kReset + "\n" : line + "\n";
}

std::string HeaderName(const DiffNames& names, bool old) {
  if ((old && names.oldMissing) || (!old && names.newMissing))
    return "/dev/null";
  // Quoted together with its prefix, as git puts the opening quote before "a/".
  const std::string quoted = GitQuoted((old ? "a/" : "b/") + names.path);
  // git's mark of a name with a space, so that no date is looked for after it.
  return quoted.find(' ') != std::string::npos ? quoted + "\t" : quoted;
}

std::string Headers(const DiffNames& names, const DiffPlan& plan) {
  // The number of lines before the hunk. It serves both sides, since the head is common to them.
  const int64_t first = plan.headLines - plan.contextBefore;
  const int64_t oldLines = plan.contextBefore + plan.oldLines + plan.contextAfter;
  const int64_t newLines = plan.contextBefore + plan.newLines + plan.contextAfter;
  return Coloured(kBold, "--- " + HeaderName(names, true), names.colour) +
         Coloured(kBold, "+++ " + HeaderName(names, false), names.colour) +
         Coloured(kCyan,
                  "@@ -" + Range(oldLines == 0 ? first : first + 1, oldLines) +
                      " +" + Range(newLines == 0 ? first : first + 1, newLines) + " @@",
                  names.colour);
}

// What the lines between `from` and `to` take, written with `colour`.
int64_t BytesOfLines(const DiffSide& side, int64_t from, int64_t to, int64_t lines,
                     bool colour, bool* newline) {
  *newline = LastByteIsNewline(side, from, to);
  // Each line gains its mark and, in colour, 5 bytes of colour and 3 of reset: 9 in all. Its own
  // newline is already within `to - from`; a last line without one gains a newline and the marker.
  // This must follow what WriteLines does byte for byte.
  const int64_t perLine = 1 + (colour ? static_cast<int64_t>(strlen(kRed) + strlen(kReset)) : 0);
  return to - from + lines * perLine +
         (*newline ? 0 : 1 + static_cast<int64_t>(strlen(kNoNewline)));
}

// The diff as it is written, through a buffer.
struct Output {
  DiffWrite to;
  std::string buffer;
  // Stays set once a write fails. Later text is then dropped and `write` is not called again, so
  // callers may go on with Put and look at this at the end.
  bool failed = false;

  void Put(const char* data, size_t size) {
    buffer.append(data, size);
    if (buffer.size() >= kChunk)
      Flush();
  }
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  // Has to be called after the last Put, as nothing else sends what is left in the buffer.
  void Flush() {
    if (!failed && !buffer.empty() && !to.write(to.context, buffer.data(), buffer.size()))
      failed = true;
    buffer.clear();
  }
};

// The lines between `from` and `to`, each after `mark`, in `colour` if any.
bool WriteLines(const DiffSide& side, int64_t from, int64_t to, char mark,
                const char* colour, Output* out) {
  std::vector<char> data(kChunk);
  // Kept across chunks, so a line longer than a chunk gets its mark and colour once.
  bool lineStart = true;
  // A failed write ends the loop, but the result is still true: false means an unread side, and
  // WriteDiff looks at `failed` itself.
  for (int64_t at = from; at < to && !out->failed;) {
    const size_t length = ChunkOf(to - at);
    if (!Read(side, at, data.data(), length))
      return false;
    size_t i = 0;
    while (i < length) {
      if (lineStart) {
        if (colour != nullptr)
          out->Put(colour, strlen(colour));
        out->Put(&mark, 1);
        lineStart = false;
      }
      const void* found = memchr(data.data() + i, '\n', length - i);
      const size_t end = found == nullptr
                             ? length
                             : static_cast<size_t>(static_cast<const char*>(found) - data.data());
      // Without the newline, which is written further down, after the reset.
      out->Put(data.data() + i, end - i);
      i = end;
      if (found != nullptr) {
        if (colour != nullptr)
          out->Put(kReset, strlen(kReset));
        out->Put("\n", 1);
        lineStart = true;
        ++i;
      }
    }
    at += static_cast<int64_t>(length);
  }
  // The range ended inside a line. The newline is added because the marker must start a line of
  // its own, in no colour.
  if (!lineStart) {
    if (colour != nullptr)
      out->Put(kReset, strlen(kReset));
    out->Put("\n", 1);
    out->Put(kNoNewline, strlen(kNoNewline));
  }
  return true;
}

bool ReadString(void* context, int64_t at, char* data, size_t size) {
  const std::string* bytes = static_cast<const std::string*>(context);
  // The sign is tested first, as a negative offset would turn into a huge unsigned one.
  if (at < 0 || static_cast<uint64_t>(at) + size > bytes->size())
    return false;
  memcpy(data, bytes->data() + at, size);
  return true;
}

bool AppendString(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return true;
}

}  // namespace

bool PlanDiff(const DiffSide& old, const DiffSide& now, const DiffNames& names,
              DiffPlan* plan) {
  *plan = DiffPlan();
  // Sizes with a missing file taken as 0; `old.size` itself is still needed below to tell missing
  // from empty.
  const int64_t oldSize = SizeOf(old);
  const int64_t newSize = SizeOf(now);
  int64_t alike = 0;
  if (!CommonHead(old, now, &alike, &plan->head, &plan->headLines))
    return false;
  // An empty conversion of a missing file has no hunk to create it by.
  plan->same = oldSize == newSize && alike == oldSize && (old.size >= 0 || newSize == 0);
  // The counts and `bytes` stay 0 here, so `same` has to be looked at before the rest of the plan.
  if (plan->same)
    return true;
  int64_t tail = 0;
  // The head goes in as the floor, so it must be known before the tail is looked for.
  if (!CommonTail(old, now, plan->head, &tail) ||
      (tail = WholeLinesOfTail(old, now, plan->head, tail)) < 0)
    return false;
  plan->oldEnd = oldSize - tail;
  plan->newEnd = newSize - tail;

  // Context is read from the old side alone, because the head and the tail are the same on both.
  // Each step goes back one line, for at most three, and stops sooner at the start of the file.
  plan->contextStart = plan->head;
  while (plan->contextBefore < 3 && plan->contextStart > 0) {
    plan->contextStart = LineStartBefore(old, plan->contextStart);
    if (plan->contextStart < 0)
      return false;
    ++plan->contextBefore;
  }
  plan->contextEnd = plan->oldEnd;
  while (plan->contextAfter < 3 && plan->contextEnd < oldSize) {
    plan->contextEnd = LineEndFrom(old, plan->contextEnd);
    if (plan->contextEnd < 0)
      return false;
    ++plan->contextAfter;
  }
  // Both ranges start at `head`. One of them may be empty, which is a pure addition or removal.
  plan->oldLines = CountLines(old, plan->head, plan->oldEnd);
  plan->newLines = CountLines(now, plan->head, plan->newEnd);
  if (plan->oldLines < 0 || plan->newLines < 0)
    return false;

  // BytesOfLines needs somewhere to put this; the sum already includes the marker.
  bool newline = true;
  // Comes last because Headers works from the counts set above, and a number with more digits
  // makes a longer header.
  plan->bytes = static_cast<int64_t>(Headers(names, *plan).size()) +
                BytesOfLines(old, plan->contextStart, plan->head,
                             plan->contextBefore, false, &newline) +
                BytesOfLines(old, plan->head, plan->oldEnd, plan->oldLines,
                             names.colour, &newline) +
                BytesOfLines(now, plan->head, plan->newEnd, plan->newLines,
                             names.colour, &newline) +
                BytesOfLines(old, plan->oldEnd, plan->contextEnd,
                             plan->contextAfter, false, &newline);
  return true;
}

bool WriteDiff(const DiffSide& old, const DiffSide& now, const DiffNames& names,
               const DiffPlan& plan, DiffWrite write) {
  if (plan.same)
    return true;
  Output out;
  out.to = write;
  // The names and the colour setting must be those given to PlanDiff, or `plan.bytes` no longer
  // tells the size written.
  out.Put(Headers(names, plan));
  const bool colour = names.colour;
  // Context, removed lines, added lines and context, in the order of a unified hunk; an unread
  // side stops the rest.
  const bool read =
      WriteLines(old, plan.contextStart, plan.head, ' ', nullptr, &out) &&
      WriteLines(old, plan.head, plan.oldEnd, '-', colour ? kRed : nullptr, &out) &&
      WriteLines(now, plan.head, plan.newEnd, '+', colour ? kGreen : nullptr, &out) &&
      WriteLines(old, plan.oldEnd, plan.contextEnd, ' ', nullptr, &out);
  // Runs even after a failed read, so a false result can follow a diff that was written in part.
  out.Flush();
  return read && !out.failed;
}

DiffSide MemorySide(const std::string* bytes) {
  // Keeps the pointer and the size as it is now, so the string must outlive the side and stay
  // unchanged until the diff is written. The const_cast just fits it into `context`; ReadString
  // reads it as const again.
  return DiffSide{static_cast<int64_t>(bytes->size()), ReadString,
                  const_cast<std::string*>(bytes)};
}

DiffWrite AppendTo(std::string* text) { return DiffWrite{AppendString, text}; }

namespace {

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::vector<std::string> ComponentsOf(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  // Goes one past the last character so that the last component is stored too. "a//b" gives "a",
  // "" and "b"; Normalise drops the empty one.
  for (size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && !IsPathSeparator(path[at]))
      continue;
    components.push_back(path.substr(start, at - start));
    start = at + 1;
  }
  return components;
}

// The root of an absolute path ("/", "C:\", "\\server"), or 0 for a
// path relative to the current folder; -1 for a Windows path relative to
// a drive's own folder ("C:a", "\\a"), which no patch names.
int RootLength(const std::string& path) {
  // On Windows "\\server\share" gives 2, which leaves "server" to be compared as the first
  // component, and "C:\a" gives 3. Elsewhere "/" gives 1 and a backslash is an ordinary character.
  if (!path.empty() && IsPathSeparator(path[0]))
#ifdef _WIN32
    return path.size() > 1 && IsPathSeparator(path[1]) ? 2 : -1;
  if (path.size() >= 2 && path[1] == ':')
    return path.size() > 2 && IsPathSeparator(path[2]) ? 3 : -1;
#else
    return 1;
#endif
  return 0;
}

bool SameComponent(const std::string& a, const std::string& b) {
#ifdef _WIN32
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char other than EOF.
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
#else
  return a == b;
#endif
}

// Without empty components and ".", each ".." taking the one before;
// false when one leaves the start.
bool Normalise(const std::vector<std::string>& components,
               std::vector<std::string>* normal) {
  // Works on the text alone, without asking the file system about links: "a/./b/../c" becomes "a"
  // and "c", while "a/../../b" fails at the second "..".
  for (const std::string& component : components) {
    if (component.empty() || component == ".")
      continue;
    if (component != "..") {
      normal->push_back(component);
      continue;
    }
    if (normal->empty())
      return false;
    normal->pop_back();
  }
  return true;
}

}  // namespace

bool PathBelow(const std::string& path, const std::string& folder,
               std::string* relative) {
  const int root = RootLength(path);
  if (root < 0)
    return false;
  std::vector<std::string> below;
  if (!Normalise(ComponentsOf(path.substr(static_cast<size_t>(root))), &below))
    return false;
  // A relative path skips this: it already starts from the current folder, and Normalise has
  // refused one that climbs out of it.
  if (root > 0) {
    std::vector<std::string> base;
    const int folderRoot = RootLength(folder);
    if (folderRoot <= 0 ||
        !SameComponent(path.substr(0, static_cast<size_t>(root)),
                       folder.substr(0, static_cast<size_t>(folderRoot))) ||
        !Normalise(ComponentsOf(folder.substr(static_cast<size_t>(folderRoot))), &base) ||
        base.size() > below.size())
      return false;
    // Whole components are compared, so "/w/ab" is not taken to be below "/w/a".
    for (size_t i = 0; i < base.size(); ++i) {
      if (!SameComponent(base[i], below[i]))
        return false;
    }
    below.erase(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(base.size()));
  }
  // Reached when nothing was refused, so `relative` keeps its old value on failure. For
  // "/w/x/../a/b" and "/w" it becomes "a/b".
  relative->clear();
  for (const std::string& component : below)
    *relative += (relative->empty() ? "" : "/") + component;
  return true;
}

std::string GitQuoted(const std::string& path) {
  bool quoted = false;
  // The byte is unsigned, so those from 0x80 compare as large values and not as negative ones. A
  // space does not ask for quotes; HeaderName deals with it by a tab.
  for (unsigned char c : path)
    quoted = quoted || c < 0x20 || c == '"' || c == '\\' || c >= 0x7f;
  if (!quoted)
    return path;
  std::string text = "\"";
  for (unsigned char c : path) {
    const char* escape = nullptr;
    // The escapes with a letter come first; other control bytes fall through to octal.
    switch (c) {
      case '\a': escape = "\\a"; break;
      case '\b': escape = "\\b"; break;
      case '\t': escape = "\\t"; break;
      case '\n': escape = "\\n"; break;
      case '\v': escape = "\\v"; break;
      case '\f': escape = "\\f"; break;
      case '\r': escape = "\\r"; break;
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      default: break;
    }
    if (escape != nullptr) {
      text += escape;
    } else if (c < 0x20 || c >= 0x7f) {
      // Three digits each time, so a digit after the byte cannot be read as part of it. The byte
      // 0xC3 is 195: 195 >> 6 is 3, the middle digit is 0 and the last 3, which gives \303.
      const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                            static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7)), '\0'};
      text += octal;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}
