// The clock that paces the capture and stamps pictures and sound: the
// steady clock in microseconds. Builds with test hooks can run it faster
// than real time (QUORVEX_TEST_MEDIA_CLOCK_SPEED, read once a process), so
// that a test produces a long stream in a short time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace nls {

int64_t MediaNowUs();

// The steady-clock moment at which the media clock shows `media_us`.
std::chrono::steady_clock::time_point SteadyTimeAt(int64_t media_us);

// Sleeps until the media clock shows `media_us`; false as soon as `stop` is
// set (looked at every 20 ms).
bool SleepUntil(int64_t media_us, const std::atomic<bool>& stop);

}  // namespace nls
