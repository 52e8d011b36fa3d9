// The tests' one main-loop pump: runs the calling thread's default GLib main
// context (thread 0's tasks, timers, window events) until a condition holds.
// Limits guard against a hung test; they are not speed checks.
#pragma once

#include <glib.h>

#include <functional>

namespace qvxtest {

// Runs the main loop until `done` holds; false when `limit_ms` passed first.
inline bool PumpUntil(const std::function<bool()>& done, int limit_ms = 10000) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(limit_ms) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Runs the main loop for `ms` milliseconds.
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Runs whatever is queued now, without waiting.
inline void PumpPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace qvxtest
