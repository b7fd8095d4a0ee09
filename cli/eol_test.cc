// End-to-end tests of --eol: the line end of what every form writes, what
// --check -o compares with, and the scripts in the new style that keep
// their own.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"

namespace {

// Runs quelt on small script trees and compares exit status, messages and file bytes with tables
// of expected results. The first test gives --check -o destinations of known line ends and expects
// a verdict for each platform. The second converts through each form and reads back what was
// written, from a file or standard output. The third gives scripts already converted and expects
// their bytes to survive whatever --eol says. The tests share a fixture that runs quelt from
// inside the case's folder, so the expected messages can hold relative paths.
std::string WithCrLf(const std::string& text) {
  // Meant for text with bare LF line ends: a CR LF already there would gain a second CR.
  return Replace(text, "\n", "\r\n");
}

// A path in a message, with the platform's separator.
std::string Shown(const std::string& text) {
  return kWindows ? Replace(text, "/", "\\") : text;
}

class EolTest : public QueltTest {
 protected:
  // Takes the arguments by value, since each is rewritten with the platform's separator before the
  // run.
  Ran Run(std::vector<std::string> args) {
    for (std::string& arg : args)
      arg = Shown(arg);
    // The current folder belongs to the whole process, so the old one is put back after the run
    // and before any check.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(FsPath(dir_));
    Ran ran = RunQuelt(args, scratch_);
    std::filesystem::current_path(previous);
    return ran;
  }
};

// The destination's line ends: all LF, all CR LF, or LF then CR LF.
enum class Ends { kLf, kCrLf, kMixed };

std::string Destination(Ends ends) {
  switch (ends) {
    case Ends::kLf:
      return kGoodConverted;
    case Ends::kCrLf:
      return WithCrLf(kGoodConverted);
    case Ends::kMixed: {
      // The + 1 keeps the first LF in the first part, so only later lines get CR LF: "a\nb\n"
      // becomes "a\nb\r\n". The text needs at least two lines to come out mixed.
      const size_t first = kGoodConverted.find('\n') + 1;
      return kGoodConverted.substr(0, first) + WithCrLf(kGoodConverted.substr(first));
    }
  }
  // Each enumerator returns above; this only gives the function a value on the remaining path.
  return "";
}

// What --check -o says of the destination.
enum class Found { kFine, kNotCurrent, kOnlyLf, kOnlyCrLf };

struct CompareRow {
  Ends ends;
  const char* eol;  // null: none given
  // The platforms' verdicts differ only where the line end is native, by name or by default, and
  // the destination is not mixed.
  Found onLinux;
  Found onWindows;
};

TEST_F(EolTest, CheckOutDirComparesWithTheLineEndChosen) {
  const CompareRow rows[] = {
      {Ends::kLf, nullptr, Found::kFine, Found::kOnlyLf},
      {Ends::kLf, "native", Found::kFine, Found::kOnlyLf},
      {Ends::kLf, "lf", Found::kFine, Found::kFine},
      {Ends::kLf, "crlf", Found::kOnlyLf, Found::kOnlyLf},
      {Ends::kCrLf, nullptr, Found::kOnlyCrLf, Found::kFine},
      {Ends::kCrLf, "native", Found::kOnlyCrLf, Found::kFine},
      {Ends::kCrLf, "lf", Found::kOnlyCrLf, Found::kOnlyCrLf},
      {Ends::kCrLf, "crlf", Found::kFine, Found::kFine},
      {Ends::kMixed, nullptr, Found::kNotCurrent, Found::kNotCurrent},
      {Ends::kMixed, "native", Found::kNotCurrent, Found::kNotCurrent},
      {Ends::kMixed, "lf", Found::kNotCurrent, Found::kNotCurrent},
      {Ends::kMixed, "crlf", Found::kNotCurrent, Found::kNotCurrent},
  };
  // Numbers the folders, so that each row has its own pair and meets nothing an earlier row left.
  int index = 0;
  for (const CompareRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "row " << index << ": --eol "
                                    << (row.eol != nullptr ? row.eol : "(none)"));
    const std::string in = "in" + std::to_string(index);
    // The increment comes last, after the trace and the input folder used the same number.
    const std::string out = "out" + std::to_string(index++);
    MakeFiles(dir_, {{in + "/a.txt", kGood}, {out + "/a.txt", Destination(row.ends)}});
    std::vector<std::string> args = {"--check", "-o", out, in};
    if (row.eol != nullptr)
      args.insert(args.end(), {"--eol", row.eol});
    const Ran ran = Run(args);
    const Found found = kWindows ? row.onWindows : row.onLinux;
    // Stays empty for a mixed destination: neither line end alone would make it current, so only
    // the summary and the note are expected.
    std::string said;
    if (found == Found::kOnlyLf)
      said = "quelt: " + out + "/a.txt: differs only in line ends (LF); --eol lf "
             "would make it current\n";
    if (found == Found::kOnlyCrLf)
      said = "quelt: " + out + "/a.txt: differs only in line ends (CR LF); --eol "
             "crlf would make it current\n";
    if (found == Found::kFine) {
      EXPECT_EQ(0, ran.status) << ran.err;
      EXPECT_EQ("", ran.out);
      EXPECT_TRUE(SaysExactly(Native("quelt: 1 script checked: 1 fine\n"), ran.err));
    } else {
      EXPECT_EQ(1, ran.status) << ran.err;
      EXPECT_EQ(Native(Shown("Output file " + out + "/a.txt is not up to date with " +
                             in + "/a.txt\n")),
                ran.out);
      // The suggested command repeats --eol only if the row gave it. The fourth row, LF checked
      // with crlf, expects "quelt -o out3 --eol crlf in3 makes out3 current".
      const std::string eol = row.eol != nullptr ? std::string(" --eol ") + row.eol : "";
      EXPECT_TRUE(SaysExactly(
          Native(Shown(said) + "quelt: 1 script checked: 1 not current\n"
                 "quelt: note: quelt -o " + out + eol + " " + in + " makes " + out +
                 " current\n"),
          ran.err));
    }
    // A check only compares: the destination keeps its bytes, even when it is reported as not
    // current.
    EXPECT_EQ(Destination(row.ends), ReadFile(Path(out + "/a.txt")));
  }
}

