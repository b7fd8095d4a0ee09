// A malformed piece as the run reported it, kept for comparison: by the
// run's tests and by its fuzz target.

#ifndef QUELT_TESTING_REPORTED_PIECE_H_
#define QUELT_TESTING_REPORTED_PIECE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "run/run.h"

struct Reported {
  int64_t number;
  int64_t line;
  int64_t column;
  std::string text;
  Fault fault;
  bool lineGoesOn = false;
  // Of a line longer than a piece: the pieces it is read as, and which of
  // them this one is; 0 for a line of one piece.
  int64_t pieces = 0;
  int64_t piece = 0;

  bool operator==(const Reported& other) const {
    return number == other.number && line == other.line &&
           column == other.column && text == other.text &&
           fault == other.fault && lineGoesOn == other.lineGoesOn &&
           pieces == other.pieces && piece == other.piece;
  }
};

inline Reported ReportedOf(const MalformedPiece& piece) {
  const LongLine* line = piece.longLine;
  return Reported{piece.number, piece.line, piece.column,
                  std::string(piece.text, piece.length), piece.diagnosis.fault,
                  piece.lineGoesOn, line != nullptr ? line->pieces : 0,
                  line != nullptr ? line->piece : 0};
}

// A MalformedFunction that appends to a std::vector<Reported>.
inline void CollectReported(void* context, const MalformedPiece& piece) {
  static_cast<std::vector<Reported>*>(context)->push_back(ReportedOf(piece));
}

// The malformed pieces and the warnings of a run, apart.
struct ReportedPieces {
  std::vector<Reported> malformed;
  std::vector<Reported> warned;
};
inline void CollectMalformedApart(void* context, const MalformedPiece& piece) {
  static_cast<ReportedPieces*>(context)->malformed.push_back(ReportedOf(piece));
}
inline void CollectWarnedApart(void* context, const MalformedPiece& piece) {
  static_cast<ReportedPieces*>(context)->warned.push_back(ReportedOf(piece));
}
inline FaultReport ReportApart(ReportedPieces* pieces) {
  return FaultReport{CollectMalformedApart, pieces, CollectWarnedApart};
}

#endif  // QUELT_TESTING_REPORTED_PIECE_H_
