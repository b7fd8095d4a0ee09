// End-to-end tests of suites: many scripts and folders in one run, into an
// output folder (-o DIR), in place, checked (--check, --check -o DIR), and
// the command lines that cannot run.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"
#include "testing/quelt_texts.h"
#include "testing/suite_case.h"

namespace fs = std::filesystem;

// Each case makes its files in a fresh folder, runs there, and checks
// standard output, the status, all of standard error and every file it
// names afterwards.
TEST_P(SuiteTest, ConvertsEachScriptWhole) {
  // The reference points at the parameter that the test framework keeps for as long as the test
  // runs, so the case is read in place. It is taken first because the platform check, the files,
  // the arguments and the expected results below all come from it.
  const SuiteCase& c = GetParam();
  // The skip comes before a file is made or a program started. A case may bring its own reason,
  // and must where neither default fits: LogIsADestinationInLetterCase is left out for want of
  // names without letter case, not for wildcards, and the FIFO cases name FIFOs instead of
  // symbolic links. With no reason given, the words depend on the platform that skips: symbolic
  // links on Windows, wildcards elsewhere.
  if (!RunsHere(c.platforms))
    GTEST_SKIP() << (c.whyNotElsewhere != nullptr ? c.whyNotElsewhere
                     : kWindows ? "symbolic links take a privilege on Windows"
                                : "a POSIX shell expands wildcards itself");
  // The files must be in place before the snapshot below, which reads them back from the disk.
  // What is compared after the run is therefore the bytes that quelt found there, not the literals
  // in the table.
  MakeFiles(dir_, c.files);
  // Contents by the path the case gives them, taken before quelt runs. Left::kUnchanged is judged
  // against this map, so a case need not repeat a file's text to say that it was left as it was.
  std::map<std::string, std::string> before;
  for (const Made& made : c.files) {
    // Symbolic links and FIFOs are passed over. Opening a FIFO to read it would wait for a writer
    // that does not come, and a link may name nothing, as the one to ../nowhere.txt does. What a
    // link points to is recorded under its own path when the case makes it as a file.
    if (made.kind == Made::kFile || made.kind == Made::kHardLink ||
        made.kind == Made::kLargeScript)
      before[made.path] = ReadFile(Path(made.path));
  }
  // The cases use relative names such as in/a.txt, and quelt repeats names in its messages as they
  // were typed. Running with the case's folder as the current one lets the table hold whole
  // messages without a temporary path in them.
  const fs::path previous = fs::current_path();
  fs::current_path(FsPath(dir_));
  std::vector<std::string> args;
  for (const std::string& arg : c.args)
    args.push_back(kWindows ? Replace(arg, "/", "\\") : arg);
  // The third argument is text put before the command, such as the timeout used further down, and
  // is empty here. The last names a file that becomes standard input, piped.txt for instance. That
  // name is relative to the case's folder, so the run has to happen before the current folder is
  // restored.
  Ran ran = RunQuelt(args, scratch_, "", c.input);
  // The current folder belongs to the whole test process. It is put back straight after the run,
  // before a check can fail, so that neither the checks below nor the next test works from a
  // folder that belongs to this case.
  fs::current_path(previous);
  // The table writes paths with "/". Standard output gets the plain replacement, with no marker
  // for a slash that should stay: one meant literally in an expected output would be turned round
  // on Windows too.
  std::string out = c.out;
  if (kWindows)
    out = Replace(out, "/", "\\");
  EXPECT_EQ(Native(out), ran.out);
  // The status is checked after standard output and without ending the test, so one failing run
  // shows its output, its status and its messages together. Standard error is added here because
  // it usually says why the status is another.
  EXPECT_EQ(c.status, ran.status) << ran.err;
  // kSlash marks a "/" that is the same on both platforms, as in "patterns with a / are matched".
  // On Windows the first replacement turns the slashes inside the marker as well, so the marker is
  // looked for in its turned form and then becomes "/". Thus scripts/broken ends as scripts\broken
  // while the marked slash stays. Elsewhere the marker alone has to be replaced.
  const std::string err =
      kWindows ? Replace(Replace(c.err, "/", "\\"), Replace(kSlash, "/", "\\"), "/")
               : Replace(c.err, kSlash, "/");
  EXPECT_TRUE(SaysExactly(Native(err), ran.err));
  // Files are looked at just where a case lists them. A file that should not have been touched, or
  // should not exist, goes unnoticed unless it is named in the list. An empty list leaves the
  // search for temporary files as the one check on the disk.
  for (const Left& left : c.after) {
    // The checks in the switch are shared by many paths and cases. The trace adds the path to each
    // failure message, without which a wrong text could not be told from that of another file in
    // the list.
    SCOPED_TRACE(left.path);
    // There is no default branch, so a new kind of Left without a case here would check nothing
    // and let its test pass. Add the branch together with the enumerator.
    switch (left.what) {
      case Left::kGoodConverted:
        EXPECT_EQ(kGoodOutput, ReadFile(Path(left.path)));
        break;
      case Left::kAbsent:
        EXPECT_FALSE(Exists(Path(left.path)));
        break;
      case Left::kUnchanged:
        // The path has to be one that the case made as a file, a hard link or a large script,
        // spelled the same way. For another path the lookup adds an empty string, and the
        // comparison would then be with empty text instead of with what stood there before.
        EXPECT_EQ(before[left.path], ReadFile(Path(left.path)));
        break;
      case Left::kLargeScriptConverted:
        // The two texts are compared inside EXPECT_TRUE, so that a mismatch prints the short words
        // below instead of both large texts. LargeScriptConverted is passed through Native, as the
        // expected output of the run is.
        EXPECT_TRUE(Native(LargeScriptConverted()) == ReadFile(Path(left.path)))
            << "not the whole conversion";
        break;
    }
  }
  // No temporary file is left anywhere.
  for (const fs::path& path : PathsBelow(dir_))
    EXPECT_NE(0u, path.filename().u8string().find(".quelt-")) << path;
}

