// A clapperboard for the synthetic sources (builds with test hooks): with
// QUORVEX_TEST_BEEP_EVERY_MS=N, synthetic microphones sound for 200 ms from
// every multiple of N ms of the media clock and are silent between, and
// synthetic cameras show a white picture over the same times, so that a
// reader of the stream can see how far sound and picture lie apart.
#pragma once

#if QUORVEX_TEST_HOOKS

#include <cstdint>

namespace nls {

class BeepSchedule {
 public:
  static constexpr int64_t kBeepUs = 200000;
  BeepSchedule();  // reads QUORVEX_TEST_BEEP_EVERY_MS
  bool active() const { return period_us_ > 0; }
  // Whether a beep (and a flash) is on at `media_us` of the media clock.
  bool On(int64_t media_us) const;

 private:
  int64_t period_us_ = 0;
};

// The factor by which synthetic microphones' sample clocks run fast
// (QUORVEX_TEST_MICROPHONE_CLOCK, 0.9 to 1.1; 1 without it).
double MicrophoneClockFactor();

}  // namespace nls

#endif
