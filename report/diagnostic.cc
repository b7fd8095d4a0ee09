/*
 * Turns diagnoses of script lines, refused outputs and system errors into message text; the caller
 * prints it. During a run, CollectMalformed and CollectWarning receive pieces and share one
 * MalformedDescriptions, adding text to it and, when `records` is set, a MalformedRecord.
 * DescribeMalformed joins a heading worded by Reason to the source and caret lines of ShowSource,
 * while RecordOf puts the same wording beside UTF-16 columns. FinishDescriptions comes last, since
 * it reads the counts and offsets the collectors left. The remaining public functions build single
 * messages from their arguments alone. Paths are shown through ShowPath and quoted script text
 * through EscapeText.
 */
#include "report/diagnostic.h"

#include "files/errors.h"
#include "translate/request_kind.h"
#include "translate/suggestion.h"
#include "translate/text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// SGR escapes: 1 is bold, 31 red, 35 magenta, and 0 resets everything. Text that must stay bold
// after a kReset therefore needs kBold again, as in DescribeMalformed.
const char kBold[] = "\033[1m";
const char kBoldRed[] = "\033[1;31m";
const char kBoldMagenta[] = "\033[1;35m";
const char kReset[] = "\033[0m";

// The source line shows at most this many cells of the piece, so that it
// fits a terminal of 80 columns with the "..." on both sides.
const size_t kMaxShownCells = 72;
// Of those, at most this many come before the fault.
const size_t kMaxCellsBeforeFault = 24;
// A quoted field longer than this is cut.
const size_t kMaxQuotedBytes = 60;

// The piece without the LF that ends its line.  A CR before it is a
// character of the line (a CR LF was read as LF before), and may be the
// fault itself.
size_t LineLength(const MalformedPiece& piece) {
  size_t length = piece.length;
  // The length is tested first, so an empty piece reads nothing before its text. At most one LF
  // comes off: "a\r\n" gives 2, where the hash in RecordOf would drop the CR as well.
  if (length > 0 && piece.text[length - 1] == '\n')
    --length;
  return length;
}

// Exactly 60 bytes are shown whole; of 61, the first 60 are shown, with "..." inside the closing
// quote. The limit counts bytes before escaping, so the result can be longer.
std::string Quote(const char* text, size_t length) {
  // A UTF-8 sequence cut at the limit shows as escapes.
  if (length > kMaxQuotedBytes)
    return "\"" + EscapeText(text, kMaxQuotedBytes) + "...\"";
  return "\"" + EscapeText(text, length) + "\"";
}

