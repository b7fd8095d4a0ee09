// End-to-end tests of the two-argument form, the old converter's: quelt
// INPUT OUTPUT, run in a fresh temporary folder on small files; standard
// output, exit status and the files checked byte for byte.  The same cases
// run on Linux and on Windows; a case that cannot exist on a platform is
// skipped there, with the reason.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"

namespace fs = std::filesystem;

namespace {

// What {dir}/out.txt is afterwards.
enum Output { kNoOutput, kWritten, kTheInput };

struct Case {
  const char* name;
  std::string input;  // written to {dir}/in.txt
  std::vector<std::string> args;
  std::string out;  // standard output
  int status;
  Output outputFile;
  std::string output;  // when written: its bytes, as written on Linux
  void (*prepare)(const std::string& dir);
  Platforms platforms;
  const char* whyNotElsewhere;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class QueltCaseTest : public QueltTest,
                      public testing::WithParamInterface<Case> {};

// Writes `input` to {dir}/in.txt, prepares the folder, and runs quelt on
// `args` with {dir} and {null} expanded.
Ran RunInFolder(const std::string& dir, const std::string& scratch,
                const std::string& input, const std::vector<std::string>& args,
                void (*prepare)(const std::string& dir)) {
  WriteFile(dir + "/in.txt", input);
  if (prepare)
    prepare(dir);
  std::vector<std::string> expanded;
  for (const std::string& arg : args)
    expanded.push_back(Expand(arg, dir));
  return RunQuelt(expanded, scratch);
}

TEST_P(QueltCaseTest, Runs) {
  const Case& c = GetParam();
  if (!RunsHere(c.platforms))
    GTEST_SKIP() << c.whyNotElsewhere;
  Ran ran = RunInFolder(dir_, scratch_, c.input, c.args, c.prepare);
  EXPECT_EQ(Native(Expand(c.out, dir_)), ran.out);
  EXPECT_EQ(c.status, ran.status);
  EXPECT_EQ(c.outputFile != kNoOutput, Exists(Path("out.txt")));
  if (c.outputFile == kWritten) {
    EXPECT_EQ(Native(c.output), ReadFile(Path("out.txt")));
  } else if (c.outputFile == kTheInput) {
    EXPECT_EQ(c.input, ReadFile(Path("out.txt")));
  }
  EXPECT_EQ(c.input, ReadFile(Path("in.txt"))) << "the input changed";
  if (c.status == 0) {
    EXPECT_EQ("", ran.err) << "a success leaves standard error empty";
  }
}

const std::string kConverted =
    "File {dir}/in.txt successfully converted and stored in {dir}/out.txt\n";

void MakeSymlink(const std::string& dir) {
  fs::create_symlink("in.txt", dir + "/out.txt");
}
void MakeHardLink(const std::string& dir) {
  fs::create_hard_link(dir + "/in.txt", dir + "/out.txt");
}
void MakeOldOutput(const std::string& dir) {
  WriteFile(dir + "/out.txt", std::string(5000, 'o'));
}
void MakeInputDirectory(const std::string& dir) {
  fs::create_directory(dir + "/folder");
}


const Case kCases[] = {
    {"NoArguments", "", {}, kUsage, 1, kNoOutput, "", nullptr, kBoth, ""},
    {"OneArgument", "", {"{dir}/in.txt"}, kUsage, 1, kNoOutput, "", nullptr, kBoth,
     ""},
    {"ThreeArguments", "", {"{dir}/in.txt", "{dir}/out.txt", "x"}, kUsage, 1,
     kNoOutput, "", nullptr, kBoth, ""},
    // Asked for: on standard output, status 0, wherever it stands.
    {"Version", "", {"--version"}, std::string("quelt ") + QUELT_VERSION + "\n",
     0, kNoOutput, "", nullptr, kBoth, ""},
    {"VersionWithPaths", "", {"{dir}/in.txt", "--version", "{dir}/out.txt"},
     std::string("quelt ") + QUELT_VERSION + "\n", 0, kNoOutput, "", nullptr,
     kBoth, ""},
    {"EmptyInput", "", {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader, nullptr, kBoth, ""},
    {"Script", "# c\n  \n1 GET /a\n\n1 GET /b",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "# c\n  \n" + Block("1", "/a") + "\n\n" + Block("1", "/b"),
     nullptr, kBoth, ""},
    {"CrLfScript", "# c\r\n\r\n1 GET /a\r\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "# c\n\n\n" + Block("1", "/a"), nullptr, kBoth, ""},
    {"CtrlZEndsTheInput", "1 GET /a\n\x1A" "1 GET /b\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + Block("1", "/a"), nullptr, kWindowsOnly,
     "only a Windows text stream ends at a Ctrl-Z"},
    {"CtrlZIsACharacter", "1 GET /a\n\x1A" "1 GET /b\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 2 of {dir}/in.txt"), 1, kWritten,
     kHeader + Block("1", "/a"), nullptr, kPosixOnly,
     "a Windows text stream ends at a Ctrl-Z"},
    {"MalformedThirdLine", "# c\n1 GET /a\nnot a request\n1 GET /b\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 3 of {dir}/in.txt"), 1, kWritten,
     kHeader + "# c\n" + Block("1", "/a"), nullptr, kBoth, ""},
    {"ClassOutOfRange", "2147483648 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 1 of {dir}/in.txt"), 1, kWritten, kHeader,
     nullptr, kBoth, ""},
    {"NulInAPiece", std::string("# c\n#\0 hidden\n", 14),
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 2 of {dir}/in.txt"), 1, kWritten,
     kHeader + "# c\n", nullptr, kBoth, ""},
    // A UTF-8 byte order mark at the start is not part of line 1.
    {"ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF# c\n1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "# c\n" + Block("1", "/a"), nullptr, kBoth, ""},
    {"ByteOrderMarkBeforeARequestLine", "\xEF\xBB\xBF" "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + Block("1", "/a"), nullptr, kBoth, ""},
    {"ByteOrderMarkBeforeABlankLine", "\xEF\xBB\xBF\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "\n\n", nullptr, kBoth, ""},
    {"ByteOrderMarkInsideALine", "# \xEF\xBB\xBF\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + "# \xEF\xBB\xBF\n", nullptr, kBoth, ""},
    {"ExistingOutputIsReplaced", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"}, kConverted, 0, kWritten,
     kHeader + Block("1", "/a"), MakeOldOutput, kBoth, ""},
    {"MissingInput", "", {"{dir}/none.txt", "{dir}/out.txt"},
     Failure("Unable to open input file {dir}/none.txt"), 1, kNoOutput, "",
     nullptr, kBoth, ""},
    {"OutputCannotBeOpened", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/no/out.txt"},
     Failure("Unable to open output file {dir}/no/out.txt"), 1, kNoOutput, "",
     nullptr, kBoth, ""},
    // -q: a success says nothing; a failure as ever.
    {"QuietSuccess", "1 GET /a\n", {"-q", "{dir}/in.txt", "{dir}/out.txt"}, "", 0,
     kWritten, kHeader + Block("1", "/a"), nullptr, kBoth, ""},
    {"QuietFailure", "x\n", {"--quiet", "{dir}/in.txt", "{dir}/out.txt"},
     Failure("Error parsing line 1 of {dir}/in.txt"), 1, kWritten, kHeader,
     nullptr, kBoth, ""},
    // Found before the output is opened, on every platform: nothing is
    // made or emptied for an input that can never be read.
    {"InputIsAFolder", "", {"{dir}/folder", "{dir}/out.txt"},
     Failure("Unable to read input file {dir}/folder"), 1, kNoOutput, "",
     MakeInputDirectory, kBoth, ""},
    {"OutputIsInputByPath", "1 GET /a\n", {"{dir}/in.txt", "{dir}/in.txt"},
     Failure(std::string("Unable to open output file {dir}/in.txt") + kSame),
     1, kNoOutput, "", nullptr, kBoth, ""},
    {"OutputIsInputByAnotherSpelling", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/../work/./in.txt"},
     Failure(std::string("Unable to open output file {dir}/../work/./in.txt") +
             kSame),
     1, kNoOutput, "", nullptr, kBoth, ""},
    {"OutputIsInputInOtherLetterCase", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/IN.TXT"},
     Failure(std::string("Unable to open output file {dir}/IN.TXT") + kSame),
     1, kNoOutput, "", nullptr, kWindowsOnly,
     "names in other letter case are other files on Linux"},
    {"OutputIsInputByLongPathPrefix", "1 GET /a\n",
     {"{dir}/in.txt", "\\\\?\\{wdir}\\in.txt"},
     Failure(std::string("Unable to open output file \\\\?\\{wdir}\\in.txt") +
             kSame),
     1, kNoOutput, "", nullptr, kWindowsOnly,
     "the \\\\?\\ prefix is Windows's"},
    {"OutputIsInputBySymlink", "1 GET /a\n", {"{dir}/in.txt", "{dir}/out.txt"},
     Failure(std::string("Unable to open output file {dir}/out.txt") + kSame),
     1, kTheInput, "", MakeSymlink, kPosixOnly,
     "creating a symbolic link takes a privilege on Windows"},
    {"OutputIsInputByHardLink", "1 GET /a\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     Failure(std::string("Unable to open output file {dir}/out.txt") + kSame),
     1, kTheInput, "", MakeHardLink, kBoth, ""},
    {"NullDeviceOutput", "1 GET /a\n", {"{dir}/in.txt", "{null}"},
     "File {dir}/in.txt successfully converted and stored in {null}\n", 0,
     kNoOutput, "", nullptr, kBoth, ""},
    {"FullDisk", "1 GET /a\n", {"{dir}/in.txt", "/dev/full"},
     Failure("Unable to write output file /dev/full"), 1, kNoOutput, "", nullptr,
     kPosixOnly, "Windows has no device that is always full"},
};
INSTANTIATE_TEST_SUITE_P(Cases, QueltCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// What quelt says on standard error, beside the messages above: all of it,
// the system's words for a reason apart.
struct ErrCase {
  const char* name;
  std::string input;  // written to {dir}/in.txt
  std::vector<std::string> args;
  std::string err;
  void (*prepare)(const std::string& dir);
  Platforms platforms;
  const char* whyNotElsewhere;
};

void PrintTo(const ErrCase& c, std::ostream* os) {
  *os << c.name;
}

class QueltErrTest : public QueltTest, public testing::WithParamInterface<ErrCase> {};

TEST_P(QueltErrTest, SaysWhy) {
  const ErrCase& c = GetParam();
  if (!RunsHere(c.platforms))
    GTEST_SKIP() << c.whyNotElsewhere;
  Ran ran = RunInFolder(dir_, scratch_, c.input, c.args, c.prepare);
  EXPECT_EQ(1, ran.status);
  EXPECT_TRUE(SaysExactly(Native(Expand(c.err, dir_)), ran.err));
}

// The first twenty of 25 lines of kMalformed, then the count of the others.
std::string TwentyShownOfTwentyFive() {
  std::string said;
  for (int line = 1; line <= 20; ++line)
    said += "{dir}/in.txt:" + std::to_string(line) +
            ":1: error: \"x\" is not a class number\nx\n^\n";
  return said + "quelt: 5 more malformed lines not shown\n"
                "quelt: 25 malformed lines in {dir}/in.txt\n";
}

const ErrCase kErrCases[] = {
    // Malformed lines: each one where an editor has it, then a summary.
    {"EveryMalformedLine", "# c\n5 POST /a\n1 GET /b\nx GET\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     std::string("{dir}/in.txt:2:3: error: unknown request kind \"POST\" ") +
         kUnknownKind + "\n5 POST /a\n  ^~~~\n"
         "{dir}/in.txt:4:1: error: \"x\" is not a class number\nx GET\n^\n"
         "quelt: 2 malformed lines in {dir}/in.txt\n", nullptr, kBoth, ""},
    {"CrLfLines", "1 GET /a\r\n\r\n  5\r\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     "{dir}/in.txt:3:4: error: no request kind after the class number\n"
     "  5\n   ^\nquelt: 1 malformed line in {dir}/in.txt\n", nullptr, kBoth, ""},
    // Pieces 1 and 2 are one line of the editor's.
    {"AfterALongLine", std::string(1100, '#') + "\n2147483648 GET\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     "{dir}/in.txt:1:1024: warning: the line is 1100 characters long, read in 2 "
     "pieces of at most 1023 characters (its LF included), each converted as a "
     "line of its own: piece 2 (column 1024) became a comment; break the line\n"
     "..." + std::string(72, '#') + "...\n   ^\n"
     "{dir}/in.txt:2:1: error: class number \"2147483648\" is outside "
     "-2147483648 to 2147483647\n2147483648 GET\n^~~~~~~~~~\n"
     "quelt: 1 malformed line in {dir}/in.txt\n", nullptr, kBoth, ""},
    {"SecondPieceOfALongLine", std::string(1023, ' ') + "x GET\n",
     {"{dir}/in.txt", "{dir}/out.txt"},
     "{dir}/in.txt:1:1024: error: \"x\" is not a class number; the line is 1028 "
     "characters long, read in 2 pieces of at most 1023 characters (its LF "
     "included), each converted as a line of its own: this is piece 2, and the "
     "line numbers of standard output count pieces: it is line 2 there; break "
     "the line\n...x GET\n   ^\n"
     "quelt: 1 malformed line in {dir}/in.txt\n", nullptr, kBoth, ""},
    {"MoreThanTwentyAreCounted", Repeat("x\n", 25),
     {"{dir}/in.txt", "{dir}/out.txt"},
     TwentyShownOfTwentyFive(), nullptr, kBoth, ""},

    // The system's reasons.
    {"MissingInput", "", {"{dir}/none.txt", "{dir}/out.txt"},
     "quelt: {dir}/none.txt: " + SystemsWords("No such file or directory") + "\n",
     nullptr, kBoth, ""},
    {"OutputFolderMissing", "", {"{dir}/in.txt", "{dir}/no/out.txt"},
     "quelt: {dir}/no/out.txt: " + SystemsWords("No such file or directory") +
         "\n",
     nullptr, kBoth, ""},
    {"InputIsADirectory", "", {"{dir}/folder", "{dir}/out.txt"},
     "quelt: {dir}/folder: Is a directory\n"
     "quelt: note: {dir}/folder is a folder; to convert a folder: quelt -o DIR "
     "{dir}/folder\n", MakeInputDirectory, kBoth, ""},
    {"OutputIsADirectory", "", {"{dir}/in.txt", "{dir}/folder"},
     "quelt: {dir}/folder: " + SystemsWords("Is a directory") + "\n",
     MakeInputDirectory,
     kBoth, ""},
    {"FullDisk", "1 GET /a\n", {"{dir}/in.txt", "/dev/full"},
     "quelt: /dev/full: No space left on device\n", nullptr,
     kPosixOnly, "Windows has no device that is always full"},
    {"OutputIsInput", "", {"{dir}/in.txt", "{dir}/in.txt"},
     "quelt: {dir}/in.txt: is the input file {dir}/in.txt\n", nullptr,
     kBoth, ""},
    {"OutputIsInputByHardLink", "", {"{dir}/in.txt", "{dir}/out.txt"},
     "quelt: {dir}/out.txt: is the input file {dir}/in.txt (by another name "
     "or link)\n", MakeHardLink, kBoth, ""},

    // Usage.
    {"NoArguments", "", {},
     "quelt: expected 2 arguments (input file, output file), got 0\n",
     nullptr, kBoth, ""},
    {"ThreeArguments", "", {"a", "b", "c"},
     "quelt: expected 2 arguments (input file, output file), got 3\n",
     nullptr, kBoth, ""},
};
INSTANTIATE_TEST_SUITE_P(Said, QueltErrTest, testing::ValuesIn(kErrCases),
                         [](const testing::TestParamInfo<ErrCase>& info) {
                           return std::string(info.param.name);
                         });


// --help and -h print the usage text and the forms for many scripts,
// wherever they stand, and touch no file, not even a --sarif log.
TEST_F(QueltTest, HelpWhereverItStands) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"},
        {Path("in.txt"), "--help", Path("out.txt")}, {"--help", Path("out.txt")},
        {"-j0", "--help"}, {"--bogus", "--help", Path("out.txt")},
        {"--sarif", Path("out.txt"), "--help"},
        {"-o", Path("out.txt"), "--sarif", Path("out.txt"), "--help", "in"}}) {
    Ran ran = RunQuelt(args, scratch_);
    EXPECT_EQ(0, ran.status);
    EXPECT_EQ(0u, ran.out.find(Native(kUsage))) << ran.out;
    EXPECT_NE(std::string::npos, ran.out.find("--out-dir")) << ran.out;
    EXPECT_EQ("", ran.err);
    EXPECT_FALSE(Exists(Path("out.txt")));
  }
}

// A file named like an option: any name that is not one of quelt's options
// is a file name in the two-argument form; one that is, after "--".
TEST_F(QueltTest, ConvertsAFileNamedLikeAnOption) {
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  WriteFile("--help", "1 GET /a\n");
  WriteFile("-x", "1 GET /a\n");
  Ran afterDashes = RunQuelt({"--", "--help", "out.txt"}, scratch_);
  Ran dashed = RunQuelt({"-x", "x.txt"}, scratch_);
  fs::current_path(previous);
  EXPECT_EQ(Native("File --help successfully converted and stored in out.txt\n"),
            afterDashes.out);
  EXPECT_EQ(0, afterDashes.status);
  EXPECT_EQ(Native(kHeader + Block("1", "/a")), ReadFile(Path("out.txt")));
  EXPECT_EQ(Native("File -x successfully converted and stored in x.txt\n"),
            dashed.out);
  EXPECT_EQ(0, dashed.status);
}

// A misspelt option is a file name in the two-argument form; when there is
// no such file, a note names the option.
TEST_F(QueltTest, NotesTheOptionAMissingInputResembles) {
  struct Row {
    const char* word;
    const char* note;
  };
  const Row rows[] = {
      {"--chekc", "quelt: note: --chekc is not an option; did you mean --check?\n"},
      {"--dry-run", "quelt: note: --dry-run is not an option; see quelt --help\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    Ran ran = RunQuelt({row.word, Path("x.txt")}, scratch_);
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ(Native(Failure(std::string("Unable to open input file ") + row.word)),
              ran.out);
    EXPECT_EQ(Native("quelt: " + std::string(row.word) +
                     ": No such file or directory\n" + row.note),
              ran.err);
  }
}

// Through an overlay mount one file has two paths on two devices: the
// merged path and the lower one, with one inode number, or with xino=on
// and the upper layer on another file system, with two.
TEST_F(QueltTest, OutputIsInputThroughAnOverlay) {
#ifdef _WIN32
  GTEST_SKIP() << "overlay mounts are Linux's";
#else
  struct Layout {
    const char* name;
    bool upperOnTmpfs;
    const char* options;
  };
  const Layout layouts[] = {{"default", false, ""}, {"xino", true, ",xino=on"}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string top = Path(layout.name);
    const std::string layers = top + "/layers";
    for (const std::string& folder : {top, top + "/lower", layers, top + "/merged"})
      fs::create_directory(folder);
    Mounts mounts;
    if (layout.upperOnTmpfs && !mounts.Mount("-t tmpfs tmpfs", layers))
      GTEST_SKIP() << kNoMount;
    fs::create_directory(layers + "/upper");
    fs::create_directory(layers + "/work");
    const std::string script = "1 GET /a\n";
    const std::string lower = top + "/lower/x.txt";
    WriteFile(lower, script);
    if (!mounts.Mount("-t overlay overlay -o lowerdir=" + top + "/lower,upperdir=" +
                          layers + "/upper,workdir=" + layers + "/work" +
                          layout.options,
                      top + "/merged"))
      GTEST_SKIP() << kNoMount;
    const std::string merged = top + "/merged/x.txt";
    struct Pair {
      std::string in;
      std::string out;
    };
    for (const Pair& pair : {Pair{merged, lower}, Pair{lower, merged}}) {
      SCOPED_TRACE(pair.in + " into " + pair.out);
      Ran ran = RunQuelt({pair.in, pair.out}, scratch_);
      EXPECT_EQ(1, ran.status);
      EXPECT_EQ(Failure("Unable to open output file " + pair.out + kSame),
                ran.out);
      EXPECT_NE(std::string::npos, ran.err.find("the input file " + pair.in))
          << ran.err;
      EXPECT_EQ(script, ReadFile(lower)) << "the input was written over";
    }
    // A copy inside the overlay is another file, with all the same.
    ASSERT_EQ(0, system(("cp -p " + Quote(merged) + " " +
                         Quote(top + "/merged/copy.txt")).c_str()));
    Ran copy = RunQuelt({merged, top + "/merged/copy.txt"}, scratch_);
    EXPECT_EQ(0, copy.status) << copy.out << copy.err;
    EXPECT_EQ(script, ReadFile(lower));
  }
#endif
}

// Two files on two devices that share size, modification time, bytes and
// even the inode number, as an unchanged file and its snapshot do, are two
// files where no overlay is.
TEST_F(QueltTest, TwinOnAnotherDeviceIsConverted) {
#ifdef _WIN32
  GTEST_SKIP() << "tmpfs mounts are Linux's";
#else
  Mounts mounts;
  for (const char* folder : {"one", "two"}) {
    fs::create_directory(Path(folder));
    if (!mounts.Mount("-t tmpfs tmpfs", Path(folder)))
      GTEST_SKIP() << kNoMount;
    WriteFile(Path(folder) + "/x.txt", "1 GET /a\n");
    ASSERT_EQ(0, system(("touch -d '2026-01-02 03:04:05.123456789' " +
                         Quote(Path(folder) + "/x.txt")).c_str()));
  }
  Ran ran = RunQuelt({Path("one/x.txt"), Path("two/x.txt")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.out << ran.err;
  EXPECT_EQ(kHeader + Block("1", "/a"), ReadFile(Path("two/x.txt")));
#endif
}

TEST_F(QueltTest, ConvertsTheBundledExample) {
  Ran ran = RunQuelt({g_examples + "/old_style.txt", Path("out.txt")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.out;
  EXPECT_EQ(Native(ReadFile(g_examples + "/new_style.txt")),
            ReadFile(Path("out.txt")));
}


}  // namespace
