// A case of the suite tables: the files made before the run, the command
// line, and what the run says and leaves, compared whole.  The tables of
// the forms and of Windows names share the one test of these cases.

#ifndef QUELT_TESTING_SUITE_CASE_H_
#define QUELT_TESTING_SUITE_CASE_H_

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/quelt_runner.h"

// What a path holds after the run.
struct Left {
  enum What { kGoodConverted, kAbsent, kUnchanged, kLargeScriptConverted };
  std::string path;
  What what;
};
// The conversion of kGood.
Left Converted(const std::string& path);
Left Absent(const std::string& path);
// The bytes it held before the run.
Left Unchanged(const std::string& path);
Left LargeConverted(const std::string& path);

// In a suite case's messages each "/" is a separator, a "\" on Windows;
// this is a "/" on every platform.
extern const char kSlash[];

struct SuiteCase {
  const char* name;
  std::vector<Made> files;
  // Run in the case's folder, so that messages name short relative paths.
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;  // all of it
  std::vector<Left> after;
  Platforms platforms;
  const char* whyNotElsewhere = nullptr;  // when it is not the usual reason
  const char* input = "";  // the file standard input reads, if any
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SuiteCase& c, std::ostream* os);
std::string NameOfSuiteCase(const testing::TestParamInfo<SuiteCase>& info);

class SuiteTest : public QueltTest,
                  public testing::WithParamInterface<SuiteCase> {};

#endif  // QUELT_TESTING_SUITE_CASE_H_
