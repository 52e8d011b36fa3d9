/*
 * Refills a byte allowance in proportion to elapsed time, capped at the burst, and spends it whole
 * records at a time; a record larger than what is free takes nothing.
 */
#include "log/LogBudget.h"

#include <algorithm>

LogBudget::LogBudget(uint64_t burst_bytes, uint64_t bytes_per_second)
    : burst_(burst_bytes), per_second_(bytes_per_second), free_milli_(burst_bytes * 1000) {}

bool LogBudget::Take(uint64_t bytes, int64_t now_ms) {
  const uint64_t full = burst_ * 1000;
  // The first call sets the clock, so no time passes before it.
  if (!started_) {
    started_ = true;
    last_ms_ = now_ms;
  }
  // A clock that stands still or goes back adds nothing.
  if (now_ms > last_ms_) {
    const uint64_t elapsed = static_cast<uint64_t>(now_ms - last_ms_);
    // A long pause fills the share; no product below can overflow then.
    free_milli_ = elapsed >= full / std::max<uint64_t>(per_second_, 1)
                      ? full
                      : std::min(full, free_milli_ + elapsed * per_second_);
    last_ms_ = now_ms;
  }
  // The clamp keeps the product within 64 bits; such a record can never fit.
  const uint64_t need = std::min<uint64_t>(bytes, UINT64_MAX / 1000) * 1000;
  if (need > free_milli_) return false;
  free_milli_ -= need;
  return true;
}