// Where each form writes, read back after the run.
struct WriteRow {
  const char* name;
  std::vector<std::string> args;
  const char* written;  // the file that holds the conversion; null: stdout
  const char* eol;
  bool crlf;  // what it holds: CR LF line ends, or LF
};

TEST_F(EolTest, EveryFormWritesTheLineEndChosen) {
  const WriteRow rows[] = {
      {"OutDir", {"-o", "out", "in"}, "out/a.txt", "lf", false},
      {"OutDir", {"-o", "out", "in"}, "out/a.txt", "crlf", true},
      {"OutDir", {"-o", "out", "in"}, "out/a.txt", "native", kWindows},
      {"InPlace", {"--in-place", "in"}, "in/a.txt", "lf", false},
      {"InPlace", {"--in-place", "in"}, "in/a.txt", "crlf", true},
      {"Pipe", {"-o", "-", "in/a.txt"}, nullptr, "lf", false},
      {"Pipe", {"-o", "-", "in/a.txt"}, nullptr, "crlf", true},
      {"Pair", {"in/a.txt", "b.txt"}, "b.txt", "lf", false},
      {"Pair", {"in/a.txt", "b.txt"}, "b.txt", "crlf", true},
      // A destination of the other line end is rewritten whole.
      {"OutDirOverLf", {"-o", "lf", "in"}, "lf/a.txt", "crlf", true},
      {"OutDirOverCrLf", {"-o", "crlf", "in"}, "crlf/a.txt", "lf", false},
  };
  for (const WriteRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.name << " --eol " << row.eol);
    // Laid out again for each row, because the in-place rows convert in/a.txt itself. The out
    // folder and b.txt are not cleared, so later rows also write over an earlier row's result.
    MakeFiles(dir_, {{"in/a.txt", kGood},
                     {"lf/a.txt", kGoodConverted},
                     {"crlf/a.txt", WithCrLf(kGoodConverted)}});
    std::vector<std::string> args = {"--eol", row.eol};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Ran ran = Run(args);
    EXPECT_EQ(0, ran.status) << ran.err;
    const std::string expected = row.crlf ? WithCrLf(kGoodConverted) : kGoodConverted;
    // Compared as raw bytes, without Native, since here the line end must follow --eol and not the
    // platform.
    EXPECT_EQ(expected, row.written != nullptr ? ReadFile(Path(row.written)) : ran.out);
  }
}

