#include <gtest/gtest.h>

#include <cstdint>

#include "log/LogBudget.h"

namespace {

TEST(LogBudget, ABurstThenTheRateAndNoMoreThanABurstAfterAPause) {
  struct Step {
    int64_t now_ms;
    uint64_t bytes;
    bool fits;
  };
  // 1000 bytes at once, then 100 bytes a second.
  const Step steps[] = {
      {0, 600, true},       {0, 400, true},     {0, 1, false},       // the burst is spent
      {5, 1, false},        {10, 1, true},      {10, 1, false},      // 0.1 byte a millisecond
      {1010, 100, true},    {1010, 1, false},   {1000, 0, true},     // a clock step back adds nothing
      {1000, 1, false},     {100000, 1000, true}, {100000, 1, false},  // a long pause gives one burst
      {200000, 1001, false}, {200000, 1000, true},                   // a record beyond the burst never fits
  };
  LogBudget budget(1000, 100);
  for (const Step& step : steps) {
    EXPECT_EQ(budget.Take(step.bytes, step.now_ms), step.fits) << step.now_ms << " " << step.bytes;
  }
}

TEST(LogBudget, HugeValuesNeitherOverflowNorFit) {
  LogBudget budget(1 << 20, 4096);
  EXPECT_FALSE(budget.Take(UINT64_MAX, 0));
  EXPECT_TRUE(budget.Take(1 << 20, 0));
  EXPECT_TRUE(budget.Take(1 << 20, INT64_MAX));
  EXPECT_FALSE(budget.Take(1, INT64_MAX));
}

}  // namespace