std::string Plural(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The fields of `text` from `at` to the end of its line.
int64_t FieldsFrom(const char* text, size_t length, size_t at) {
  int64_t fields = 0;
  bool inField = false;
  for (size_t i = at; i < length && text[i] != '\n'; ++i) {
    const bool blank = text[i] == ' ' || text[i] == '\t';
    // A field is counted at its first byte, where a non-blank follows a blank or the starting
    // point. Starting inside a field counts the rest of it as one: "#a b c" from 0 gives 3.
    if (!blank && !inField)
      ++fields;
    inField = !blank;
  }
  return fields;
}

// The class number that ends where `diagnosis` starts: its sign and
// digits.
std::string ClassNumberBefore(const MalformedPiece& piece) {
  // Walks back from the fault over digits, then over one sign at most. With "-12abc" and column 3,
  // `start` goes from 3 to 1, then to 0 for the sign, and the answer is "-12".
  size_t start = piece.diagnosis.column;
  while (start > 0 && piece.text[start - 1] >= '0' && piece.text[start - 1] <= '9')
    --start;
  if (start > 0 && (piece.text[start - 1] == '-' || piece.text[start - 1] == '+'))
    --start;
  return std::string(piece.text + start, piece.diagnosis.column - start);
}

const char* BecameText(LongLine::Became became) {
  switch (became) {
    case LongLine::Became::kRequest:
      return "a request line";
    case LongLine::Became::kComment:
      return "a comment";
    case LongLine::Became::kBlank:
      break;
  }
  return "a blank line";
}

// What the pieces after the first of a long line became.
std::string LaterPieces(const LongLine& line) {
  std::string said;
  for (int i = 0; i < line.laterCount; ++i) {
    const LongLine::Later& later = line.later[i];
    // Pieces are numbered from 1 and `later` starts at the second, hence i + 2. The verb is said
    // once: "piece 2 (column 1024) became a comment, piece 3 (column 2047) a blank line".
    said += (i == 0 ? "piece " : ", piece ") + std::to_string(i + 2) + " (column " +
            std::to_string(later.column) + ")" + (i == 0 ? " became " : " ") +
            BecameText(later.became);
  }
  // The first piece and those listed above are taken off the total: 7 pieces with 2 listed leave
  // "and 4 more".
  const int64_t more = line.pieces - 1 - line.laterCount;
  if (more > 0)
    said += ", and " + std::to_string(more) + " more";
  return said;
}

// How a line longer than a piece is read.
std::string ReadInPieces(const LongLine& line) {
  // When `longer` is set, the length and the number of pieces are only lower bounds, and both are
  // worded so.
  return std::string("the line is ") + (line.longer ? "more than " : "") +
         std::to_string(line.length) + " characters long, read in " +
         (line.longer ? "at least " : "") + Plural(line.pieces, "piece", "pieces") +
         " of at most " + std::to_string(kMaxPieceLength) +
         " characters (its LF included), each converted as a line of its own";
}

std::string WarningReason(const MalformedPiece& piece, const std::string& quoted) {
  const Diagnosis& diagnosis = piece.diagnosis;
  switch (diagnosis.fault) {
    case Fault::kUrlsDropped:
      return Plural(static_cast<int64_t>(diagnosis.dropped), "URL", "URLs") +
             " past the 100th dropped: a request line makes at most 100 "
             "requests";
    case Fault::kAfterClassNumber:
      return quoted + " after the class number is dropped: the class is " +
             ClassNumberBefore(piece);
    case Fault::kNoUrl:
      return "a request line without a URL: nothing is written for it";
    case Fault::kUrlIsComment: {
      // FieldsFrom counts the field at the fault too, so 1 comes off: "#a b c" has 3 fields, 2 of
      // them after the "#a". When none is left, `fields` is built but not used.
      const int64_t after =
          FieldsFrom(piece.text, piece.length, diagnosis.column) - 1;
      const std::string fields =
          after == 1 ? "the field" : "the " + std::to_string(after) + " fields";
      return quoted +
             (after > 0 ? " and " + fields + " after it are taken as URLs"
                        : " is taken as a URL") +
             ", not as a comment: a comment starts a line";
    }
    case Fault::kReadInPieces: {
      // Without a LongLine there are no numbers to give, so the general answer at the end is used.
      if (piece.longLine == nullptr)
        break;
      const LongLine& line = *piece.longLine;
      if (line.piece == 1)
        return ReadInPieces(line) + "; break the line";
      return ReadInPieces(line) + ": " + LaterPieces(line) + "; break the line";
    }
    default:
      break;
  }
  return "line changed";
}

// What a fault in a piece that is not the first of its line owes to the
// pieces.
std::string InLongLine(const MalformedPiece& piece) {
  // `longLine` must not be null here; Reason tests it before calling.
  const LongLine& line = *piece.longLine;
  return "; " + ReadInPieces(line) + ": this is piece " + std::to_string(line.piece) +
         ", and the line numbers of standard output count pieces: it is line " +
         std::to_string(piece.number) + " there; break the line";
}

}  // namespace

// Adds to FaultReason what depends on how the piece is reported. The two additions exclude each
// other: a warning reported as a fault gets only " (--strict)", even in a later piece of a long
// line. RecordOf sets `inLongLine` by the same conditions, so the two must change together.
std::string Reason(const MalformedPiece& piece, bool warning) {
  std::string reason = FaultReason(piece);
  if (IsWarning(piece.diagnosis.fault) && !warning)
    reason += " (--strict)";
  else if (!warning && piece.longLine != nullptr && piece.longLine->piece > 1)
    reason += InLongLine(piece);
  return reason;
}