// A script in the new style already, with its own line ends.
struct KeptRow {
  const char* name;
  std::vector<std::string> args;
  // A note is expected only where this differs from the line end chosen, and never with -q.
  bool crlf;  // the script's line ends
  const char* copy;  // where -o copies it, if it does
  std::string out;
  std::string err;  // all of it
};

TEST_F(EolTest, NewStyleScriptKeepsItsLineEnds) {
  const std::string stored = "File in/a.txt successfully converted and stored in ";
  const std::string note = "quelt: note: in/a.txt: already in the new style, with ";
  // Expected only of the -o runs without -q; in place and --check have no folders to swap.
  const std::string swapped =
      "quelt: note: every script is already in the new style; were -o and the "
      "folder swapped?\n";
  const std::string once = "quelt: 1 script: 1 already in the new style\n";
  const KeptRow rows[] = {
      {"CopiedWithCrLf", {"--eol", "lf", "-o", "out", "in"}, true, "out/a.txt",
       stored + "out/a.txt\n",
       note + "CR LF line ends; copied as it is (--eol lf)\n" + swapped + once},
      {"CopiedWithLf", {"--eol", "crlf", "-o", "out", "in"}, false, "out/a.txt",
       stored + "out/a.txt\n",
       note + "LF line ends; copied as it is (--eol crlf)\n" + swapped + once},
      {"LeftInPlace", {"--eol", "crlf", "--in-place", "in"}, false, nullptr,
       stored + "in/a.txt\n", note + "LF line ends; left as it is (--eol crlf)\n" + once},
      {"Checked", {"--eol", "lf", "--check", "in"}, true, nullptr, "",
       note + "CR LF line ends; left as it is (--eol lf)\n"
              "quelt: 1 script checked: 1 fine\n"},
      {"SameLineEnds", {"--eol", "lf", "-o", "out", "in"}, false, "out/a.txt",
       stored + "out/a.txt\n", swapped + once},
      {"Quiet", {"-q", "--eol", "lf", "-o", "out", "in"}, true, "out/a.txt", "", once},
      // Without --eol, the platform's line end is the one chosen.
      {"NativeLineEnds", {"-o", "out", "in"}, kWindows, "out/a.txt",
       stored + "out/a.txt\n", swapped + once},
      {"OtherThanNative", {"-o", "out", "in"}, !kWindows, "out/a.txt",
       stored + "out/a.txt\n",
       note + (kWindows ? "LF" : "CR LF") +
           " line ends; copied as it is (--eol native)\n" + swapped + once},
  };
  for (const KeptRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string script = row.crlf ? WithCrLf(kGoodConverted) : kGoodConverted;
    MakeFiles(dir_, {{"in/a.txt", script}});
    const Ran ran = Run(row.args);
    EXPECT_EQ(0, ran.status) << ran.err;
    EXPECT_EQ(Native(Shown(row.out)), ran.out);
    EXPECT_TRUE(SaysExactly(Native(Shown(row.err)), ran.err));
    // The source must stay as it was in every form, --in-place included.
    EXPECT_EQ(script, ReadFile(Path("in/a.txt")));
    if (row.copy != nullptr) {
      // The copy must match byte for byte, its line ends too, even where --eol names the other
      // one.
      EXPECT_EQ(script, ReadFile(Path(row.copy)));
    }
    // Without the removal, a row could pass on the copy an earlier one made. The error code form
    // reports a failure here instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(Path("out")), ignored);
  }
}

}  // namespace