namespace {

// A name against which a pattern of many stars backtracks the longest.
const char kLongName[] =
    "in/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt";

// What quelt says of a script whose one line is kMalformed.
std::string XIsNotAClassNumber(const std::string& script) {
  return script + ":1:1: error: \"x\" is not a class number\nx\n^\n"
         "quelt: 1 malformed line in " + script + "\n";
}

// The fields in order: the test's name, the files made first, the arguments, the exit status, the
// whole of standard output, the whole of standard error, the files looked at afterwards and the
// platforms. Two more may follow: the reason for a skip and the file used as standard input, with
// nullptr as the reason when the default will do. Output and messages are compared in full and in
// order, so a change of one word in quelt's messages has to be made in each case that shows it.
const SuiteCase kSuiteCases[] = {
    // Mapping: a folder's scripts below the output folder, a file by name.
    {"FolderIntoOutDir",
     {{"in/a.txt", kGood},
      {"in/sub/b.txt", kGood},
      {"in/.hidden/c.txt", kGood},
      {"in/.d.txt", kGood},
      {"in/notes.md", "no script"}},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/sub/b.txt successfully converted and stored in out/sub/b.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {Converted("out/a.txt"), Converted("out/sub/b.txt"), Absent("out/.hidden"),
      Absent("out/.d.txt"), Absent("out/notes.md")},
     kBoth},
    {"FileNamedIsTakenWhateverItsName",
     {{"in/.notes", kGood}},
     {"-oout", "in/.notes"},
     0,
     "File in/.notes successfully converted and stored in out/.notes\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("out/.notes")},
     kBoth},
    {"IncludeAndExclude",
     {{"in/a.txt", kGood},
      {"in/b.scr", kGood},
      {"in/skip/c.txt", kGood},
      {"in/d.txt", kGood},
      {"in/sub/e.txt", kGood},
      {"in/sub/f.scr", kGood}},
     {"--out-dir=out", "--include", "*.scr", "--include=*.txt", "--exclude", "skip",
      "--exclude=d*", "--exclude", "sub/*.txt", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/b.scr successfully converted and stored in out/b.scr\n"
     "File in/sub/f.scr successfully converted and stored in out/sub/f.scr\n",
     "quelt: 3 scripts: 3 converted\n",
     {Absent("out/skip"), Absent("out/d.txt"), Absent("out/sub/e.txt")},
     kBoth},
    // Names without letter case on every platform, so that a suite has the
    // same scripts, and the same count, wherever it is converted.
    {"TxtInAnyLetterCase",
     {{"in/LEGACY.TXT", kGood}, {"in/a.txt", kGood}, {"in/sub/b.Txt", kGood}},
     {"--in-place", "in"},
     0,
     "File in/LEGACY.TXT successfully converted and stored in in/LEGACY.TXT\n"
     "File in/a.txt successfully converted and stored in in/a.txt\n"
     "File in/sub/b.Txt successfully converted and stored in in/sub/b.Txt\n",
     "quelt: 3 scripts: 3 converted\n",
     {Converted("in/LEGACY.TXT"), Converted("in/a.txt"), Converted("in/sub/b.Txt")},
     kBoth},
    {"PatternsWithoutLetterCase",
     {{"in/a.log", kGood},
      {"in/B.LOG", kGood},
      {"in/c.txt", kGood},
      {"in/skip/d.log", kGood}},
     {"-o", "out", "--include", "*.LOG", "--exclude", "SKIP", "in"},
     0,
     "File in/B.LOG successfully converted and stored in out/B.LOG\n"
     "File in/a.log successfully converted and stored in out/a.log\n",
     "quelt: 2 scripts: 2 converted\n",
     {Converted("out/a.log"), Converted("out/B.LOG"), Absent("out/c.txt"),
      Absent("out/skip")},
     kBoth},
    {"LinksToFilesTakenToFoldersNot",
     {{"other/o.txt", kGood},
      {"in/a.txt", kGood},
      Symlink("in/l.txt", "../other/o.txt"),
      Symlink("in/ld", "../other")},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/l.txt successfully converted and stored in out/l.txt\n",
     "quelt: 2 scripts: 2 converted\n",
     {Converted("out/l.txt"), Absent("out/ld")},
     kPosixOnly},
    {"OneFileReachedTwice",
     {{"in/a.txt", kGood}, Symlink("in/b.txt", "a.txt")},
     {"-o", "out", "in", "in/a.txt", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Absent("out/b.txt")},
     kPosixOnly},
    {"OutDirInsideTheInputFolder",
     {{"in/a.txt", kGood}, {"in/new/old.txt", kGood}},
     {"-o", "in/new", "in"},
     0,
     "File in/a.txt successfully converted and stored in in/new/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("in/new/a.txt"), Absent("in/new/new")},
     kBoth},
    {"DestinationIsAnInput",
     {{"out/x.txt", kGood}, {"in/x.txt", kGood}},
     {"-o", "out", "out/x.txt"},
     1,
     "Unable to open output file out/x.txt\n",
     "quelt: out/x.txt: is one of the scripts of this run\n"
     "quelt: 1 script: 1 failed\n",
     {Unchanged("out/x.txt")},
     kBoth},

    // Names beyond ASCII, walked in the order of their UTF-8 bytes.
    {"UnicodeNamesInAFolder",
     {{"in/\xE6\xB8\xAC\xE8\xA9\xA6.txt", kGood},
      {"in/\xD0\x9F\xD1\x80\xD0\xBE.txt", kGood},
      {"in/z.txt", kGood}},
     {"-o", "out", "in"},
     0,
     "File in/z.txt successfully converted and stored in out/z.txt\n"
     "File in/\xD0\x9F\xD1\x80\xD0\xBE.txt successfully converted and stored in "
     "out/\xD0\x9F\xD1\x80\xD0\xBE.txt\n"
     "File in/\xE6\xB8\xAC\xE8\xA9\xA6.txt successfully converted and stored in "
     "out/\xE6\xB8\xAC\xE8\xA9\xA6.txt\n",
     "quelt: 3 scripts: 3 converted\n",
     {Converted("out/\xE6\xB8\xAC\xE8\xA9\xA6.txt")},
     kBoth},
    // Keeps going, or stops first; a failed script leaves its destination
    // as it was; messages in input order whatever the sizes.
    {"KeepsGoing",
     {LargeScriptAt("in/a.txt"),
      {"in/b.txt", kMalformed},
      {"in/c.txt", kGood},
      {"out/b.txt", kOldOutput}},
     {"-j", "3", "-o", "out", "in"},
     1,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "Error parsing line 1 of in/b.txt\n"
     "File in/c.txt successfully converted and stored in out/c.txt\n",
     XIsNotAClassNumber("in/b.txt") + "quelt: 3 scripts: 2 converted, 1 failed\n",
     {LargeConverted("out/a.txt"), Unchanged("out/b.txt"), Converted("out/c.txt")},
     kBoth},
    {"FailFast",
     {{"in/a.txt", kGood},
      {"in/b.txt", kMalformed},
      {"in/c.txt", kGood},
      {"in/d.txt", kGood}},
     {"--fail-fast", "-j3", "-o", "out", "in"},
     1,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "Error parsing line 1 of in/b.txt\n",
     XIsNotAClassNumber("in/b.txt") +
         "quelt: 4 scripts: 1 converted, 1 failed, 2 not done\n",
     {Converted("out/a.txt"), Absent("out/b.txt"), Absent("out/c.txt"),
      Absent("out/d.txt")},
     kBoth},
    {"ExistingDestinationReplaced",
     {{"in/a.txt", kGood}, {"out/a.txt", kOldOutput}},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("out/a.txt")},
     kBoth},
    // Whether an output folder is current, writing nothing.
    {"CheckOutDirCurrent",
     {{"in/a.txt", kGood}, {"out/a.txt", kGoodOutput}},
     {"--check", "-o", "out", "in"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {Unchanged("out/a.txt")},
     kBoth},
    {"CheckOutDirStaleAndMissing",
     {{"in/a.txt", kGood}, {"in/b.txt", kGood}, {"out/a.txt", kOldOutput}},
     {"--check", "-o", "out", "in"},
     1,
     "Output file out/a.txt is not up to date with in/a.txt\n"
     "Output file out/b.txt is missing for in/b.txt\n",
     "quelt: 2 scripts checked: 1 not current, 1 missing\n"
     "quelt: note: quelt -o out in makes out current\n",
     {Unchanged("out/a.txt"), Absent("out/b.txt")},
     kBoth},
    {"CheckOutDirLonger",
     {{"in/a.txt", kGood}, {"out/a.txt", kGoodOutputAndMore}},
     {"--check", "-o", "out", "in"},
     1,
     "Output file out/a.txt is not up to date with in/a.txt\n",
     "quelt: 1 script checked: 1 not current\n"
     "quelt: note: quelt -o out in makes out current\n",
     {Unchanged("out/a.txt")},
     kBoth},
    {"CheckOutDirMissingNewStyleScript",
     {{"in/a.txt", kGoodOutput}},
     {"--check", "-o", "out", "in"},
     1,
     "Output file out/a.txt is missing for in/a.txt\n",
     "quelt: 1 script checked: 1 missing\n"
     "quelt: note: quelt -o out in makes out current\n",
     {Absent("out")},
     kBoth},
    {"CheckOutDirMissingAndMalformed",
     {{"in/a.txt", "x\n"}},
     {"--check", "-o", "out", "in"},
     1,
     "Error parsing line 1 of in/a.txt\n",
     XIsNotAClassNumber("in/a.txt") + "quelt: 1 script checked: 1 failed\n",
     {Absent("out")},
     kBoth},
    {"CheckOutDirThatIsNotThere",
     {{"in/sub/a.txt", kGood}},
     {"-o", "out", "--check", "in"},
     1,
     "Output file out/sub/a.txt is missing for in/sub/a.txt\n",
     "quelt: 1 script checked: 1 missing\n"
     "quelt: note: quelt -o out in makes out current\n",
     {Absent("out")},
     kBoth},
    // A script in the new style already is what it should be.
    {"InPlaceOfANewStyleScript",
     {{"in/a.txt", kGoodOutput}},
     {"--in-place", "in"},
     0,
     "File in/a.txt successfully converted and stored in in/a.txt\n",
     "quelt: 1 script: 1 already in the new style\n",
     {Unchanged("in/a.txt")},
     kBoth},
    {"InPlaceOfCommentsConvertedAlready",
     {{"in/a.txt", kCommentsConverted}},
     {"--in-place", "in"},
     0,
     "File in/a.txt successfully converted and stored in in/a.txt\n",
     "quelt: 1 script: 1 already in the new style\n",
     {Unchanged("in/a.txt")},
     kBoth},
    {"InPlaceAfterAHalfDoneRun",
     {{"in/a.txt", kGoodOutput}, {"in/b.txt", kGood}},
     {"--in-place", "in"},
     0,
     "File in/a.txt successfully converted and stored in in/a.txt\n"
     "File in/b.txt successfully converted and stored in in/b.txt\n",
     "quelt: 2 scripts: 1 converted, 1 already in the new style\n",
     {Unchanged("in/a.txt"), Converted("in/b.txt")},
     kBoth},
    // Every script in the new style: the folders look swapped.
    {"NewStyleScriptCopiedAsItIs",
     {{"in/a.txt", kGoodOutput}},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: note: every script is already in the new style; were -o and the "
     "folder swapped?\nquelt: 1 script: 1 already in the new style\n",
     {Unchanged("in/a.txt"), Converted("out/a.txt")},
     kBoth},
    {"NewStyleScriptsQuietly",
     {{"in/a.txt", kGoodOutput}},
     {"-q", "-o", "out", "in"},
     0,
     "",
     "quelt: 1 script: 1 already in the new style\n",
     {Unchanged("in/a.txt"), Converted("out/a.txt")},
     kBoth},
    {"NewStyleBesideOldStyle",
     {{"in/a.txt", kGoodOutput}, {"in/b.txt", kGood}},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/b.txt successfully converted and stored in out/b.txt\n",
     "quelt: 2 scripts: 1 converted, 1 already in the new style\n",
     {Unchanged("in/a.txt"), Converted("out/b.txt")},
     kBoth},
    {"NewStyleScriptIsFineToCheck",
     {{"in/a.txt", kGoodOutput}},
     {"--check", "in"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {},
     kBoth},
    {"NewStyleCopyIsCurrent",
     {{"in/a.txt", kGoodOutput}, {"out/a.txt", kGoodOutput}},
     {"--check", "-o", "out", "in"},
     0,
     "",
     "quelt: note: every script is already in the new style; were -o and the "
     "folder swapped?\nquelt: 1 script checked: 1 fine\n",
     {Unchanged("out/a.txt")},
     kBoth},
    {"NewStyleWithAnOldStyleLineAfter",
     {{"in/a.txt", kGoodOutputThenOldStyle}},
     {"--in-place", "in"},
     1,
     "Error parsing line 7 of in/a.txt\n",
     "in/a.txt:7:1: error: \"NEW\" is not a class number\n"
     "NEW TRANSACTION\n"
     "^~~\n"
     "quelt: note: in/a.txt looks like a new-style script already (converted twice?)\n"
     "quelt: 1 script: 1 failed\n",
     {Unchanged("in/a.txt")},
     kBoth},
    // -q: standard output names only what failed.
    {"QuietSuite",
     {{"in/a.txt", kGood}, {"in/b.txt", "x\n"}},
     {"-q", "-o", "out", "in"},
     1,
     "Error parsing line 1 of in/b.txt\n",
     XIsNotAClassNumber("in/b.txt") + "quelt: 2 scripts: 1 converted, 1 failed\n",
     {Converted("out/a.txt"), Absent("out/b.txt")},
     kBoth},
    {"QuietConvertedTwiceHasNoNote",
     {{"in/a.txt", kGoodOutputThenOldStyle}},
     {"-q", "--check", "in"},
     1,
     "Error parsing line 7 of in/a.txt\n",
     "in/a.txt:7:1: error: \"NEW\" is not a class number\n"
     "NEW TRANSACTION\n"
     "^~~\n"
     "quelt: 1 script checked: 1 failed\n",
     {},
     kBoth},
    {"QuietCheckOutDirNamesWhatIsNotCurrent",
     {{"in/a.txt", kGood}, {"in/b.txt", kGood}, {"out/a.txt", kGoodOutput}},
     {"--check", "-q", "-o", "out", "in"},
     1,
     "Output file out/b.txt is missing for in/b.txt\n",
     "quelt: 2 scripts checked: 1 fine, 1 missing\n",
     {},
     kBoth},
    {"OneFailingScriptChecked",
     {{"in/a.txt", "x\n"}},
     {"--check", "in/a.txt"},
     1,
     "Error parsing line 1 of in/a.txt\n",
     XIsNotAClassNumber("in/a.txt") + "quelt: 1 script checked: 1 failed\n",
     {},
     kBoth},
    {"FolderMadeForFailuresOnlyIsRemoved",
     {{"in/a.txt", kGood}, {"in/sub/deeper/b.txt", "x\n"}},
     {"-o", "out", "in"},
     1,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "Error parsing line 1 of in/sub/deeper/b.txt\n",
     XIsNotAClassNumber("in/sub/deeper/b.txt") +
         "quelt: 2 scripts: 1 converted, 1 failed\n",
     {Converted("out/a.txt"), Absent("out/sub")},
     kBoth},
    {"FolderMadeAboveAConversionStays",
     {{"in/other/x.txt", "x\n"},
      {"in/sub/b.txt", "x\n"},
      {"in/sub/deeper/c.txt", kGood}},
     {"-q", "-o", "out", "in"},
     1,
     "Error parsing line 1 of in/other/x.txt\n"
     "Error parsing line 1 of in/sub/b.txt\n",
     XIsNotAClassNumber("in/other/x.txt") + XIsNotAClassNumber("in/sub/b.txt") +
         "quelt: 3 scripts: 1 converted, 2 failed\n",
     {Converted("out/sub/deeper/c.txt"), Absent("out/sub/b.txt"), Absent("out/other")},
     kBoth},
    // Only what quelt wrote is written over.
    {"DestinationNotWrittenByQuelt",
     {{"in/a.txt", kGood}, {"out/a.txt", "mine\n"}},
     {"-o", "out", "in"},
     1,
     "Unable to open output file out/a.txt\n",
     "quelt: out/a.txt: not written by quelt; not replaced\n"
     "quelt: 1 script: 1 failed\n",
     {Unchanged("out/a.txt")},
     kBoth},
    {"EmptyDestinationReplaced",
     {{"in/a.txt", kGood}, {"out/a.txt", ""}},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("out/a.txt")},
     kBoth},
    {"DestinationCutInsideTheHeaderReplaced",
     {{"in/a.txt", kGood}, {"out/a.txt", kCutHeader}},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("out/a.txt")},
     kBoth},
    {"FoldersSwapped",
     {{"scripts/a.txt", kGood}, {"new/a.txt", kOldOutput}},
     {"-o", "scripts", "new"},
     1,
     "Unable to open output file scripts/a.txt\n",
     "quelt: scripts/a.txt: not written by quelt; not replaced\n"
     "quelt: 1 script: 1 failed\n",
     {Unchanged("scripts/a.txt")},
     kBoth},
    {"LinkToQueltsOutputReplacedByAFile",
     {{"in/a.txt", kGood}, {"old.txt", kOldOutput}, Symlink("out/a.txt", "../old.txt")},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("out/a.txt"), Unchanged("old.txt")},
     kPosixOnly},
    {"LinkToAFileQueltDidNotWrite",
     {{"in/a.txt", kGood},
      {"victim.txt", "victim\n"},
      Symlink("out/a.txt", "../victim.txt")},
     {"-o", "out", "in"},
     1,
     "Unable to open output file out/a.txt\n",
     "quelt: out/a.txt: not written by quelt; not replaced\n"
     "quelt: 1 script: 1 failed\n",
     {Unchanged("victim.txt")},
     kPosixOnly},
    {"LinkToNothingReplaced",
     {{"in/a.txt", kGood}, Symlink("out/a.txt", "../nowhere.txt")},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("out/a.txt"), Absent("nowhere.txt")},
     kPosixOnly},
    {"SubfolderIsALink",
     {{"in/sub/a.txt", kGood},
      {"victim/a.txt", "victim\n"},
      Symlink("out/sub", "../victim")},
     {"-o", "out", "in"},
     1,
     "Unable to open output file out/sub/a.txt\n",
     "quelt: out/sub/a.txt: Too many levels of symbolic links\n"
     "quelt: 1 script: 1 failed\n",
     {Unchanged("victim/a.txt")},
     kPosixOnly},

    // In place.
    {"InPlace",
     {{"in/a.txt", kGood}, {"in/b.txt", kMalformed}},
     {"--in-place", "in"},
     1,
     "File in/a.txt successfully converted and stored in in/a.txt\n"
     "Error parsing line 1 of in/b.txt\n",
     XIsNotAClassNumber("in/b.txt") + "quelt: 2 scripts: 1 converted, 1 failed\n",
     {Converted("in/a.txt"), Unchanged("in/b.txt")},
     kBoth},
    {"InPlaceThroughALink",
     {{"t/t.txt", kGood}, Symlink("in/l.txt", "../t/t.txt")},
     {"--in-place", "in/l.txt"},
     0,
     "File in/l.txt successfully converted and stored in in/l.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("t/t.txt")},
     kPosixOnly},

    // Checked, not written.
    {"Check",
     {{"in/a.txt", kGood}, {"in/b.txt", kMalformed}},
     {"--check", "in"},
     1,
     "Error parsing line 1 of in/b.txt\n",
     XIsNotAClassNumber("in/b.txt") + "quelt: 2 scripts checked: 1 fine, 1 failed\n",
     {Unchanged("in/a.txt"), Unchanged("in/b.txt")},
     kBoth},
    {"CheckClean",
     {{"in/a.txt", kGood}},
     {"--check", "in/a.txt"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {Unchanged("in/a.txt")},
     kBoth},

    // Command lines that cannot run: status 2, nothing written.
    {"Collision",
     {{"d1/x.txt", kGood}, {"d2/x.txt", kGood}},
     {"-o", "out", "d1", "d2"},
     2,
     "",
     "quelt: d1/x.txt and d2/x.txt would both be written to out/x.txt; see "
     "quelt --help\n",
     {Absent("out")},
     kBoth},
    {"OutDirIsTheInputFolder",
     {{"in/a.txt", kGood}},
     {"-o", "in", "in"},
     2,
     "",
     "quelt: in: the output folder is an input folder; see quelt --help\n",
     {Unchanged("in/a.txt")},
     kBoth},
    {"MissingPath",
     {},
     {"--check", "none"},
     2,
     "",
     "quelt: none: " + SystemsWords("No such file or directory") +
         "; see quelt --help\n",
     {},
     kBoth},
    {"FolderWithoutScripts",
     {{"in/notes.md", "x"}},
     {"--check", "in"},
     2,
     "",
     "quelt: in: no script in the folder; see quelt --help\n",
     {},
     kBoth},
    // The --include patterns that left a folder empty are named, with the
    // files they were tried on (hidden names and those left out are not).
    {"IncludeLeftTheFolderEmpty",
     {{"in/a.txt", kGood},
      {"in/notes.md", "x"},
      {"in/sub/b.txt", kGood},
      {"in/.c.scr", kGood},
      {"in/old/d.txt", kGood}},
     {"--check", "--include", "*.scr", "--exclude", "old", "in"},
     2,
     "",
     "quelt: in: no script in the folder: --include *.scr took none of its 3 "
     "files; see quelt --help\n",
     {},
     kBoth},
    {"IncludesLeftTheSecondFolderEmpty",
     {{"d1/a.scr", kGood}, {"d2/b.txt", kGood}, {"d2/c.txt", kGood}},
     {"--check", "--include", "*.scr", "--include", "*.bak", "--include", "*.scr",
      "d1", "d2"},
     2,
     "",
     "quelt: d2: no script in the folder: --include *.scr and --include *.bak "
     "took none of its 2 files; see quelt --help\n",
     {},
     kBoth},
    {"IncludeNearAFolderName",
     {{"in/checkout/a.txt", kGood}},
     {"-o", "out", "--include", "chekout", "in"},
     2,
     "",
     "quelt: in: no script in the folder: --include chekout did not take its one "
     "file; did you mean checkout/?; see quelt --help\n",
     {Absent("out")},
     kBoth},
    // No file was left for --include to take: the old words.
    {"ExcludeLeftTheFolderEmpty",
     {{"in/a.txt", kGood}, {"in/sub/b.txt", kGood}},
     {"--check", "--include", "*.txt", "--exclude", "./", "in"},
     2,
     "",
     "quelt: in: no script in the folder; see quelt --help\n",
     {},
     kBoth},
    {"UnknownOption",
     {{"in/a.txt", kGood}},
     {"-o", "out", "--chekc", "in"},
     2,
     "",
     "quelt: unknown option --chekc; did you mean --check?; see quelt --help\n",
     {Absent("out")},
     kBoth},
    {"SuiteOptionWithTwoPaths",
     {{"in/a.txt", kGood}},
     {"--fail-fast", "in/a.txt", "out.txt"},
     2,
     "",
     "quelt: -j, --fail-fast, --include, --exclude and --progress need a mode: -o DIR, "
     "--in-place or --check; see quelt --help\n",
     {Absent("out.txt")},
     kBoth},
    {"OutDirCannotBeCreated",
     {{"in/a.txt", kGood}, {"file", "x"}},
     {"-o", "file/out", "in"},
     2,
     "",
     "quelt: file/out: " + SystemsWords("Not a directory") + "; see quelt --help\n",
     {},
     kBoth},
    {"FileWhereAnotherNeedsAFolder",
     {{"d1/a.txt", kGood}, {"d2/a.txt/x.txt", kGood}},
     {"-o", "out", "d1", "d2"},
     2,
     "",
     "quelt: d1/a.txt would be written to out/a.txt, where d2/a.txt/x.txt "
     "needs a folder; see quelt --help\n",
     {Absent("out")},
     kBoth},
    {"FileWhereAFolderIsNeededMetDuringTheRun",
     {{"out/a.txt", "old\n"}, {"in/a.txt/x.txt", kGood}},
     {"-o", "out", "in"},
     1,
     "Unable to open output file out/a.txt/x.txt\n",
     "quelt: out/a.txt/x.txt: Not a directory\n"
     "quelt: 1 script: 1 failed\n",
     {Unchanged("out/a.txt")},
     kBoth},

    // The log never lands on a file of the run: status 2 before anything
    // is written, in every form.
    {"OptionValueIsNotTheLog",
     {{"keep.txt", kGood}, {"dir/a.txt", kGood}},
     {"--check", "--exclude", "--sarif", "keep.txt", "dir"},
     0,
     "",
     "quelt: warning: --exclude --sarif matched nothing\n"
     "quelt: 2 scripts checked: 2 fine\n",
     {Unchanged("keep.txt")},
     kBoth},
    {"LogIsAScript",
     {{"in/a.txt", kGood}},
     {"--check", "--sarif", "in/a.txt", "in"},
     2,
     "",
     "quelt: in/a.txt: the log is a script of the run; see quelt --help\n",
     {Unchanged("in/a.txt")},
     kBoth},
    {"LogIsADestination",
     {{"in/a.txt", kGood}},
     {"-o", "out", "--sarif", "out/a.txt", "in"},
     2,
     "",
     "quelt: out/a.txt: the log is a file the run writes; see quelt --help\n",
     {Absent("out")},
     kBoth},
    // Names without letter case as NTFS has them, as the plan's collisions.
    {"LogIsADestinationInLetterCase",
     {{"in/\xC3\xA4.txt", kGood}},
     {"-o", "out", "--sarif", "out/\xC3\x84.txt", "in"},
     2,
     "",
     "quelt: out/\xC3\x84.txt: the log is a file the run writes; see quelt "
     "--help\n",
     {Absent("out")},
     kWindowsOnly,
     "names have letter case here"},
    {"LogIsTheOutputOfTwoArguments",
     {{"a.txt", kGood}},
     {"--sarif", "b.txt", "a.txt", "b.txt"},
     2,
     "",
     "quelt: b.txt: the log is a file the run writes; see quelt --help\n",
     {Absent("b.txt"), Unchanged("a.txt")},
     kBoth},
    {"LogIsAnOperandOfABadLine",
     {{"a.txt", kGood}},
     {"--sarif", "a.txt", "--bogus", "a.txt"},
     2,
     "",
     "quelt: a.txt: the log is a script of the run; see quelt --help\n",
     {Unchanged("a.txt")},
     kBoth},
    {"LogIsAFolder",
     {{"in/a.txt", kGood}},
     {"--check", "--sarif", "in", "in"},
     2,
     "",
     "quelt: in: the log is a folder; see quelt --help\n",
     {},
     kBoth},

    // Walks: only regular files, patterns in linear time.
    {"FifoInAWalkIsSkipped",
     {{"in/a.txt", kGood}, Fifo("in/pipe.txt")},
     {"-o", "out", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: warning: in/pipe.txt: not a regular file; skipped\n"
     "quelt: 1 script: 1 converted\n",
     {Converted("out/a.txt"), Absent("out/pipe.txt")},
     kPosixOnly,
     "FIFOs are POSIX's"},
    // A pattern that matched nothing in the whole run is said, once, after
    // the walk's other warnings; the status is what it would be without.
    {"ExcludeThatMatchedNothing",
     {{"scripts/a.txt", kGood}, {"scripts/broken/b.txt", kGood}},
     {"-o", "new", "scripts", "--exclude", "scripts/broken"},
     0,
     "File scripts/a.txt successfully converted and stored in new/a.txt\n"
     "File scripts/broken/b.txt successfully converted and stored in "
     "new/broken/b.txt\n",
     "quelt: warning: --exclude scripts/broken matched nothing; patterns "
     "with a " +
         std::string(kSlash) +
         " are matched below the folder named, as broken\n"
         "quelt: 2 scripts: 2 converted\n",
     {Converted("new/a.txt"), Converted("new/broken/b.txt")},
     kBoth},
    {"IncludesThatMatchedInOneFolderEach",
     {{"d1/a.scr", kGood}, {"d2/b.txt", kGood}},
     {"--check", "--include", "*.scr", "--include", "*.txt", "d1", "d2"},
     0,
     "",
     "quelt: 2 scripts checked: 2 fine\n",
     {},
     kBoth},
    // Each pattern once, --include first; no hint where the first component
    // names no folder named.
    {"PatternsThatMatchedNothing",
     {{"in/a.txt", kGood}, {"in/b.scr", kGood}},
     {"--check", "--exclude", "*.bak", "--include", "*.none", "--include", "*.txt",
      "--include", "*.none", "--exclude", "other/b.txt", "--exclude", "b.*",
      "--exclude", "*.scr", "in"},
     0,
     "",
     "quelt: warning: --include *.none matched nothing\n"
     "quelt: warning: --exclude *.bak matched nothing\n"
     "quelt: warning: --exclude other/b.txt matched nothing\n"
     "quelt: 1 script checked: 1 fine\n",
     {},
     kBoth},
    {"UnmatchedAfterAFifoSkipped",
     {{"in/a.txt", kGood}, Fifo("in/pipe.txt")},
     {"-o", "out", "--exclude", "in/pipe.txt", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: warning: in/pipe.txt: not a regular file; skipped\n"
     "quelt: warning: --exclude in/pipe.txt matched nothing; patterns with a "
     "" + std::string(kSlash) +
         " are matched below the folder named, as pipe.txt\n"
         "quelt: 1 script: 1 converted\n",
     {Absent("out/pipe.txt")},
     kPosixOnly,
     "FIFOs are POSIX's"},
    {"PathologicalPattern",
     {{kLongName, kGood}},
     {"--check", "--exclude", "*a*a*a*a*a*a*a*a*a*a*a*a*b", "in"},
     0,
     "",
     "quelt: warning: --exclude *a*a*a*a*a*a*a*a*a*a*a*a*b matched nothing\n"
     "quelt: 1 script checked: 1 fine\n",
     {},
     kBoth},
    // A trailing "/" is a folder's, with all below it; a leading "./" is
    // dropped.
    {"ExcludeFoldersByTheirSlash",
     {{"in/a.txt", kGood},
      {"in/checkout/b.txt", kGood},
      {"in/sub/checkout", kGood},
      {"in/sub/c.txt", kGood},
      {"in/notes/d.txt", kGood}},
     {"-o", "out", "--include", "*.txt", "--include", "checkout", "--exclude",
      "checkout/", "--exclude", "./notes", "in"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/sub/c.txt successfully converted and stored in out/sub/c.txt\n"
     "File in/sub/checkout successfully converted and stored in "
     "out/sub/checkout\n",
     "quelt: 3 scripts: 3 converted\n",
     {Absent("out/checkout"), Absent("out/notes")},
     kBoth},
    // Every file below a folder checkout, whatever its name and however
    // deep the folder: ./checkout/ is checkout/.
    {"IncludeFoldersByTheirSlash",
     {{"in/a.txt", kGood},
      {"in/checkout/b.scr", kGood},
      {"in/checkout/inner/c.txt", kGood},
      {"in/sub/checkout/d.txt", kGood},
      {"in/sub/e.txt", kGood}},
     {"--check", "--include", "./checkout/", "--include", "./a.txt", "in"},
     0,
     "",
     "quelt: 4 scripts checked: 4 fine\n",
     {},
     kBoth},
    // The nearest name or path the walk met, in any letter case, as a
    // pattern; one edit (a transposition too) for each three characters.
    {"PatternsThatMatchedNothingNearAName",
     {{"in/a.txt", kGood},
      {"in/Checkout/b.txt", kGood},
      {"in/sub/c.txt", kGood},
      {"in/sub/d.txt", kGood}},
     {"--check", "--exclude", "chekout", "--exclude", "chekout/", "--exclude",
      "./sub/c.tx", "--exclude", "sub/cd.txt", "--exclude", "a.t", "--exclude",
      "sbu/d.txt", "in"},
     0,
     "",
     "quelt: warning: --exclude chekout matched nothing; did you mean Checkout?\n"
     "quelt: warning: --exclude chekout/ matched nothing; did you mean "
     "Checkout/?\n"
     "quelt: warning: --exclude ./sub/c.tx matched nothing; did you mean "
     "sub/c.txt?\n"
     "quelt: warning: --exclude sub/cd.txt matched nothing; did you mean "
     "sub/c.txt?\n"
     "quelt: warning: --exclude a.t matched nothing\n"
     "quelt: warning: --exclude sbu/d.txt matched nothing; did you mean "
     "sub/d.txt?\n"
     "quelt: 4 scripts checked: 4 fine\n",
     {},
     kBoth},

    // --force-exclude: the patterns leave out paths named as they would a
    // walk's, without a word; what is left out is not counted.
    {"ForceExcludeAsAHookRunsIt",
     {{"a.txt", kGood}, {"vendor/b.txt", kMalformed}},
     {"--check", "--force-exclude", "--exclude", "vendor/", "a.txt", "vendor/b.txt"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {Unchanged("vendor/b.txt")},
     kBoth},
    {"ForceExcludeTakesTextFilesOnly",
     {{"a.txt", kGood}, {"notes.md", kMalformed}, {"B.TXT", kGood}},
     {"--check", "--force-exclude", "a.txt", "notes.md", "B.TXT"},
     0,
     "",
     "quelt: 2 scripts checked: 2 fine\n",
     {},
     kBoth},
    {"ForceExcludeANameAtAnyDepth",
     {{"a.txt", kGood}, {"src/old/b.txt", kGood}},
     {"-o", "out", "--force-exclude", "--exclude", "OLD", "a.txt", "src/old/b.txt"},
     0,
     "File a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("out/a.txt"), Absent("out/b.txt")},
     kBoth},
    // A pattern with a "/" against the path as typed, its "./" dropped.
    {"ForceExcludeAPathAsTyped",
     {{"sub/a.txt", kGood}, {"sub/deep/b.txt", kGood}},
     {"--in-place", "--force-exclude", "--exclude", "sub/*.txt", "./sub/a.txt",
      "sub/deep/b.txt"},
     0,
     "File sub/deep/b.txt successfully converted and stored in sub/deep/b.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Unchanged("sub/a.txt"), Converted("sub/deep/b.txt")},
     kBoth},
    // A trailing "/" a folder's: the folder named is not walked, a file of
    // such a name is checked; ./ is dropped.
    {"ForceExcludeFoldersByTheirSlash",
     {{"checkout/a.txt", kMalformed}, {"c.txt", kGood}, {"old/d.txt", kMalformed}},
     {"--check", "--force-exclude", "--exclude", "c*/", "--exclude", "./old",
      "checkout", "c.txt", "old/d.txt"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {},
     kBoth},
    {"ForceExcludeAFolderNamedOrWalked",
     {{"in/a.txt", kGood}, {"in/vendor/b.txt", kMalformed}, {"vendor/c.txt", kMalformed}},
     {"--check", "--force-exclude", "--exclude", "vendor", "vendor", "in"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {},
     kBoth},
    // Nothing to do, which is no error: not even the output folder is made.
    {"ForceExcludeEveryPath",
     {{"vendor/a.txt", kGood}, {"vendor/sub/b.txt", kGood}},
     {"-o", "out", "--force-exclude", "--exclude", "vendor/", "vendor/a.txt",
      "vendor/sub"},
     0,
     "",
     "quelt: 0 scripts\n",
     {Absent("out")},
     kBoth},
    // --stdin-filename: standard input under the name an editor gives it,
    // in every message, beside the scripts named; the name is never opened.
    {"StdinFilenameInEveryMessage",
     {{"a.txt", kMalformed}, {"piped.txt", kMalformed}},
     {"--check", "--stdin-filename", "buffers/b.txt", "a.txt", "-"},
     1,
     "Error parsing line 1 of a.txt\nError parsing line 1 of buffers/b.txt\n",
     XIsNotAClassNumber("a.txt") + XIsNotAClassNumber("buffers/b.txt") +
         "quelt: 2 scripts checked: 2 failed\n",
     {Absent("buffers")},
     kBoth,
     nullptr,
     "piped.txt"},
    {"StdinFilenameThroughThePipe",
     {{"piped.txt", "# only a comment\n"}},
     {"-o", "-", "--stdin-filename", "b.txt", "-"},
     0,
     kHeader + "# only a comment\n",
     "File b.txt successfully converted and stored in <stdout>\n",
     {Absent("b.txt")},
     kBoth,
     nullptr,
     "piped.txt"},
    // What the new options of the logs and of standard input's name cannot
    // run with: status 2, and no log.
    {"StdinFilenameWithoutDash",
     {{"a.txt", kGood}},
     {"--check", "--stdin-filename", "b.txt", "a.txt"},
     2,
     "",
     "quelt: --stdin-filename names standard input, which is read as a PATH of - "
     "(--check - or -o - -); see quelt --help\n",
     {},
     kBoth},
    {"StdinFilenameIsTheLog",
     {{"a.txt", kGood}},
     {"--check", "--sarif", "r.sarif", "--stdin-filename", "r.sarif", "-"},
     2,
     "",
     "quelt: r.sarif: the log is the name --stdin-filename gives standard input; "
     "see quelt --help\n",
     {Absent("r.sarif")},
     kBoth,
     nullptr,
     "a.txt"},
    {"SarifRootNotAFolder",
     {{"a.txt", kGood}},
     {"--check", "--sarif", "r.sarif", "--sarif-root", "a.txt", "a.txt"},
     2,
     "",
     "quelt: --sarif-root takes a folder, and a.txt is none; see quelt --help\n",
     {Absent("r.sarif")},
     kBoth},
    {"SarifCategoryWithoutALog",
     {{"a.txt", kGood}},
     {"--check", "--sarif-category", "ci", "a.txt"},
     2,
     "",
     "quelt: --sarif-category needs --sarif FILE; see quelt --help\n",
     {},
     kBoth},
    {"JUnitIsTheSarifLog",
     {{"a.txt", kGood}},
     {"--check", "--sarif", "r.log", "--junit", "r.log", "a.txt"},
     2,
     "",
     "quelt: r.log: --sarif and --junit name the same file; see quelt --help\n",
     {Absent("r.log")},
     kBoth},
    {"JUnitIsAScript",
     {{"a.txt", kGood}},
     {"-o", "out", "--junit", "a.txt", "a.txt"},
     2,
     "",
     "quelt: a.txt: the log is a script of the run; see quelt --help\n",
     {Unchanged("a.txt"), Absent("out")},
     kBoth},
    // Files named one by one, as a hook names them, are sifted without a
    // word, whatever the patterns matched; standard input is never left out.
    {"ForceExcludeSiftsFilesNamedWithoutAWord",
     {{"a.txt", kGood}, {"vendor/b.txt", kGood}},
     {"--check", "--force-exclude", "--exclude", "vendor/", "--exclude", "*.bak",
      "--exclude", "./", "vendor/b.txt", "-"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {},
     kBoth,
     nullptr,
     "a.txt"},
    // With a folder walked, a pattern that left out only a path named
    // matched.
    {"ForceExcludeMatchedOnlyAPathNamed",
     {{"in/a.txt", kGood}, {"vendor/b.txt", kGood}},
     {"--check", "--force-exclude", "--exclude", "vendor/", "--exclude", "*.bak",
      "vendor/b.txt", "in"},
     0,
     "",
     "quelt: warning: --exclude *.bak matched nothing\n"
     "quelt: 1 script checked: 1 fine\n",
     {},
     kBoth},
    {"ForceExcludeInTheMendingCommand",
     {{"a.txt", kGood}, {"vendor/b.txt", kGood}},
     {"--check", "-o", "out", "--force-exclude", "--exclude", "vendor", "a.txt",
      "vendor"},
     1,
     "Output file out/a.txt is missing for a.txt\n",
     "quelt: 1 script checked: 1 missing\n"
     "quelt: note: quelt -o out --force-exclude --exclude vendor a.txt vendor "
     "makes out current\n",
     {Absent("out")},
     kBoth},
    {"ForceExcludeWithTwoFiles",
     {{"a.txt", kGood}},
     {"--force-exclude", "a.txt", "out.txt"},
     2,
     "",
     "quelt: --force-exclude needs a mode: -o DIR, --in-place or --check; two "
     "files take no patterns; see quelt --help\n",
     {Absent("out.txt")},
     kBoth},
    {"ForceExcludeOfAFolderToPrune",
     {{"in/a.txt", kGood}, {"vendor/b.txt", kGood}},
     {"-o", "out", "--prune", "--force-exclude", "--exclude", "vendor/", "in",
      "vendor"},
     2,
     "",
     "quelt: vendor: --prune cannot tell the orphans of a folder that "
     "--force-exclude leaves out: its files in out would have no script; see "
     "quelt --help\n",
     {Absent("out")},
     kBoth},

    // Orphans: files below DIR that begin with quelt's whole header, under
    // a name a walk takes, that no script maps to.  Named after every
    // script, in the walk's order; pruned after the conversion, with the
    // folders that this empties.
    {"OrphansNamedAfterTheScripts",
     {{"in/a.txt", kGood},
      {"out/a.txt", kGoodOutput},
      {"out/gone.txt", kOldOutput},
      {"out/sub/old.txt", kGoodOutput},
      {"out/mine.txt", "# my notes\n"},
      {"out/empty.txt", ""},
      {"out/cut.txt", kCutHeader},
      {"out/notes.md", kOldOutput},
      {"out/.hidden.txt", kOldOutput}},
     {"--check", "-o", "out", "in", "--orphans"},
     1,
     "Output file out/gone.txt has no script\n"
     "Output file out/sub/old.txt has no script\n",
     "quelt: 1 script checked: 1 fine, 2 orphans\n"
     "quelt: note: quelt -o out --prune in makes out current\n",
     {Unchanged("out/gone.txt"), Unchanged("out/sub/old.txt"),
      Unchanged("out/mine.txt"), Unchanged("out/empty.txt")},
     kBoth},
    {"OrphansWithoutTheOption",
     {{"in/a.txt", kGood}, {"out/a.txt", kGoodOutput}, {"out/gone.txt", kOldOutput}},
     {"--check", "-o", "out", "in"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {Unchanged("out/gone.txt")},
     kBoth},
    {"OrphansOfAFolderNotThere",
     {{"in/a.txt", kGood}},
     {"--check", "-o", "out", "in", "--orphans"},
     1,
     "Output file out/a.txt is missing for in/a.txt\n",
     "quelt: 1 script checked: 1 missing\n"
     "quelt: note: quelt -o out in makes out current\n",
     {Absent("out")},
     kBoth},
    {"OrphanThroughALinkIsNone",
     {{"in/a.txt", kGood},
      {"out/a.txt", kGoodOutput},
      {"kept.txt", kOldOutput},
      Symlink("out/link.txt", "../kept.txt")},
     {"--check", "-o", "out", "in", "--orphans"},
     0,
     "",
     "quelt: 1 script checked: 1 fine\n",
     {Unchanged("kept.txt")},
     kPosixOnly},
    {"PruneRemovesOrphansAndTheFoldersTheyEmpty",
     {{"in/a.txt", kGood},
      {"in/kept/b.txt", kGood},
      {"out/gone.txt", kOldOutput},
      {"out/sub/deeper/old.txt", kGoodOutput},
      {"out/kept/old.txt", kGoodOutput},
      {"out/mine.txt", "# my notes\n"},
      {"out/empty.txt", ""},
      {"out/cut.txt", kCutHeader}},
     {"-o", "out", "in", "--prune"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "File in/kept/b.txt successfully converted and stored in out/kept/b.txt\n",
     "quelt: removed out/gone.txt: no script\n"
     "quelt: removed out/kept/old.txt: no script\n"
     "quelt: removed out/sub/deeper/old.txt: no script\n"
     "quelt: removed out/sub/deeper: left empty by the pruning\n"
     "quelt: removed out/sub: left empty by the pruning\n"
     "quelt: 2 scripts: 2 converted, 3 pruned\n",
     {Converted("out/a.txt"), Converted("out/kept/b.txt"), Absent("out/gone.txt"),
      Absent("out/kept/old.txt"), Absent("out/sub"), Unchanged("out/mine.txt"),
      Unchanged("out/empty.txt"), Unchanged("out/cut.txt")},
     kBoth},
    {"PruneLeavesALinkAndWhatItNames",
     {{"in/a.txt", kGood},
      {"kept.txt", kOldOutput},
      Symlink("out/link.txt", "../kept.txt")},
     {"-o", "out", "in", "--prune"},
     0,
     "File in/a.txt successfully converted and stored in out/a.txt\n",
     "quelt: 1 script: 1 converted\n",
     {Converted("out/a.txt"), Unchanged("kept.txt")},
     kPosixOnly},
    {"PruneAfterAFailFastStopRemovesNothing",
     {{"in/a.txt", kGood}, {"in/b.txt", kMalformed}, {"out/gone.txt", kOldOutput}},
     {"--fail-fast", "-j1", "-o", "out", "in", "--prune"},
     1,
     "File in/a.txt successfully converted and stored in out/a.txt\n"
     "Error parsing line 1 of in/b.txt\n",
     XIsNotAClassNumber("in/b.txt") +
         "quelt: nothing pruned: --fail-fast stopped the run\n"
         "quelt: 2 scripts: 1 converted, 1 failed\n",
     {Converted("out/a.txt"), Unchanged("out/gone.txt")},
     kBoth},
    // A file named maps to one destination: every other one would be an
    // orphan.
    {"PruneOfAFileNamed",
     {{"in/a.txt", kGood}, {"out/b.txt", kOldOutput}},
     {"-o", "out", "in/a.txt", "--prune"},
     2,
     "",
     "quelt: in/a.txt: --prune takes folders only; with a file named, every "
     "other file in out would have no script; see quelt --help\n",
     {Unchanged("out/b.txt"), Absent("out/a.txt")},
     kBoth},
    {"OrphansOfAFileNamed",
     {{"in/a.txt", kGood}},
     {"--check", "-o", "out", "--orphans", "in", "in/a.txt"},
     2,
     "",
     "quelt: in/a.txt: --orphans takes folders only; with a file named, every "
     "other file in out would have no script; see quelt --help\n",
     {},
     kBoth},
    {"OrphansWithoutCheckOutDir",
     {{"in/a.txt", kGood}},
     {"--check", "in", "--orphans"},
     2,
     "",
     "quelt: --orphans needs --check -o DIR; see quelt --help\n",
     {},
     kBoth},
    {"PruneWithCheck",
     {{"in/a.txt", kGood}},
     {"--check", "-o", "out", "in", "--prune"},
     2,
     "",
     "quelt: --prune needs -o DIR; see quelt --help\n",
     {Absent("out")},
     kBoth},
};
// ValuesIn copies the table into the framework. The function at the end names each test after its
// case instead of after its index, so a case can be run alone by name, and adding one in the
// middle does not rename those after it.
INSTANTIATE_TEST_SUITE_P(Suites, SuiteTest, testing::ValuesIn(kSuiteCases),
                         [](const testing::TestParamInfo<SuiteCase>& info) {
                           // The name becomes part of the test's own, as in
                           // Suites/SuiteTest.ConvertsEachScriptWhole/FolderIntoOutDir. The
                           // framework accepts letters, digits and underscores here and refuses a
                           // name used twice in one table.
                           return std::string(info.param.name);
                         });

// A command line that cannot run writes nothing, the log included: neither
// a log over a script named beside a missing path, nor one of a line with
// a bad option or value, or of a plan that fails.
const SuiteCase kStatusTwoWithALogCases[] = {
    {"LogOverAScriptBesideAMissingPath",
     {{"keep.txt", kGood}},
     {"-o", "out", "--sarif", "keep.txt", "keep.txt", "missing.txt"},
     2,
     "",
     std::string("quelt: keep.txt: ") + kLogIsAScript,
     {Unchanged("keep.txt"), Absent("out")},
     kBoth},
    {"MissingPath",
     {{"a.txt", kGood}, {"r.sarif", "an older log\n"}},
     {"-o", "out", "--sarif", "r.sarif", "a.txt", "missing.txt"},
     2,
     "",
     "quelt: missing.txt: " + SystemsWords("No such file or directory") +
         "; see quelt --help\n",
     {Unchanged("r.sarif"), Absent("out")},
     kBoth},
    {"BadOption",
     {{"a.txt", kGood}, {"r.sarif", "an older log\n"}},
     {"--sarif", "r.sarif", "--bogus", "a.txt"},
     2,
     "",
     "quelt: unknown option --bogus; see quelt --help\n",
     {Unchanged("r.sarif")},
     kBoth},
    {"BadValue",
     {{"a.txt", kGood}},
     {"--check", "-j0", "--sarif", "r.sarif", "a.txt"},
     2,
     "",
     "quelt: --jobs takes a number from 1 to 1024, not \"0\"; see quelt "
     "--help\n",
     {Absent("r.sarif")},
     kBoth},
    {"OutputFolderCannotBeMade",
     {{"a.txt", kGood}, {"file", "x"}},
     {"-o", "file/out", "--sarif", "r.sarif", "a.txt"},
     2,
     "",
     "quelt: file/out: " + SystemsWords("Not a directory") + "; see quelt --help\n",
     {Absent("r.sarif")},
     kBoth},
    {"FolderInThePipeForm",
     {{"in/a.txt", kGood}},
     {"-o", "-", "--sarif", "r.sarif", "in"},
     2,
     "",
     "quelt: in: -o - takes one script, not a folder; see quelt --help\n",
     {Absent("r.sarif")},
     kBoth},
    {"OutDirGivenTwice",
     {{"a.txt", kGood}},
     {"-o", "-", "-o", "out", "--sarif", "r.sarif", "a.txt"},
     2,
     "",
     "quelt: -o given twice (- and out); see quelt --help\n",
     {Absent("r.sarif"), Absent("out")},
     kBoth},
    {"LogNamedDash",
     {{"a.txt", kGood}},
     {"--check", "--sarif", "-", "a.txt"},
     2,
     "",
     "quelt: --sarif takes a file, not standard output; write --sarif "
     "." +
         std::string(kSlash) + "- for a file named -; see quelt --help\n",
     {Absent("-")},
     kBoth},
};
// This second table runs through the same test body as the first. Its own prefix keeps the tests
// apart where both tables use a name: MissingPath is in each of them, once with --check alone and
// once with a log named.
INSTANTIATE_TEST_SUITE_P(StatusTwoWithALog, SuiteTest,
                         testing::ValuesIn(kStatusTwoWithALogCases), NameOfSuiteCase);

// A second run writes only what changed: a destination that holds its
// conversion keeps its file and its time, and no temporary file is made.
TEST_F(QueltTest, SuiteRunAgainLeavesWhatIsUpToDate) {
  // The five scripts start out the same, and the names say what happens to them or to their
  // outputs between the two runs. deep.txt is there for a destination in a subfolder, which must
  // be recognised as up to date like one at the top.
  MakeFiles(dir_, {{"in/same.txt", kGood},
                   {"in/changed.txt", kGood},
                   {"in/grown.txt", kGood},
                   {"in/cut.txt", kGood},
                   {"in/sub/deep.txt", kGood}});
  // Both runs get exactly these arguments, so that their standard output can be compared as a
  // whole further down.
  const std::vector<std::string> args = {"-o", Path("out"), Path("in")};
  const Ran first = RunQuelt(args, scratch_);
  // This ends the test on failure because the rest depends on it: without a complete first output
  // there would be no files to take times from, and last_write_time throws for a missing file.
  ASSERT_EQ(0, first.status) << first.err;
  // Two signs that a file was written again. The time alone could stay the same if a replacement
  // fell within one tick of the file system's clock; a file put in place of another has a
  // different inode number whatever its text and time.
  struct Seen {
    fs::file_time_type time;
    // Stays 0 on Windows, where it is not filled in, and where stat fails. It is compared on the
    // other platforms alone.
    uint64_t inode;
  };
  // Takes a name relative to the output folder, such as sub/deep.txt, and reads the state at the
  // moment of the call. It is called at three points: after the first run, after the test's own
  // edits, and after the second run.
  auto see = [&](const std::string& name) {
    const std::string path = Path("out/" + name);
    // The time is read on each platform, the inode number just where stat has one to give.
    // last_write_time throws when the file is missing, so a lost output ends the test here instead
    // of being compared as a file of time zero.
    Seen seen = {fs::last_write_time(FsPath(path)), 0};
#ifndef _WIN32
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
      seen.inode = static_cast<uint64_t>(info.st_ino);
#endif
    return seen;
  };
  // The names are relative to the output folder and are also the keys of both maps below. A name
  // added here needs an entry in the expected texts, where at() would throw without one, and a
  // decision whether the second run leaves it alone.
  const char* const kAll[] = {"same.txt", "changed.txt", "grown.txt", "cut.txt",
                              "sub/deep.txt"};
  std::map<std::string, Seen> before;
  for (const char* name : kAll)
    before[name] = see(name);
  // The outputs of the scripts that are not edited are expected to be this text to the byte, since
  // those scripts hold the same input. The two damaged outputs below are built from it as well.
  const std::string converted = kGoodOutput;
  // Here the script changes and its output does not, so the output is whole and well formed but
  // belongs to the older text. It has to be found out by its contents.
  WriteFile(Path("in/changed.txt"), "2 GET /b\n");
  // The output now begins with the complete, correct conversion and goes on after it. A comparison
  // that stopped at the end of the conversion would take the file for current; the end of the file
  // has to be checked too.
  WriteFile(Path("out/grown.txt"), converted + Native("# one more line\n"));
  // The opposite case: the last three bytes are gone, so each byte still there agrees with the
  // conversion. A comparison that stopped at the end of the file would take it for current.
  WriteFile(Path("out/cut.txt"), converted.substr(0, converted.size() - 3));
  // The edits above gave these two files new times. Without a second look, the later check that
  // the time has changed would be met by the test's own writing, even if quelt had left the
  // damaged files as they were. changed.txt needs no second look, since its script was edited and
  // its output was not.
  for (const char* name : {"grown.txt", "cut.txt"})
    before[name] = see(name);

  const Ran second = RunQuelt(args, scratch_);
  ASSERT_EQ(0, second.status) << second.err;
  // Standard output does not tell the two runs apart: a destination that was already up to date is
  // still reported as converted and stored. The difference shows in the summary on standard error
  // alone.
  EXPECT_EQ(first.out, second.out);
  // Three converted are changed.txt, grown.txt and cut.txt; two up to date are same.txt and
  // sub/deep.txt. The sum has to be the five scripts made at the start.
  EXPECT_EQ(Native("quelt: 5 scripts: 3 converted, 2 up to date\n"), second.err);
  // Only changed.txt has a new text, the header and the block for "2 GET /b". The two damaged
  // outputs have to come back to what the first run wrote, byte for byte.
  const std::map<std::string, std::string> expected = {
      {"same.txt", converted},
      {"changed.txt", Native(kHeader + Block("2", "/b"))},
      {"grown.txt", converted},
      {"cut.txt", converted},
      {"sub/deep.txt", converted}};
  for (const char* name : kAll) {
    SCOPED_TRACE(name);
    EXPECT_EQ(expected.at(name), ReadFile(Path(std::string("out/") + name)));
    const Seen now = see(name);
    // These two had neither their script nor their output edited. The flag is used in both
    // directions below: what is true for them has to be false for the other three.
    const bool leftAlone =
        std::string(name) == "same.txt" || std::string(name) == "sub/deep.txt";
    // This half holds on each platform: a file that was up to date keeps its time. The reverse,
    // that a written file gets another time, is checked outside Windows in the block below.
    if (leftAlone) {
      EXPECT_TRUE(now.time == before[name].time);
    }
    // wine keeps the time of a file ReplaceFileW writes over.
    if (!kWindows) {
      // Comparing two truth values checks both directions in one line. For same.txt the times must
      // agree; for grown.txt they must differ, so a file that was skipped by mistake fails here as
      // surely as one written without need.
      EXPECT_EQ(leftAlone, now.time == before[name].time);
      // The same two-way check on the inode number: unchanged for what was left alone, different
      // for what was replaced. A file overwritten where it stood would keep its number and fail
      // here, even with the right text.
      EXPECT_EQ(leftAlone, now.inode == before[name].inode);
    }
  }
  // Temporary files have names that begin with .quelt-. find answers 0 for such a name, and npos
  // or a later position for others, so it is 0 that must not appear. The search goes into
  // subfolders because sub/deep.txt is written there.
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(Path("out"))))
    EXPECT_NE(0u, entry.path().filename().string().find(".quelt-")) << entry.path();
}

// In place twice: the second run writes nothing at all.
TEST_F(QueltTest, SuiteInPlaceTwiceWritesNothingTheSecondTime) {
  // One script at the top and one in a subfolder, both in the old style, so that the first run has
  // something to replace in each folder and the second has nothing.
  MakeFiles(dir_, {{"in/a.txt", kGood}, {"in/sub/b.txt", kGood}});
  const std::vector<std::string> args = {"--in-place", Path("in")};
  // The first run is there to bring both scripts into the new style. If it failed, the second run
  // would have work to do, and the times compared below would say nothing.
  ASSERT_EQ(0, RunQuelt(args, scratch_).status);
  std::map<std::string, fs::file_time_type> times;
  // The times are taken between the two runs, so they belong to the converted files. Taken any
  // earlier they would differ from the final ones because of the first run.
  for (const char* name : {"in/a.txt", "in/sub/b.txt"})
    times[name] = fs::last_write_time(FsPath(Path(name)));
#ifndef _WIN32
  struct stat before;
  // As with the times, the number is that of the file the first run put in place, not of the
  // script made at the start.
  ASSERT_EQ(0, stat(Path("in/a.txt").c_str(), &before));
#endif
  const Ran again = RunQuelt(args, scratch_);
  EXPECT_EQ(0, again.status) << again.err;
  // In place, a script is its own destination, so the second run counts both as already in the new
  // style. "Up to date" is what a run into an output folder says of a destination that holds its
  // conversion.
  EXPECT_EQ(Native("quelt: 2 scripts: 2 already in the new style\n"), again.err);
  for (const auto& name : times) {
    // The times must be equal, not merely close. Writing the same text again would leave the
    // contents check below satisfied, and it is this comparison that would notice it.
    EXPECT_TRUE(name.second == fs::last_write_time(FsPath(Path(name.first))))
        << name.first;
    EXPECT_EQ(kGoodOutput, ReadFile(Path(name.first)));
  }
#ifndef _WIN32
  struct stat after;
  ASSERT_EQ(0, stat(Path("in/a.txt").c_str(), &after));
  // The number would change if the file had been replaced by an equal one, even within one tick of
  // the clock, which the time could not show.
  EXPECT_EQ(before.st_ino, after.st_ino);
#endif
}

// In place, replacements wait to be flushed and put in place a few at a
// time: every script is still replaced, and reported in input order.
TEST_F(QueltTest, SuiteInPlaceOfManyScriptsReplacesEach) {
  fs::create_directories(FsPath(Path("in")));
  // One worker and three: with three, scripts may be finished in another order than they were
  // given, and the report below has to be in input order all the same.
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    // The scripts are written again for each number of jobs, since the round before left them
    // converted and there would be nothing to replace. Numbers start at 100 so that the names sort
    // as they count, from s100.txt to s139.txt; plain numbers would put s10.txt before s2.txt.
    for (int i = 0; i < 40; ++i)
      WriteFile(Path("in/s" + std::to_string(100 + i) + ".txt"), kGood);
    Ran ran = RunQuelt({"--in-place", "-j", jobs, Path("in")}, scratch_);
    EXPECT_EQ(0, ran.status) << ran.err;
    std::istringstream lines(ran.out);
    std::string line;
    // Standard output is read a line at a time beside the scripts in their order. Line i must name
    // script i, so a line that is missing, doubled or out of place fails at that point and not
    // just in a count.
    for (int i = 0; i < 40; ++i) {
      // A missing line ends the test, because the checks after it would otherwise be made on an
      // old line and repeat the same fault for the scripts that remain.
      ASSERT_TRUE(std::getline(lines, line)) << ran.out;
      EXPECT_NE(std::string::npos,
                line.find("s" + std::to_string(100 + i) +
                          ".txt successfully converted and stored in"))
          << line;
      // The report alone would not do: a script could be reported and its replacement still be
      // waiting. The file itself is read after the run, when nothing may be left waiting.
      EXPECT_EQ(kGoodOutput,
                ReadFile(Path("in/s" + std::to_string(100 + i) + ".txt")));
    }
    // After forty lines there must be no more, so no script is reported twice and nothing else is
    // written to standard output.
    EXPECT_FALSE(std::getline(lines, line)) << line;
  }
}

#ifdef QUELT_FAILING_FLUSH
// In place, on a disk whose flushes fail: a replacement whose own flush
// fails is never put in place and fails its script as any failed write,
// and one whose file system's flush failed but its own did not is put in
// place all the same.
TEST_F(QueltTest, SuiteInPlaceRenamesOnlyWhatWasFlushed) {
  // One way for flushes to fail and what the scripts should be afterwards. The flag replaced
  // drives the status, the contents and the messages expected below.
  struct Case {
    const char* name;
    // The text is pasted directly before the command, so an option in it needs its own space at
    // the end, as "--every-file " has. Empty stands for the tool's behaviour without options.
    const char* flushes;  // what failing_flush fails
    bool replaced;
  };
  // In the first case the flush of the whole file system fails but each file can still be flushed,
  // so the scripts are replaced and the status is 0. In the second no flush succeeds, so nothing
  // may be put in place and the status is 1.
  const Case kCases[] = {
      {"FileSystemFlushFails", "", true},
      {"EveryFlushFails", "--every-file ", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The folder is made afresh because the first case leaves converted scripts behind. The second
    // case has to begin with scripts in the old style, or "not replaced" could not be told from
    // "converted before".
    fs::remove_all(FsPath(Path("in")));
    fs::create_directories(FsPath(Path("in")));
    for (int i = 0; i < 6; ++i)
      WriteFile(Path("in/s" + std::to_string(i) + ".txt"), kGood);
    // The third argument runs quelt under the tool that makes flushes fail. Its path is quoted
    // because it may hold spaces; the option follows unquoted so that the shell sees it as a word
    // of its own.
    Ran ran = RunQuelt({"--in-place", "-j", "2", Path("in")}, scratch_,
                       Quote(QUELT_FAILING_FLUSH) + " " + c.flushes);
    EXPECT_EQ(c.replaced ? 0 : 1, ran.status) << ran.err;
    std::vector<std::string> names;
    // The whole folder is listed, not just the expected names. Six scripts must give exactly six
    // entries: a seventh would be a temporary file that was given up but not removed.
    for (const auto& entry : fs::directory_iterator(FsPath(Path("in"))))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(6u, names.size()) << "a temporary was left";
    for (int i = 0; i < 6; ++i) {
      const std::string script = Path("in/s" + std::to_string(i) + ".txt");
      // A failed script keeps its old text to the byte. A file that was empty, cut short or
      // converted without a successful flush would fail here.
      EXPECT_EQ(c.replaced ? kGoodOutput : kGood, ReadFile(script));
      // A failure is reported for each of the six scripts and on both streams: standard output
      // says which file could not be written, standard error gives the system's reason.
      if (!c.replaced) {
        // The words are those for writing, not "Unable to open output file", which other tests
        // here expect for a destination that is refused. The failure arises after the temporary
        // file has been filled.
        EXPECT_NE(std::string::npos, ran.out.find("Unable to write output file " + script))
            << ran.out;
        EXPECT_NE(std::string::npos,
                  ran.err.find("quelt: " + script + ": Input/output error"))
            << ran.err;
      }
    }
  }
}
#endif

// Scripts of many chunks each, converted side by side: their chunks go to
// the pool's idle threads, or to workers of their own, and each output is
// still the one the two-argument form writes, each malformed line found
// where it is.
TEST_F(QueltTest, LargeScriptsInASuiteConvertWhole) {
  // Six is more than the three or four workers of most rounds below, so scripts wait while others
  // are converted. Script 3 is the malformed one, with good scripts before and after it in input
  // order.
  const int kScripts = 6;
  fs::create_directories(FsPath(Path("in")));
  for (int i = 0; i < kScripts; ++i) {
    std::string script;
    // Lines are added until the script has at least 400 KiB. Each names its script and its number,
    // so script 2 has "1 GET /s2/10" for its eleventh line (10 % 9 is 1). A chunk put in the wrong
    // place, or taken from another script, therefore changes the text and shows in the comparison.
    for (int line = 0; script.size() < 400 * 1024; ++line)
      script += std::to_string(line % 9) + " GET /s" + std::to_string(i) + "/" +
                std::to_string(line) + "\n";
    // The malformed line comes last, after at least 400 KiB of good ones. Its number is right only
    // if the lines of the chunks before it are all counted, whichever thread converted them.
    if (i == 3)
      script += "7 PUT /late\n";
    WriteFile(Path("in/s" + std::to_string(i) + ".txt"), script);
  }
  // The reference texts, one for each script and in the same order. They come from quelt's own
  // two-argument form, so this test says that both forms agree, not that the conversion itself is
  // right.
  std::vector<std::string> wholes;
  // The first line that the two-argument form prints for script 3, with the number of the
  // malformed line in it. The suite has to arrive at the same number.
  std::string late;
  for (int i = 0; i < kScripts; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    // The output is placed beside the folder in, not inside it. Inside, it would become one more
    // script for the suites below to find.
    Ran single = RunQuelt({Path("in/" + name), Path(name)}, scratch_);
    // Script 3 has to fail here as well. If it were converted, there would be no malformed line to
    // compare with, and the status expected of the suites would be wrong.
    ASSERT_EQ(i == 3 ? 1 : 0, single.status) << single.err;
    // Script 3 gets an entry too, whatever was left at its destination. It is not compared later,
    // but without it the texts of scripts 4 and 5 would stand one place too low.
    wholes.push_back(ReadFile(Path(name)));
    if (i == 3)
      late = single.out.substr(0, single.out.find('\n'));
  }
  struct Case {
    std::vector<std::string> args;
    const char* dir;  // where the outputs are, or null
  };
  // Three workers and one into an output folder, four that check, and two in place. The round with
  // --check writes no outputs, so it has no folder to compare and is judged by its status and the
  // line it reports.
  const Case kCases[] = {
      {{"-j3", "-o", Path("out3"), Path("in")}, "out3"},
      {{"-j1", "-o", Path("out1"), Path("in")}, "out1"},
      {{"-j4", "--check", Path("in")}, nullptr},
      {{"-j2", "--in-place", Path("inplace")}, "inplace"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // The round in place works on a copy, so that the folder in keeps its scripts in the old style
    // for any other round, whatever their order. The copy takes the files directly in the folder,
    // which is enough because it has no subfolders.
    if (c.args[1] == "--in-place")
      fs::copy(FsPath(Path("in")), FsPath(Path("inplace")));
    Ran ran = RunQuelt(c.args, scratch_);
    // The status is 1 in each round, checked, written or in place, because script 3 is among the
    // scripts each time. The good ones are still expected whole below.
    EXPECT_EQ(1, ran.status) << ran.err;
    // The line is cut before " of ", since the path after it differs: the two-argument form was
    // given in/s3.txt, the round in place inplace/s3.txt. What remains is "Error parsing line" and
    // its number, which must be the same.
    EXPECT_NE(std::string::npos, ran.out.find(late.substr(0, late.find(" of "))))
        << ran.out;
    for (int i = 0; i < kScripts && c.dir != nullptr; ++i) {
      // The failed script has no conversion to compare: an output folder gets no file for it, and
      // in place it keeps its old text.
      if (i == 3)
        continue;
      // EXPECT_TRUE keeps a mismatch from printing two texts of several hundred kilobytes each;
      // the number of the script is printed instead.
      EXPECT_TRUE(ReadFile(Path(std::string(c.dir) + "/s" + std::to_string(i) +
                                ".txt")) == wholes[static_cast<size_t>(i)])
          << "script " << i;
    }
  }
}

// A tree deeper than PATH_MAX is walked, read and written whole.
TEST_F(QueltTest, TreeDeeperThanPathMax) {
#ifdef _WIN32
  GTEST_SKIP() << "PATH_MAX is POSIX's";
#else
  // Made and read a folder at a time: no path to them fits in PATH_MAX.
  const std::string part(120, 'd');
  // Forty folders with names of 120 letters and a slash each make 40 * 121 = 4840 bytes, more than
  // the 4096 of PATH_MAX on Linux. Each name by itself is well below the usual limit of 255, so a
  // walk that goes one folder at a time has no trouble with it.
  const int kDepth = 40;
  // This descriptor of the test's folder stays open until after the run. It is the starting point
  // for making the tree and again for reading the result.
  int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(0, mkdirat(folder, "in", 0755));
  int at = openat(folder, "in", O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < kDepth; ++depth) {
    ASSERT_EQ(0, mkdirat(at, part.c_str(), 0755));
    // The next folder is opened relative to the present one, so the present one may be closed only
    // afterwards. At most two folders of the tree are held open at a time, however deep it
    // becomes.
    int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  // By now the descriptor stands for the innermost folder, and the name is a single component.
  // This is how a file is made whose full path no system call would accept.
  int script = openat(at, "deep.txt", O_WRONLY | O_CREAT, 0644);
  // The whole text must be written in one call. A shorter script might still be converted, and the
  // comparison at the end would then blame quelt for it.
  ASSERT_EQ(static_cast<ssize_t>(strlen(kGood)), write(script, kGood, strlen(kGood)));
  close(script);
  close(at);
  // The command line names the two top folders, whose paths are short. The long paths arise inside
  // quelt, while it walks the one tree and builds the other.
  Ran ran = RunQuelt({"-o", Path("out"), Path("in")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.err;
  // The message is compared whole, so a warning about a folder that was passed over for its long
  // path would fail the test too.
  EXPECT_EQ("quelt: 1 script: 1 converted\n", ran.err);
  at = openat(folder, "out", O_RDONLY | O_DIRECTORY);
  // The output repeats the tree below in, without the name in itself, so the same forty steps lead
  // to the converted script. The loop ends early when a folder is missing, and the descriptor is
  // then -1 for the check that follows.
  for (int depth = 0; depth < kDepth && at >= 0; ++depth) {
    int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  ASSERT_GE(at, 0);
  // One read has to take in the whole conversion, so the script must stay small enough for its
  // output to fit these 4096 bytes. A longer output would be cut and fail the comparison.
  char text[4096];
  int converted = openat(at, "deep.txt", O_RDONLY);
  // An output that cannot be opened gives the length -1, which the check below reports after the
  // descriptors have been closed. That keeps a missing file apart from one with the wrong text.
  ssize_t length = converted < 0 ? -1 : read(converted, text, sizeof text);
  close(converted);
  close(at);
  close(folder);
  ASSERT_GT(length, 0);
  EXPECT_EQ(kGoodConverted, std::string(text, static_cast<size_t>(length)));
  // rm works a folder at a time, where std::filesystem would not.
  Shell(dir_, "rm -rf in out");
#endif
}

// In place keeps set-user-ID, set-group-ID and sticky, where the owner is
// kept: quelt sets the owner first, which would clear them.
TEST_F(QueltTest, InPlaceKeepsSetIdBits) {
#ifdef _WIN32
  GTEST_SKIP() << "mode bits are POSIX's";
#else
  // Set-user-ID alone, both set-ID bits together, set-group-ID alone, and sticky, each with other
  // permission bits beside it. A mode that came back without its special bit would be caught, and
  // so would one that gained a bit or lost a permission.
  for (mode_t mode : {04755, 06775, 02750, 01644}) {
    SCOPED_TRACE(mode);
    // The script is written in the old style again for each mode. The run before converted it, and
    // a script already in the new style is not replaced, so nothing would be tested.
    WriteFile(Path("a.txt"), kGood);
    // The mode is set after the text is written, not before, because writing to a file can itself
    // clear the set-ID bits.
    chmod(Path("a.txt").c_str(), mode);
    ASSERT_EQ(0, RunQuelt({"--in-place", Path("a.txt")}, scratch_).status);
    struct stat info;
    ASSERT_EQ(0, stat(Path("a.txt").c_str(), &info));
    // The mask keeps the nine permission bits and the three special ones and drops the type of the
    // file: a regular file's 0104755 becomes 04755, which can be compared with the mode set above.
    EXPECT_EQ(mode, info.st_mode & 07777);
  }
#endif
}
// In place keeps a script's permission bits, and a hard link to it keeps
// the old text, as sed -i does.
TEST_F(QueltTest, InPlaceKeepsPermissionsAndReplacesTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  WriteFile(Path("a.txt"), kGood);
  // Made before the run, while both names stand for one file. Which of the texts this second name
  // shows afterwards tells whether the script was replaced or written over.
  fs::create_hard_link(FsPath(Path("a.txt")), FsPath(Path("link.txt")));
  // Read and write for the owner and read for the group, 0640. A new file usually has other
  // permissions, so the result below shows that they were carried over and not just left to the
  // default.
  fs::permissions(FsPath(Path("a.txt")),
                  fs::perms::owner_read | fs::perms::owner_write |
                      fs::perms::group_read);
  Ran ran = RunQuelt({"--in-place", Path("a.txt")}, scratch_);
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_EQ(kGoodConverted, ReadFile(Path("a.txt")));
  // Had quelt written into the file itself, both names would show the new text. The old text here
  // means that a new file took the name a.txt and the old one was left alone.
  EXPECT_EQ(kGood, ReadFile(Path("link.txt")));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
            fs::status(FsPath(Path("a.txt"))).permissions());
#endif
}

// What a name given to --in-place may be besides a regular file.
enum class Node { kCharDevice, kBlockDevice, kFifo, kSocket };

// One node and the way in which it is named. With throughLink the command line names the link, and
// what the link points to decides whether quelt refuses it.
struct NodeCase {
  const char* name;
  Node node;
  bool throughLink;  // named by a symbolic link to it
};

// The test framework finds this function by the type of its argument and uses it to print a
// parameter; otherwise it would print the bytes of the structure. It has to stay in the namespace
// of NodeCase to be found.
void PrintTo(const NodeCase& c, std::ostream* os) {
  *os << c.name;
}

// QueltTest brings the folders and helpers of an ordinary test and has no parameter. The second
// base adds GetParam, which TEST_P needs.
class NotRegularFileTest : public QueltTest,
                           public testing::WithParamInterface<NodeCase> {};

#ifndef _WIN32
// A socket bound at `path`, left there when it is closed.
bool BindSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path is an array of fixed size, 108 bytes on Linux, and must also hold the terminating
  // zero. A path of 107 bytes still fits and one of 108 does not, hence >= and not >. Without this
  // check the copy below would run past the array.
  if (path.size() >= sizeof address.sun_path)
    return false;
  // One byte more than the path's length is copied, to take the terminating zero along.
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int bound = socket(AF_UNIX, SOCK_STREAM, 0);
  if (bound < 0)
    return false;
  // It is bind that makes the node in the file system; socket alone makes none. Nothing listens on
  // it, since the test needs the node and not a connection.
  const bool made =
      bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // Closing the descriptor does not remove the name, so the node stays for quelt to meet.
  close(bound);
  return made;
}

// Makes `node` at `path`; false, with why in `*skip` when this machine may
// not have it.  The devices are the null device and the first loop device:
// a quelt that opened one would do no harm in reading it.
bool MakeNode(Node node, const std::string& path, std::string* skip) {
  switch (node) {
    case Node::kCharDevice:
    case Node::kBlockDevice: {
      // Both kinds of device are made by the same call and differ in the type bit and the device
      // numbers alone, so they share a branch.
      const bool character = node == Node::kCharDevice;
      if (mknod(path.c_str(), (character ? S_IFCHR : S_IFBLK) | 0644,
                character ? makedev(1, 3) : makedev(7, 0)) == 0)
        return true;
      // A refusal for want of permission says something about the machine, not about quelt, so it
      // fills in a reason and the test is skipped. Another error leaves the reason empty, and the
      // caller then fails the test.
      if (errno == EPERM)
        *skip = "mknod is not permitted here (it takes root, and a container "
                "that allows it)";
      return false;
    }
    case Node::kFifo:
      return mkfifo(path.c_str(), 0644) == 0;
    case Node::kSocket:
      return BindSocket(path);
  }
  return false;
}
#endif

// In place replaces regular files only: a node named, or the one a link
// named points to, is neither read nor replaced, and stays the node it was.
TEST_P(NotRegularFileTest, IsNeitherReadNorReplacedInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "mknod, FIFOs and sockets are POSIX's; a device named on "
                  "Windows (NUL, CON) is no file on a disk, which the run "
                  "refuses when it is planned (status 2), before anything is "
                  "read or written";
#else
  const NodeCase& c = GetParam();
  const std::string node = Path("node");
  std::string skip;
  // The reason decides what a failure means: with one the test is skipped, without one it fails
  // with the system's error. A case can therefore not be passed over in silence because its node
  // could not be made.
  if (!MakeNode(c.node, node, &skip)) {
    if (!skip.empty())
      GTEST_SKIP() << skip;
    FAIL() << "cannot make " << node << ": " << strerror(errno);
  }
  std::string named = node;
  // The link holds the bare name "node", which is resolved from the folder of the link. Both lie
  // in the test's folder, so it leads to the node made above.
  if (c.throughLink) {
    named = Path("link");
    fs::create_symlink("node", FsPath(named));
  }
  struct stat before;
  // lstat looks at the node itself. It is taken just before the run, and its numbers are what the
  // node is compared with afterwards.
  ASSERT_EQ(0, lstat(node.c_str(), &before));
  // A quelt that opened the FIFO to read it would wait for a writer.
  Ran ran = RunQuelt({"--in-place", named}, scratch_, "timeout -k 1 20 ");
  // The status also shows that quelt came to an end by itself: timeout answers 124 when the twenty
  // seconds run out. A run stuck on the FIFO thus fails here and does not hang the tests.
  EXPECT_EQ(1, ran.status);
  // The message has the name from the command line, which is that of the link when the node is
  // reached through one.
  EXPECT_EQ("Unable to open output file " + named + "\n", ran.out);
  EXPECT_EQ("quelt: " + named + ": not a regular file; not replaced\n"
            "quelt: 1 script: 1 failed\n",
            ran.err);
  struct stat after;
  ASSERT_EQ(0, lstat(node.c_str(), &after));
  // Type, file system, inode number and device number together say that it is the same node. A new
  // regular file under the name would differ in type; a node removed and made again could have the
  // same type and device numbers, and is told by its inode number.
  EXPECT_EQ(before.st_mode & S_IFMT, after.st_mode & S_IFMT);
  EXPECT_EQ(before.st_dev, after.st_dev);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_rdev, after.st_rdev);
  // For a link two things could go wrong: the node behind it could be replaced, which was checked
  // above, or the link itself could give way to a file. So the link must still be a link, and hold
  // the same text.
  if (c.throughLink) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(FsPath(named))));
    EXPECT_EQ("node", fs::read_symlink(FsPath(named)).string());
  }
  // Nothing was made beside it, not even a temporary file.
  EXPECT_EQ(c.throughLink ? 2u : 1u, PathsBelow(dir_).size());
#endif
}

// Each of the four kinds comes twice, named directly and through a symbolic link. A new kind needs
// both lines here, and a branch in MakeNode.
const NodeCase kNodeCases[] = {
    {"CharacterDevice", Node::kCharDevice, false},
    {"BlockDevice", Node::kBlockDevice, false},
    {"Fifo", Node::kFifo, false},
    {"Socket", Node::kSocket, false},
    {"LinkToACharacterDevice", Node::kCharDevice, true},
    {"LinkToABlockDevice", Node::kBlockDevice, true},
    {"LinkToAFifo", Node::kFifo, true},
    {"LinkToASocket", Node::kSocket, true},
};
// The prefix tells these tests by the mode they run, as in
// InPlace/NotRegularFileTest.IsNeitherReadNorReplacedInPlace/Fifo, and the case's name takes the
// place of an index.
INSTANTIATE_TEST_SUITE_P(InPlace, NotRegularFileTest, testing::ValuesIn(kNodeCases),
                         [](const testing::TestParamInfo<NodeCase>& info) {
                           return std::string(info.param.name);
                         });

// Without /proc, a name in place is opened for reading by name again,
// and taken as the file it judged.
TEST_F(QueltTest, InPlaceWithoutProcConvertsTheFileJudged) {
#ifdef _WIN32
  GTEST_SKIP() << "/proc is Linux's";
#else
#ifdef QUELT_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime reads its options and the threads it "
                  "stops from /proc, and fails the run without it";
#endif
  // unshare -m gives the command mounts of its own, so /proc disappears for it and not for the
  // machine. umount -l detaches /proc even while it is in use. The lone "-" fills $0, so that the
  // command appended after it arrives whole in "$@", and exec makes its exit status that of the
  // run.
  const std::string withoutProc = "unshare -m sh -c 'umount -l /proc && exec \"$@\"' - ";
  // The same prefix is first tried with the command true, which cannot fail by itself. A status
  // other than 0 therefore comes from unshare or umount, and the test is skipped instead of
  // blaming quelt.
  if (Shell(dir_, withoutProc + "true 2>/dev/null") != 0)
    GTEST_SKIP() << "this machine lets the test unmount nothing (it takes root, "
                    "and a kernel and container that allow it)";
  // One script is named directly and one through a link, since finding the file behind a name
  // takes one more step for a link. b.txt itself is not named on the command line, so it can be
  // converted through the link alone.
  MakeFiles(dir_, {{"a.txt", kGood}, {"b.txt", kGood}, Symlink("link.txt", "b.txt")});
  Ran ran = RunQuelt({"--in-place", Path("a.txt"), Path("link.txt")}, scratch_,
                     withoutProc);
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_EQ(kGoodConverted, ReadFile(Path("a.txt")));
  // The new text must arrive in the file the link points to.
  EXPECT_EQ(kGoodConverted, ReadFile(Path("b.txt")));
  // Together with the check above this shows that the link was followed and not replaced: a
  // regular file under the name link.txt would fail here.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(FsPath(Path("link.txt")))));
#endif
}

}  // namespace
