// The newest camera frame, kept as I420 with the wall-clock time it arrived.
// The SDK's video thread puts frames in; the UI thread takes them out fitted
// to a box, or as a bitmap for a snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Gdiplus {
class Bitmap;
}

class FrameStore {
 public:
  // Milliseconds of the wall clock (seconds since 1970 x 1000 + ms).
  using Clock = std::function<int64_t()>;
  static int64_t WallClockMs();

  explicit FrameStore(Clock clock = &FrameStore::WallClockMs);
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;
  ~FrameStore();

  // Stores an ARGB picture (rows of width x 4 bytes), dropping an odd last
  // column or row. Pictures narrower or lower than 2 pixels are dropped.
  void PutFrame(const uint8_t* argb, int width, int height);

  // When a frame newer than *last_stamp and younger than 1000 ms is stored:
  // fits *width x *height (the box; `argb` holds box width x height x 4
  // bytes) to the frame's aspect, writes the fitted frame as ARGB, updates
  // *last_stamp, *width and *height and answers true.
  bool GetFrame(int64_t* last_stamp, uint8_t* argb, int* width, int* height);

  // The stored frame as a new 32-bit ARGB bitmap that the caller deletes.
  bool ToBitmap(Gdiplus::Bitmap** bitmap);

 private:
  std::mutex lock_;
  Clock clock_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  int width_ = 0;
  int height_ = 0;
  int64_t stamp_ = 0;
  // The frame scaled to the last box, reused between calls.
  std::vector<uint8_t> scaled_;
};

// Fits a box to the aspect of a frame of width x height (integer
// arithmetic, both results even).
void FitToAspect(int frame_width, int frame_height, int* box_width, int* box_height);
