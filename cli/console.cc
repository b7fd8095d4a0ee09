#include "cli/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "cli/console_internal.h"
#include "report/diagnostic.h"
#include "translate/text.h"

bool IsDumb(const char* term) {
  return term != nullptr && strcmp(term, "dumb") == 0;
}

bool ColourWanted(bool terminal, const char* noColour, const char* term) {
  return terminal && (noColour == nullptr || noColour[0] == '\0') && !IsDumb(term);
}

namespace {

// Beyond any terminal's width, and far from overflowing as COLUMNS is read.
const size_t kMostColumns = 1000000;

// COLUMNS as a number of columns, or 0 where it is none.
size_t ColumnsOf(const char* text) {
  if (text == nullptr || text[0] == '\0')
    return 0;
  size_t columns = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9')
      return 0;
    columns = std::min(columns * 10 + static_cast<size_t>(*c - '0'),
                       kMostColumns);
  }
  return columns;
}

}  // namespace

size_t ProgressWidth(size_t terminal, const char* columns) {
  const size_t width = terminal != 0 ? terminal : ColumnsOf(columns);
  return width != 0 ? width - 1 : std::numeric_limits<size_t>::max();
}

namespace {

// A script up to this size is converted in a moment: no bytes are shown.
const int64_t kMostWithoutBytes = 8 * 1024 * 1024;

// "3.05": hundredths of a unit.
std::string Hundredths(int64_t hundredths) {
  const std::string part = std::to_string(hundredths % 100);
  return std::to_string(hundredths / 100) + (part.size() < 2 ? ".0" : ".") + part;
}

// "61/120 MB": `done` of `total` bytes, in MB below a GB (decimal units),
// in GB to two decimals above; both rounded down, so that a count never
// shows as done before it is.  A file that grew since the walk shows as
// done, not past it.
std::string BytesDone(int64_t done, int64_t total) {
  done = std::max<int64_t>(0, std::min(done, total));
  if (total < 1000000000)
    return std::to_string(done / 1000000) + "/" + std::to_string(total / 1000000) +
           " MB";
  return Hundredths(done / 10000000) + "/" + Hundredths(total / 10000000) + " GB";
}

}  // namespace

std::string ProgressText(size_t done, size_t total, const std::string& path,
                         const AwaitedBytes& bytes, size_t width) {
  const std::string counter =
      "[" + std::to_string(done) + "/" + std::to_string(total) + "] ";
  // What goes before the path, the longest first: a large script's line
  // drops the run's bytes, then its own, before the counter is cut.
  std::vector<std::string> heads;
  if (bytes.size > kMostWithoutBytes) {
    const std::string script = counter + BytesDone(bytes.read, bytes.size);
    heads.push_back(script + ", run " + BytesDone(bytes.runRead, bytes.runSize) + " ");
    heads.push_back(script + " ");
  }
  heads.push_back(counter);
  const std::string shown = ShowPath(path);
  if (DisplayWidth(heads.front()) + DisplayWidth(shown) <= width)
    return heads.front() + shown;
  // The end of a path is what tells the scripts of one folder apart.
  for (const std::string& head : heads) {
    const size_t before = DisplayWidth(head) + 1;  // and the ellipsis
    if (before <= width)
      return head + "\xE2\x80\xA6" + KeepEndWithinWidth(shown, width - before);
  }
  return CutToWidth(counter, width);
}

void Console::Out(const std::string& text, bool checked) {
  ClearProgress();
  errno = 0;
  if ((!Say(stdout, text) || fflush(stdout) != 0) && checked && lost_ == 0)
    lost_ = errno != 0 ? errno : EIO;
}

void Console::OutBytes(const char* data, size_t size) {
  ClearProgress();
  errno = 0;
  if ((!SayBytes(stdout, data, size) || fflush(stdout) != 0) && lost_ == 0)
    lost_ = errno != 0 ? errno : EIO;
}

void Console::Err(const std::string& text) {
  ClearProgress();
  Say(stderr, text);
}

void Console::ErrWithoutMemory(const char* text) {
  ClearProgress();
  SayWithoutMemory(stderr, text);
}

int Console::FinishOutput() {
  ClearProgress();
  errno = 0;
  if ((fflush(stdout) != 0 || ferror(stdout)) && lost_ == 0)
    lost_ = errno != 0 ? errno : EIO;
  return lost_;
}

void Console::SayFromAnotherThread(const std::string& out, const std::string& line) {
  const std::string clearing =
      drawn_.load() ? LineClearing(drawnWidth_.load()) : std::string();
  if (!out.empty()) {
    if (!clearing.empty()) {
      Say(stderr, clearing);
      fflush(stderr);
    }
    SayWithin(stdout, out, 1000);
    Say(stderr, line);
  } else {
    Say(stderr, clearing + line);
  }
  fflush(stderr);
}

void Console::StartProgress(bool always) {
  progress_ = always || StandardErrorIsATerminal();
  drawn_ = false;
  start_ = std::chrono::steady_clock::now();
  lastDrawn_ = start_;
}

void Console::ShowProgress(size_t done, size_t total, const std::string& path,
                           const AwaitedBytes& bytes) {
  if (!progress_)
    return;
  auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::milliseconds(500) ||
      (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)))
    return;
  std::string line = ProgressText(
      done, total, path, bytes, ProgressWidth(TerminalWidth(), getenv("COLUMNS")));
  // A line that says nothing new is not written again: in a file or a
  // log, each line is one more to read.
  if (drawn_ && line == drawnLine_)
    return;
  ClearProgress();
  Say(stderr, "\r" + line);
  fflush(stderr);
  drawnWidth_ = DisplayWidth(line);
  drawnLine_ = std::move(line);
  drawn_ = true;
  lastDrawn_ = now;
}

void Console::ClearProgress() {
  if (!drawn_)
    return;
  Say(stderr, LineClearing(drawnWidth_));
  fflush(stderr);
  drawn_ = false;
}