std::string FaultReason(const MalformedPiece& piece) {
  const Diagnosis& diagnosis = piece.diagnosis;
  // The quote is made before the fault is looked at, so `quoteStart` and `quoteLength` must lie
  // within the piece for every fault, even one whose message quotes nothing.
  std::string quoted =
      Quote(piece.text + diagnosis.quoteStart, diagnosis.quoteLength);
  if (IsWarning(diagnosis.fault))
    return WarningReason(piece, quoted);
  switch (diagnosis.fault) {
    case Fault::kNotAClassNumber:
      return quoted + " is not a class number";
    case Fault::kClassOutOfRange:
      return "class number " + quoted +
             " is outside -2147483648 to 2147483647";
    case Fault::kNoRequestKind:
      return "no request kind after the class number";
    case Fault::kUnknownRequestKind: {
      // The suggestion is sought from the raw bytes of the field, not from `quoted`, which is
      // escaped and may be cut.
      std::string suggestion = SuggestRequestKind(
          piece.text + diagnosis.quoteStart, diagnosis.quoteLength);
      if (!suggestion.empty())
        return "unknown request kind " + quoted + "; did you mean " +
               suggestion + "?";
      return "unknown request kind " + quoted +
             " (expected " QUELT_REQUEST_KINDS ")";
    }
    case Fault::kNulByte:
      return "NUL byte in the line";
    case Fault::kUtf16:
      return "the file looks like UTF-16 (a NUL byte after every other "
             "character): save it as UTF-8 or ANSI";
    default:
      break;
  }
  return "malformed line";
}

namespace {

// Which characters of `shown` the source line shows: [*first, *last),
// around the one at byte `at`.
void ChooseWindow(const std::vector<ShownCharacter>& shown, size_t at,
                  size_t* first, size_t* last) {
  // Finds the first character that ends after byte `at`, so a byte in the middle of a character
  // finds that whole character. Past the last character, `fault` is shown.size(), and the window
  // ends with the line.
  size_t fault = 0;
  while (fault < shown.size() && shown[fault].start + shown[fault].length <= at)
    ++fault;
  size_t cells = 0;
  *first = fault;
  while (*first > 0 && cells + shown[*first - 1].cells <= kMaxCellsBeforeFault) {
    --*first;
    cells += shown[*first].cells;
  }
  *last = fault;
  // `cells` still holds the width taken before the fault, so the limit is for the whole window.
  // With 100 one-cell characters and the fault at 50, the window is [26, 98): 24 cells before, 48
  // from the fault on.
  while (*last < shown.size() && cells + shown[*last].cells <= kMaxShownCells) {
    cells += shown[*last].cells;
    ++*last;
  }
  // Near the end of a line, what is left of the width goes to the start.
  while (*first > 0 && cells + shown[*first - 1].cells <= kMaxShownCells) {
    // With the fault at 95 of those 100 characters, the steps above give [71, 100), 29 cells; this
    // loop moves the start back by 43, to 28, and the 72 cells are full.
    --*first;
    cells += shown[*first].cells;
  }
}

// The source line and the caret line under it, each ending in LF.
// `colour`: the escape of the caret's colour, or null.
std::string ShowSource(const MalformedPiece& piece, const char* colour) {
  size_t length = LineLength(piece);
  std::vector<ShownCharacter> shown =
      ShowText(piece.text, length, TabShows::kAsItIs);
  const Diagnosis& diagnosis = piece.diagnosis;
  size_t first;
  size_t last;
  ChooseWindow(shown, diagnosis.column, &first, &last);

  // A piece that starts later in its line has text before it, so "..." is shown even when the
  // window starts at the piece's first character. The caret line gets three spaces to stay
  // aligned.
  const bool cutBefore = first > 0 || piece.column > 1;
  const bool cutAfter = last < shown.size() || piece.lineGoesOn;
  std::string source = cutBefore ? "..." : "";
  std::string caret = cutBefore ? "   " : "";
  // The fault's characters, or where the line ends for a fault of none.
  const size_t faultStart = diagnosis.column;
  // A fault of no length counts as one byte, so that a character standing there gets the caret.
  const size_t faultEnd = faultStart + (diagnosis.length > 0 ? diagnosis.length : 1);
  std::string marks;
  size_t marksAt = std::string::npos;
  for (size_t i = first; i < last; ++i) {
    const ShownCharacter& one = shown[i];
    source += one.text;
    // Both ranges are half-open, and any overlap marks the whole character: one at byte 4 of
    // length 3 is marked for a fault of bytes [5, 6).
    if (one.start + one.length > faultStart && one.start < faultEnd) {
      if (marks.empty()) {
        marksAt = caret.size();
        // The caret stands under the first cell and tildes fill the rest of the fault: a character
        // shown in four cells gives "^~~~".
        marks = "^" + std::string(one.cells - 1, '~');
      } else {
        marks += std::string(one.cells, '~');
      }
    } else if (marks.empty()) {
      // A tab is repeated as a tab, so both lines reach the same column whatever the terminal's
      // tab stops. Padding stops once the marks have begun.
      caret += one.text == "\t" ? std::string("\t") : std::string(one.cells, ' ');
    }
  }
  if (cutAfter)
    source += "...";
  // No character shown overlaps the fault, as when it is at the LF that LineLength left out: the
  // caret goes just after the last character.
  if (marks.empty()) {
    marksAt = caret.size();
    marks = "^";
  }
  caret.resize(marksAt);
  caret += colour != nullptr ? colour + marks + kReset : marks;
  return source + "\n" + caret + "\n";
}

}  // namespace

