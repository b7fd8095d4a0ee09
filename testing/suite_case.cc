// The suite tables' cells.

#include "testing/suite_case.h"

// Builds the cells of the suite tables: the Left helpers pair a path with the state expected there
// after the run, and a case's name stands for it in listings.
Left Converted(const std::string& path) {
  return {path, Left::kGoodConverted};
}

Left Absent(const std::string& path) {
  return {path, Left::kAbsent};
}

Left Unchanged(const std::string& path) {
  return {path, Left::kUnchanged};
}

Left LargeConverted(const std::string& path) {
  return {path, Left::kLargeScriptConverted};
}

const char kSlash[] = "{/}";

void PrintTo(const SuiteCase& c, std::ostream* os) {
  *os << c.name;
}

std::string NameOfSuiteCase(const testing::TestParamInfo<SuiteCase>& info) {
  return info.param.name;
}
