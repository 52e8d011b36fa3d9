// The test programs' registration and main as CTest sees them: the probe's
// case (harness_probe_test.cpp) run through a copy of this folder's CTest
// file, once for each thing it can be told to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_files.h"
#include "test_process.h"

namespace {

// The CTest verdict on the probe's case run with `mode`: "Passed",
// "Failed", "Skipped" or what CTest printed instead.
std::string VerdictFor(const std::string& mode) {
  qvxtest::TempDir dir("harness");
  // A copy, so that this CTest run writes its records apart from the one
  // that runs this test.
  std::filesystem::copy_file(std::string(HARNESS_TEST_DIR) + "/CTestTestfile.cmake", dir.Sub("CTestTestfile.cmake"));
  int code = -1;
  const std::string out = qvxtest::RunProgram(
      {CTEST_COMMAND, "--test-dir", dir.path(), "-R", "^HarnessProbe\\.PassesUnlessTold$", "--no-tests=error"},
      {{"QUORVEX_HARNESS_PROBE", mode}}, &code);
  for (const char* verdict : {"***Failed", "***Skipped", "   Passed"}) {
    if (out.find(verdict) != std::string::npos) {
      std::string word = verdict;
      return word.substr(word.find_first_not_of("* "));
    }
  }
  return out;
}

TEST(TestHarness, CTestCountsWhatTheCaseDid) {
  const struct {
    const char* mode;
    const char* verdict;
  } cases[] = {
      {"", "Passed"},
      {"case-fails", "Failed"},
      {"case-skips", "Skipped"},
      // A suite whose set-up failed ran none of its cases: that is a failure,
      // not a skip.
      {"set-up-fails", "Failed"},
      {"set-up-adds-a-failure", "Failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(VerdictFor(c.mode), c.verdict) << "told: " << c.mode;
}

}  // namespace