std::string DescribeMalformed(const std::string& rawPath,
                              const MalformedPiece& piece, bool colour,
                              bool warning) {
  const std::string path = ShowPath(rawPath);
  char place[64];
  // `piece.column` counts from 1 and `diagnosis.column` is a byte offset from 0, so their sum
  // counts from 1: 1 and 4 give column 5. This column is in bytes, unlike those of RecordOf.
  snprintf(place, sizeof place, ":%" PRId64 ":%" PRId64 ":", piece.line,
           piece.column + static_cast<int64_t>(piece.diagnosis.column));
  const char* label = warning ? "warning:" : "error:";
  const char* marked = warning ? kBoldMagenta : kBoldRed;
  std::string first;
  if (colour) {
    // kReset after the label ends the bold as well as the colour, so kBold is given again for the
    // reason. Apart from the escapes, the text must stay the same as in the branch below.
    first = kBold + path + place + " " + marked + label + kReset + kBold +
            " " + Reason(piece, warning) + kReset;
  } else {
    first = path + place + " " + label + " " + Reason(piece, warning);
  }
  return first + "\n" + ShowSource(piece, colour ? marked : nullptr);
}

// The three parts are independent, and the answer is empty when none applies. With 23 malformed
// pieces and 20 shown, the first part says 3 more were not shown.
std::string SummarizeMalformed(const std::string& path, const ScriptEnd& end) {
  std::string summary;
  char line[128];
  if (end.malformedPieces > kMaxShownMalformedPieces) {
    snprintf(line, sizeof line, "quelt: %" PRId64 " more malformed %s not shown\n",
             end.malformedPieces - kMaxShownMalformedPieces,
             end.malformedPieces - kMaxShownMalformedPieces == 1 ? "line"
                                                                    : "lines");
    summary += line;
  }
  if (end.readOn) {
    snprintf(line, sizeof line, "quelt: %" PRId64 " malformed %s in ",
             end.malformedPieces,
             end.malformedPieces == 1 ? "line" : "lines");
    // The path is appended to the string rather than formatted into `line`, whose size is fixed
    // while a path's length is not.
    summary += line + ShowPath(path) + "\n";
  }
  if (end.stoppedLooking) {
    snprintf(line, sizeof line,
             "quelt: stopped looking after %" PRId64 " malformed lines\n",
             kMaxMalformedPieces);
    summary += line;
  }
  return summary;
}

std::string DescribeSystemError(const std::string& path, int error) {
  return "quelt: " + ShowPath(path) + ": " + ReasonOf(error) + "\n";
}

std::string DescribeKeptOriginal(const std::string& path, const std::string& kept) {
  return "quelt: " + ShowPath(path) + ": " + ReasonOf(kChangedDuringRun) +
         "; its original is kept as " + ShowPath(kept) + "\n";
}

