// Work run off the UI thread: the worker pools, RunOffUiThread and
// CompleteOnUiThread, with the test's main thread registered as the UI
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "kit/nbase/thread_registry.h"
#include "kit/nbase/weak_callback.h"
#include "test_main_loop.h"
#include "test_process.h"
#include "utils/OffUiThread.h"

namespace {

using std::chrono::seconds;

class Owner : public nbase::SupportWeakCallback {};

class OffUiThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(kUiThreadId)); }
  void TearDown() override {
    qvxtest::PumpPending();
    nbase::ThreadRegistry::UnregisterThread(kUiThreadId);
  }
};

TEST_F(OffUiThreadTest, WorkRunsOnAPoolThreadAndItsResultComesBackToTheUiThread) {
  WorkerPool pool("test-pool", 2);
  const std::thread::id ui = std::this_thread::get_id();
  std::thread::id worked_on;
  std::thread::id done_on;
  std::unique_ptr<int> result;  // move-only results and work are fine
  auto input = std::make_unique<int>(41);
  ASSERT_TRUE(RunOffUiThread(
      pool,
      [&worked_on, input = std::move(input)] {
        worked_on = std::this_thread::get_id();
        return std::make_unique<int>(*input + 1);
      },
      [&](std::unique_ptr<int> value) {
        done_on = std::this_thread::get_id();
        result = std::move(value);
      }));
  ASSERT_TRUE(qvxtest::PumpUntil([&] { return result != nullptr; }));
  EXPECT_EQ(*result, 42);
  EXPECT_NE(worked_on, ui);
  EXPECT_EQ(done_on, ui);

  // Work without a result completes without an argument.
  bool done = false;
  ASSERT_TRUE(RunOffUiThread(pool, [] {}, [&done] { done = true; }));
  EXPECT_TRUE(qvxtest::PumpUntil([&] { return done; }));
}

// With an owner, the completion is skipped once the owner is gone; without
// one (a server request's completion) it always runs.
TEST_F(OffUiThreadTest, CompletionIsSkippedWhenItsOwnerIsGone) {
  WorkerPool pool("test-pool", 1);  // one thread: the jobs end in order
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  auto owner = std::make_unique<Owner>();
  Owner stays;
  bool gone_done = false;
  bool ownerless_done = false;
  bool stays_done = false;
  ASSERT_TRUE(RunOffUiThread(pool, *owner, [open] { open.wait(); return 1; },
                             [&gone_done](int) { gone_done = true; }));
  ASSERT_TRUE(RunOffUiThread(pool, [] {}, [&ownerless_done] { ownerless_done = true; }));
  ASSERT_TRUE(RunOffUiThread(pool, stays, [] {}, [&stays_done] { stays_done = true; }));
  owner.reset();
  gate.set_value();
  ASSERT_TRUE(qvxtest::PumpUntil([&] { return stays_done; }));
  qvxtest::PumpPending();
  EXPECT_FALSE(gone_done);
  EXPECT_TRUE(ownerless_done);
}

// An outcome reached on a thread of its own (no pool) comes back to the UI
// thread the same way, skipped there when its owner has gone meanwhile.
TEST_F(OffUiThreadTest, AnOutcomeFromAnotherThreadComesBackUnlessItsOwnerIsGone) {
  const std::thread::id ui = std::this_thread::get_id();
  auto owner = std::make_unique<Owner>();
  Owner stays;
  bool gone_done = false;
  std::thread::id done_on;
  std::thread other([&] {
    EXPECT_TRUE(CompleteOnUiThread(*owner, [&gone_done] { gone_done = true; }));
    EXPECT_TRUE(CompleteOnUiThread(stays, [&done_on] { done_on = std::this_thread::get_id(); }));
  });
  other.join();
  owner.reset();
  ASSERT_TRUE(qvxtest::PumpUntil([&] { return done_on != std::thread::id(); }));
  qvxtest::PumpPending();
  EXPECT_EQ(done_on, ui);
  EXPECT_FALSE(gone_done);
}

// A flood of blocking work waits its turn on a few threads instead of
// starting a thread each.
TEST(WorkerPoolTest, AFloodOfBlockingWorkQueuesOnItsFewThreads) {
  constexpr int kJobs = 200;
  WorkerPool pool("test-pool", 3);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(pool.Post([&, open] {
      int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      open.wait();
      --running;
      ++finished;
    }));
  }
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return running.load() == 3; }, seconds(30)));
  EXPECT_EQ(pool.ThreadCount(), 3u);
  gate.set_value();
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return finished.load() == kJobs; }, seconds(30)));
  EXPECT_EQ(peak.load(), 3);
  EXPECT_EQ(pool.ThreadCount(), 3u);
}

}  // namespace
