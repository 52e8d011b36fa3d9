// A repeating UI-thread task (thread 0) that notes when it runs: how late
// each run came against its interval tells how long the UI thread was held
// up in between.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "kit/nbase/thread_registry.h"
#include "kit/nbase/weak_callback.h"

namespace qvxtest {

class UiTimerProbe {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UiTimerProbe(int interval_ms = 10) : interval_ms_(interval_ms) {
    nbase::ThreadRegistry::PostRepeatedTo(0, flag_.ToWeakCallback([this] { runs_.push_back(Clock::now()); }),
                                          interval_ms_);
  }
  ~UiTimerProbe() { flag_.Cancel(); }
  UiTimerProbe(const UiTimerProbe&) = delete;
  UiTimerProbe& operator=(const UiTimerProbe&) = delete;

  Clock::time_point Now() const { return Clock::now(); }

  // The longest lateness (gap between two runs beyond the interval) of the
  // runs in [from, to], counting the gaps to the runs just outside, in ms.
  double MaxLateMs(Clock::time_point from, Clock::time_point to) const {
    double worst = 0;
    for (size_t i = 1; i < runs_.size(); ++i) {
      if (runs_[i] < from || runs_[i - 1] > to) continue;
      const double gap = std::chrono::duration<double, std::milli>(runs_[i] - runs_[i - 1]).count();
      worst = std::max(worst, gap - interval_ms_);
    }
    return worst;
  }
  // The mean lateness over the same runs, in ms.
  double MeanLateMs(Clock::time_point from, Clock::time_point to) const {
    double sum = 0;
    int count = 0;
    for (size_t i = 1; i < runs_.size(); ++i) {
      if (runs_[i] < from || runs_[i - 1] > to) continue;
      sum += std::max(0.0, std::chrono::duration<double, std::milli>(runs_[i] - runs_[i - 1]).count() -
                               interval_ms_);
      ++count;
    }
    return count ? sum / count : 0;
  }

 private:
  const int interval_ms_;
  nbase::WeakCallbackFlag flag_;
  std::vector<Clock::time_point> runs_;
};

}  // namespace qvxtest
