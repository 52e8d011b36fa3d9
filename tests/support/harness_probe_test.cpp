// Cases for the harness test (harness_test.cpp), which runs them through
// CTest as they are registered; QUORVEX_HARNESS_PROBE says what they do. Left
// alone they pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Mode() {
  const char* mode = std::getenv("QUORVEX_HARNESS_PROBE");
  return mode ? mode : "";
}

class HarnessProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Mode() == "set-up-fails") FAIL() << "the suite's set-up fails on purpose";
    if (Mode() == "set-up-adds-a-failure") ADD_FAILURE() << "the suite's set-up adds a failure on purpose";
  }
};

TEST_F(HarnessProbe, PassesUnlessTold) {
  if (Mode() == "case-skips") GTEST_SKIP() << "the case skips on purpose";
  if (Mode() == "case-fails") ADD_FAILURE() << "the case fails on purpose";
}

}  // namespace
