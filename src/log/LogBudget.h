// A share of the day log measured in bytes: a burst, then a steady rate. A
// page may call the client's functions as often as it likes, and every call
// leaves records; without a share of its own a page fills the disk.
#pragma once

#include <cstdint>

class LogBudget {
 public:
  LogBudget(uint64_t burst_bytes, uint64_t bytes_per_second);

  // Whether a record of `bytes` still fits at `now_ms` (a steady clock); a
  // record that fits takes its share.
  bool Take(uint64_t bytes, int64_t now_ms);

 private:
  uint64_t burst_;
  uint64_t per_second_;
  // Bytes free at last_ms_, in thousandths of a byte so that short steps
  // still add up.
  uint64_t free_milli_;
  int64_t last_ms_ = 0;
  bool started_ = false;
};
