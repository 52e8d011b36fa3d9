/*
 * Converts between the media clock and the steady clock, both in microseconds. ThePace fixes a
 * speed and an origin once per process, at the origin the two clocks agree. MediaNowUs scales the
 * steady time elapsed since the origin up by the speed, and SteadyTimeAt divides back down.
 * SleepUntil uses that inverse to wait on the steady clock for a media time.
 */
#include "media_clock.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace nls {

namespace {

using std::chrono::steady_clock;

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now().time_since_epoch())
      .count();
}

struct Pace {
  double speed = 1;
  int64_t origin_us = 0;  // where the media clock and the steady clock agree
};

const Pace& ThePace() {
  static const Pace pace = [] {
    Pace p;
#if QUORVEX_TEST_HOOKS
    if (const char* speed = std::getenv("QUORVEX_TEST_MEDIA_CLOCK_SPEED")) {
      const double value = std::atof(speed);
      // Speeds outside 1 to 100 leave the clock at real time, and so does text that atof cannot
      // read, since it yields 0.
      if (value >= 1 && value <= 100) p.speed = value;
    }
#endif
    p.origin_us = SteadyUs();
    return p;
  }();
  return pace;
}

}  // namespace

int64_t MediaNowUs() {
  const Pace& p = ThePace();
  const int64_t now = SteadyUs();
  // At speed 1 the two clocks give the same number, so no conversion and no rounding is done.
  if (p.speed == 1) return now;
  // Example: speed 4, origin 1,000,000 and steady now 1,500,000 give 1,000,000 + 500,000 × 4 =
  // 3,000,000.
  return p.origin_us + static_cast<int64_t>(static_cast<double>(now - p.origin_us) * p.speed);
}

steady_clock::time_point SteadyTimeAt(int64_t media_us) {
  const Pace& p = ThePace();
  const int64_t steady_us =
      p.speed == 1 ? media_us
                   : p.origin_us + static_cast<int64_t>(static_cast<double>(media_us - p.origin_us) / p.speed);
  return steady_clock::time_point(std::chrono::microseconds(steady_us));
}

bool SleepUntil(int64_t media_us, const std::atomic<bool>& stop) {
  const auto due = SteadyTimeAt(media_us);
  while (!stop) {
    const auto now = steady_clock::now();
    if (now >= due) return true;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(due - now, std::chrono::milliseconds(20)));
  }
  return false;
}

}  // namespace nls
