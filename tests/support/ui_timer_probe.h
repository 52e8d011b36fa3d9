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

  // The longest lateness (gap between two runs beyond the interval), in
  // ms, of the gaps that overlap [from, to] (`within` false: what an
  // activity in that time held up) or that lie inside it (`within` true: a
  // baseline that nothing from outside spills into).
  double MaxLateMs(Clock::time_point from, Clock::time_point to, bool within = false) const {
    double worst = 0;
    for (double late : Lateness(from, to, within)) worst = std::max(worst, late);
    return worst;
  }
  // The mean lateness over the same gaps, in ms.
  double MeanLateMs(Clock::time_point from, Clock::time_point to, bool within = false) const {
    const std::vector<double> lateness = Lateness(from, to, within);
    double sum = 0;
    for (double late : lateness) sum += late;
    return lateness.empty() ? 0 : sum / lateness.size();
  }

 private:
  std::vector<double> Lateness(Clock::time_point from, Clock::time_point to, bool within) const {
    std::vector<double> lateness;
    for (size_t i = 1; i < runs_.size(); ++i) {
      const bool inside = runs_[i - 1] >= from && runs_[i] <= to;
      const bool overlaps = runs_[i] >= from && runs_[i - 1] <= to;
      if (within ? !inside : !overlaps) continue;
      const double gap = std::chrono::duration<double, std::milli>(runs_[i] - runs_[i - 1]).count();
      lateness.push_back(std::max(0.0, gap - interval_ms_));
    }
    return lateness;
  }

  const int interval_ms_;
  nbase::WeakCallbackFlag flag_;
  std::vector<Clock::time_point> runs_;
};

}  // namespace qvxtest
