// The main of every test program (quorvex_add_gtest). Two things differ
// from GoogleTest's own main, both so that CTest cannot count a run that
// tested nothing as passed:
// - A failure in a suite's set-up ends the program at once with 1. Left to
//   GoogleTest, the suite's cases would be reported "[  SKIPPED ]", and
//   CTest, which takes that text for a skip whatever the exit code, would
//   count the failed set-up as skipped.
// - A run in which nothing failed and nothing passed (the case skipped
//   itself, or nothing ran) ends with 77, CTest's skip code for the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SuiteSetUpGuard : public testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const testing::TestSuite& suite) override { suite_in_set_up_ = suite.name(); }
  void OnTestStart(const testing::TestInfo&) override { suite_in_set_up_ = nullptr; }

  // Called with GoogleTest's lock held: nothing here may ask it anything.
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!suite_in_set_up_ || !result.failed()) return;
    std::printf("[  FAILED  ] %s: its set-up failed (above), so none of its cases ran\n", suite_in_set_up_);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }

 private:
  const char* suite_in_set_up_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // After the default printer, which prints the failure itself first.
  testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpGuard);
  const int result = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(list_tests)) return result;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (result != 0 || unit.Failed()) return 1;
  if (unit.successful_test_count() == 0) return 77;
  return 0;
}