std::string DescribeEarlierTemporary(const std::string& path) {
  return "quelt: warning: " + ShowPath(path) +
         ": a temporary of an earlier quelt run; it may hold a script: look "
         "before removing it\n";
}

std::string DescribeKeptLineEnds(const std::string& path, bool crlf, bool copied,
                                 const char* eol) {
  return "quelt: note: " + ShowPath(path) + ": already in the new style, with " +
         (crlf ? "CR LF" : "LF") + " line ends; " +
         (copied ? "copied as it is" : "left as it is") + " (--eol " + eol + ")\n";
}

std::string DescribeOnlyLineEnds(const std::string& path, bool crlf) {
  return "quelt: " + ShowPath(path) + ": differs only in line ends (" +
         (crlf ? "CR LF" : "LF") + "); --eol " + (crlf ? "crlf" : "lf") +
         " would make it current\n";
}

std::string DescribeNoFolderLock(int error) {
  return std::string("quelt: warning: folders could not be locked (") +
         strerror(error) +
         "): runs of quelt in the same folders at once may undo each other's "
         "replacements\n";
}

std::string DescribeRunError(int error) {
  // An error of 0 would be worded as a success, so it is reported as EIO.
  return std::string("quelt: ") + strerror(error != 0 ? error : EIO) + "\n";
}

// Only kInput uses `samePath`: paths spelled alike need no mention of another name or link. kNone
// gives an empty string, without even a line end.
std::string DescribeRefusal(const std::string& output, const std::string& input,
                            OutputRefusal refusal, bool samePath) {
  const std::string out = "quelt: " + ShowPath(output) + ": ";
  const std::string in = ShowPath(input);
  switch (refusal) {
    case OutputRefusal::kInput:
      return out + "is the input file " + in +
             (samePath ? "\n" : " (by another name or link)\n");
    case OutputRefusal::kMaybeInput:
      return out + "may be the input file " + in +
             ": one of them is on an overlay mount, which shows one file on "
             "two devices, and both have the same size, modification time "
             "and first 64 KiB\n";
    case OutputRefusal::kStandardOutput:
      return out + "is the file standard output writes to\n";
    case OutputRefusal::kStandardError:
      return out + "is the file standard error writes to\n";
    case OutputRefusal::kInputOfRun:
      return out + "is one of the scripts of this run\n";
    case OutputRefusal::kNone:
      break;
  }
  return "";
}

MalformedRecord RecordOf(const MalformedPiece& piece, bool warning) {
  const Diagnosis& diagnosis = piece.diagnosis;
  MalformedRecord record;
  record.line = piece.line;
  // Bytes before the fault are converted to UTF-16 units: a two-byte letter and a four-byte emoji
  // are 6 bytes but 3 units, so from `unitColumn` 1 the fault starts at 4. A fault of no length
  // ends where it starts.
  record.startColumn =
      piece.unitColumn +
      static_cast<int64_t>(CountUtf16Units(piece.text, diagnosis.column));
  record.endColumn =
      record.startColumn +
      static_cast<int64_t>(
          CountUtf16Units(piece.text + diagnosis.column, diagnosis.length));
  record.fault = diagnosis.fault;
  record.warning = warning;
  record.inLongLine = !warning && !IsWarning(diagnosis.fault) &&
                      piece.longLine != nullptr && piece.longLine->piece > 1;
  record.message = Reason(piece, warning);
  size_t length = piece.length;
  // Every CR and LF at the end is dropped, so a line hashes the same whichever line end it has.
  while (length > 0 && (piece.text[length - 1] == '\n' || piece.text[length - 1] == '\r'))
    --length;
  record.lineHash = HashText(kTextHashStart, piece.text, length);
  return record;
}

namespace {

// Starts with a space because it follows its subject: "; the file" in a record's message, the path
// in the note of FinishDescriptions.
const char kConvertedTwice[] =
    " looks like a new-style script already (converted twice?)";

}  // namespace

