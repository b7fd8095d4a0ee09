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

  bool operator==(const Reported& other) const {
    return number == other.number && line == other.line &&
           column == other.column && text == other.text &&
           fault == other.fault && lineGoesOn == other.lineGoesOn;
  }
};

// A MalformedFunction that appends to a std::vector<Reported>.
inline void CollectReported(void* context, const MalformedPiece& piece) {
  static_cast<std::vector<Reported>*>(context)->push_back(
      Reported{piece.number, piece.line, piece.column,
               std::string(piece.text, piece.length), piece.diagnosis.fault,
               piece.lineGoesOn});
}

#endif  // QUELT_TESTING_REPORTED_PIECE_H_
