/*
 * Reads the test-hook environment settings for the beep schedule and the synthetic microphone's
 * clock rate, ignoring values out of range.
 */
#include "test_signal.h"

#if QUORVEX_TEST_HOOKS

#include <cstdlib>

namespace nls {

BeepSchedule::BeepSchedule() {
  if (const char* every = std::getenv("QUORVEX_TEST_BEEP_EVERY_MS")) {
    const long long ms = std::atoll(every);
    if (ms * 1000 > kBeepUs) period_us_ = ms * 1000;
  }
}

bool BeepSchedule::On(int64_t media_us) const {
  if (period_us_ <= 0 || media_us < 0) return false;
  // With N = 1000, media_us 1150000 leaves 150000, below 200000, so the beep is on.
  return media_us % period_us_ < kBeepUs;
}

double MicrophoneClockFactor() {
  if (const char* factor = std::getenv("QUORVEX_TEST_MICROPHONE_CLOCK")) {
    const double value = std::atof(factor);
    if (value >= 0.9 && value <= 1.1) return value;
  }
  return 1;
}

}  // namespace nls

#endif