namespace {

// Where what is said of the line of `piece` starts, if it is a new line.
void NoteLine(MalformedDescriptions* descriptions, const MalformedPiece& piece) {
  // A further piece of the same line keeps the marks where the line's first message began;
  // CollectWarning inserts there.
  if (descriptions->lastLine == piece.line)
    return;
  descriptions->lastLine = piece.line;
  // The marks are the present ends of the text and the records, so NoteLine has to run before
  // anything about the piece is added.
  descriptions->lastLineText = descriptions->text.size();
  descriptions->lastLineRecord =
      descriptions->records != nullptr ? descriptions->records->size() : 0;
}

}  // namespace

void CollectMalformed(void* context, const MalformedPiece& piece) {
  MalformedDescriptions* descriptions =
      static_cast<MalformedDescriptions*>(context);
  // A file that is not old style is told once: its first fault says what
  // it is, and its other lines would only say it again.
  if (descriptions->notOldStyle)
    return;
  const bool first = descriptions->described == 0;
  if (first)
    descriptions->notOldStyle =
        piece.diagnosis.fault == Fault::kUtf16 || piece.diagnosis.newStyle;
  NoteLine(descriptions, piece);
  if (descriptions->records != nullptr) {
    // Recorded before the limit on descriptions is tested, so pieces that are not shown still
    // reach the records.
    descriptions->records->push_back(RecordOf(piece, false));
    if (first && piece.diagnosis.newStyle)
      descriptions->records->back().message +=
          std::string("; the file") + kConvertedTwice;
  }
  if (descriptions->described == kMaxShownMalformedPieces)
    return;
  ++descriptions->described;
  descriptions->text +=
      DescribeMalformed(descriptions->path, piece, descriptions->colour, false);
  if (first) {
    // Remembers the end of the first description, where FinishDescriptions puts its note.
    descriptions->afterFirst = descriptions->text.size();
    descriptions->firstLooksNewStyle = piece.diagnosis.newStyle;
  }
}

void CollectWarning(void* context, const MalformedPiece& piece) {
  MalformedDescriptions* descriptions =
      static_cast<MalformedDescriptions*>(context);
  // Counted before either limit is applied; FinishDescriptions subtracts `warningsShown` from it
  // to tell how many were left out.
  ++descriptions->warned;
  // The warning of a line read in pieces comes once the line has been
  // read: it goes before what its pieces said.
  const bool before = piece.diagnosis.fault == Fault::kReadInPieces &&
                      descriptions->lastLine == piece.line;
  // For a line already told of, this leaves the marks alone, so the inserts below land ahead of
  // what its pieces said.
  NoteLine(descriptions, piece);
  // The limit is compared with the size of the whole vector, which CollectMalformed fills too, so
  // faults recorded earlier use up room for warnings.
  if (descriptions->records != nullptr &&
      descriptions->records->size() < kMaxRecordedWarnings) {
    std::vector<MalformedRecord>& records = *descriptions->records;
    records.insert(before ? records.begin() + static_cast<std::ptrdiff_t>(
                                                  descriptions->lastLineRecord)
                          : records.end(),
                   RecordOf(piece, true));
  }
  if (descriptions->warningsShown == kMaxShownWarnings)
    return;
  ++descriptions->warningsShown;
  const std::string described =
      DescribeMalformed(descriptions->path, piece, descriptions->colour, true);
  descriptions->text.insert(before ? descriptions->lastLineText
                                   : descriptions->text.size(),
                            described);
}

// Works on a copy of the text, so `descriptions` is unchanged. `quiet` leaves out the note but not
// the count of warnings.
std::string FinishDescriptions(const MalformedDescriptions& descriptions) {
  std::string text = descriptions.text;
  const int64_t notShown = descriptions.warned - descriptions.warningsShown;
  if (notShown > 0)
    text += "quelt: " + Plural(notShown, "more warning", "more warnings") + " in " +
            ShowPath(descriptions.path) + " not shown\n";
  if (descriptions.described > 0 && descriptions.firstLooksNewStyle &&
      !descriptions.quiet) {
    // The count above was added at the end, so it has not shifted `afterFirst`.
    text.insert(descriptions.afterFirst,
                "quelt: note: " + ShowPath(descriptions.path) + kConvertedTwice +
                    "\n");
  }
  return text;
}
