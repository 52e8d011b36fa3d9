// The converter's runner: its three outcomes, its time limit, and a UI
// thread that keeps running while it waits.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <climits>
#include <vector>
#include <memory>
#include <atomic>

#include "app/RecordConverter.h"
#include "kit/nbase/thread_registry.h"
#include "utils/UiThreadId.h"
#include "utils/WorkerPool.h"
#include "kit_test_util.h"
#include "test_files.h"

namespace {

// Each test runs against the UI thread id, so SetUp registers it when it is missing; the check
// first keeps a second test from registering it again once an earlier test has done so.
class RecordConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nbase::ThreadRegistry::IsRegistered(kUiThreadId)) {
      ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(kUiThreadId));
    }
  }
};

TEST_F(RecordConverterTest, FinishedConverterIsReportedWhileTheUiThreadRuns) {
  qvxtest::TempDir dir("converter");
  std::string out = dir.Sub("done");
  RecordConverter converter;
  std::vector<RecordConverter::Outcome> outcomes;
  // The shell sleeps one second before writing the file, so the converter is still running when
  // the next lines check it; the 20000 ms limit is far beyond that second.
  converter.Start(L"/bin/sh", L" -c \"sleep 1; echo x > " + win32::Utf8ToWide(out) + L"\"", 20000,
                  [&](RecordConverter::Outcome outcome) { outcomes.push_back(outcome); });
  EXPECT_TRUE(converter.Running());
  // A task posted now runs before the converter ends.
  bool ui_ran = false;
  // ui_ran ends true only if this task ran while no outcome had been reported yet, which proves
  // the UI thread ran its queue during the conversion.
  nbase::ThreadRegistry::PostTo(kUiThreadId, [&] { ui_ran = outcomes.empty(); });
  ASSERT_TRUE(kit_test::RunUntil([&] { return !outcomes.empty(); }));
  EXPECT_TRUE(ui_ran);
  // Exactly one report, not one per wait.
  EXPECT_EQ(outcomes, std::vector<RecordConverter::Outcome>{RecordConverter::kFinished});
  EXPECT_EQ(qvxtest::ReadFile(out), "x\n");
  EXPECT_FALSE(converter.Running());
}

TEST_F(RecordConverterTest, ConverterPastItsLimitIsStopped) {
  qvxtest::TempDir dir("converter");
  std::string pid_file = dir.Sub("pid");
  RecordConverter converter;
  std::vector<RecordConverter::Outcome> outcomes;
  const auto started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point reported;
  // `$$` is the shell's own pid, and `exec` makes sleep take over that same pid, so the file names
  // the process that must be stopped once the 500 ms limit passes.
  converter.Start(L"/bin/sh", L" -c \"echo $$ > " + win32::Utf8ToWide(pid_file) + L"; exec sleep 60\"", 500,
                  [&](RecordConverter::Outcome outcome) {
                    reported = std::chrono::steady_clock::now();
                    outcomes.push_back(outcome);
                  });
  ASSERT_TRUE(kit_test::RunUntil([&] { return !outcomes.empty(); }, 20000));
  EXPECT_EQ(outcomes, std::vector<RecordConverter::Outcome>{RecordConverter::kTimedOut});
  // Measured from before Start, so a report at e.g. 300 ms would fail.
  EXPECT_GE(reported - started, std::chrono::milliseconds(500)) << "not before its limit";
  int pid = std::atoi(qvxtest::ReadFile(pid_file).c_str());
  ASSERT_GT(pid, 0);
  // Signal 0 only checks existence, and it still succeeds for an unreaped zombie, so failure here
  // means the child was both killed and waited for.
  EXPECT_NE(kill(pid, 0), 0);  // gone and reaped
}

// A conversion takes longer the longer the recording: each recorded second
// gives the converter at least another second, so that a long recording's
// conversion is not cut short by the allowance of a short one.
TEST(RecordConverterLimit, EachRecordedSecondAddsToTheLimit) {
  // The one-second limit must already exceed 1000 ms, and it is the base every longer limit is
  // measured against.
  const int64_t shortest = RecordConverter::LimitMs(1);
  EXPECT_GT(shortest, 1000);
  for (int seconds : {2, 5, 60, 600, 3600, 24 * 3600, INT_MAX}) {
    SCOPED_TRACE(seconds);
    const int64_t limit = RecordConverter::LimitMs(seconds);
    // The int64_t cast keeps INT_MAX seconds from overflowing: (INT_MAX - 1) * 1000 is about
    // 2.1e12. For 60 seconds the limit must be at least shortest + 59000 and above 60000.
    EXPECT_GE(limit - shortest, (int64_t{seconds} - 1) * 1000);
    EXPECT_GT(limit, int64_t{seconds} * 1000);
  }
}

TEST_F(RecordConverterTest, MissingConverterIsReportedAtOnce) {
  RecordConverter converter;
  std::vector<RecordConverter::Outcome> outcomes;
  converter.Start(L"/no/such/ffmpeg/ffmpeg", L" -i \"a\" -y \"b\"", 1000,
                  [&](RecordConverter::Outcome outcome) { outcomes.push_back(outcome); });
  // Checked right after Start with no wait, so the failure to start is reported before Start
  // returns.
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
    // Waiting for the pid file ensures the child exists before the runner is destroyed at the
    // closing brace.
    ASSERT_TRUE(kit_test::RunUntil([&] { return !qvxtest::ReadFile(pid_file).empty(); }));
  }
  // Gives any late completion time to arrive; none may, since the runner is gone.
  kit_test::RunFor(300);
  EXPECT_EQ(reports, 0);
  EXPECT_NE(kill(std::atoi(qvxtest::ReadFile(pid_file).c_str()), 0), 0);
}

// Converters that run long keep no thread from the other background work
// (the native login).
TEST_F(RecordConverterTest, LongConversionsLeaveTheBackgroundThreadsFree) {
  std::vector<std::unique_ptr<RecordConverter>> converters;
  // One converter more than there are background threads: if each held a pool thread, the job
  // posted below would have no thread left.
  for (size_t i = 0; i < kBackgroundThreads + 1; ++i) {
    converters.push_back(std::make_unique<RecordConverter>());
    converters.back()->Start(L"/bin/sh", L" -c \"exec sleep 60\"", 60000, [](RecordConverter::Outcome) {});
    ASSERT_TRUE(converters.back()->Running());
  }
  kit_test::RunFor(300);
  // Atomic because the job sets it on a background thread while this thread reads it.
  std::atomic<bool> ran{false};
  ASSERT_TRUE(BackgroundThreads().Post([&] { ran = true; }));
  EXPECT_TRUE(kit_test::RunUntil([&] { return ran.load(); })) << "a background job waited behind the converters";
  // Destroying the runners stops their sleep processes, as the dropped-runner test shows.
  converters.clear();
}

}  // namespace
