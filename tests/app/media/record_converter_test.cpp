// The converter's runner: its three outcomes, its time limit, and a UI
// thread that keeps running while it waits.
#include <gtest/gtest.h>
#include <signal.h>

#include "app/RecordConverter.h"
#include "kit/nbase/thread_registry.h"
#include "kit_test_util.h"
#include "test_files.h"

namespace {

class RecordConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nbase::ThreadRegistry::IsRegistered(0)) {
      ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(0));
    }
  }
};

TEST_F(RecordConverterTest, FinishedConverterIsReportedWhileTheUiThreadRuns) {
  qvxtest::TempDir dir("converter");
  std::string out = dir.Sub("done");
  RecordConverter converter;
  std::vector<RecordConverter::Outcome> outcomes;
  converter.Start(L"/bin/sh", L" -c \"sleep 1; echo x > " + win32::Utf8ToWide(out) + L"\"", 20000,
                  [&](RecordConverter::Outcome outcome) { outcomes.push_back(outcome); });
  EXPECT_TRUE(converter.Running());
  // A task posted now runs before the converter ends.
  bool ui_ran = false;
  nbase::ThreadRegistry::PostTo(0, [&] { ui_ran = outcomes.empty(); });
  ASSERT_TRUE(kit_test::RunUntil([&] { return !outcomes.empty(); }));
  EXPECT_TRUE(ui_ran);
  EXPECT_EQ(outcomes, std::vector<RecordConverter::Outcome>{RecordConverter::kFinished});
  EXPECT_EQ(qvxtest::ReadFile(out), "x\n");
  EXPECT_FALSE(converter.Running());
}

TEST_F(RecordConverterTest, ConverterPastItsLimitIsStopped) {
  qvxtest::TempDir dir("converter");
  std::string pid_file = dir.Sub("pid");
  RecordConverter converter;
  std::vector<RecordConverter::Outcome> outcomes;
  converter.Start(L"/bin/sh", L" -c \"echo $$ > " + win32::Utf8ToWide(pid_file) + L"; exec sleep 60\"", 500,
                  [&](RecordConverter::Outcome outcome) { outcomes.push_back(outcome); });
  ASSERT_TRUE(kit_test::RunUntil([&] { return !outcomes.empty(); }, 20000));
  EXPECT_EQ(outcomes, std::vector<RecordConverter::Outcome>{RecordConverter::kTimedOut});
  int pid = std::atoi(qvxtest::ReadFile(pid_file).c_str());
  ASSERT_GT(pid, 0);
  EXPECT_NE(kill(pid, 0), 0);  // gone and reaped
}

TEST_F(RecordConverterTest, MissingConverterIsReportedAtOnce) {
  RecordConverter converter;
  std::vector<RecordConverter::Outcome> outcomes;
  converter.Start(L"/no/such/ffmpeg/ffmpeg", L" -i \"a\" -y \"b\"", 1000,
                  [&](RecordConverter::Outcome outcome) { outcomes.push_back(outcome); });
  EXPECT_EQ(outcomes, std::vector<RecordConverter::Outcome>{RecordConverter::kNotStarted});
  EXPECT_FALSE(converter.Running());
}

TEST_F(RecordConverterTest, DroppedRunnerStopsItsConverterAndNeverReports) {
  qvxtest::TempDir dir("converter");
  std::string pid_file = dir.Sub("pid");
  int reports = 0;
  {
    RecordConverter converter;
    converter.Start(L"/bin/sh", L" -c \"echo $$ > " + win32::Utf8ToWide(pid_file) + L"; exec sleep 60\"", 60000,
                    [&](RecordConverter::Outcome) { ++reports; });
    ASSERT_TRUE(kit_test::RunUntil([&] { return !qvxtest::ReadFile(pid_file).empty(); }));
  }
  kit_test::RunFor(300);
  EXPECT_EQ(reports, 0);
  EXPECT_NE(kill(std::atoi(qvxtest::ReadFile(pid_file).c_str()), 0), 0);
}

}  // namespace
