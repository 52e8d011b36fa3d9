/*
 * Keeps the newest camera frame as one I420 buffer under a mutex, with the clock reading at which
 * it arrived. PutFrame converts each incoming ARGB picture into that buffer. GetFrame and ToBitmap
 * convert it back to ARGB under the same lock. GetFrame does so only for a frame newer than the
 * caller's stamp and under 1000 ms old, scaled to fit the caller's box. ToBitmap does so at full
 * size, into a new GDI+ bitmap.
 */
#include "Video/FrameStore.h"

#include <libyuv.h>
#include <sys/time.h>

#include "win32/imaging/gdiplus.h"

namespace {

constexpr int64_t kMaxFrameAgeMs = 1000;

struct I420Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
};

// The Y plane comes first, then the quarter-size U and V planes; for 4 x 2 the U plane starts at
// byte 8 and V at byte 10, 12 bytes in all.
I420Planes PlanesOf(uint8_t* buffer, int width, int height) {
  size_t luma = static_cast<size_t>(width) * height;
  return {buffer, buffer + luma, buffer + luma + luma / 4};
}

}  // namespace

int64_t FrameStore::WallClockMs() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

FrameStore::FrameStore(Clock clock) : clock_(std::move(clock)) {}

FrameStore::~FrameStore() {
  std::lock_guard<std::mutex> hold(lock_);
  buffer_.reset();
}

void FitToAspect(int frame_width, int frame_height, int* box_width, int* box_height) {
  int64_t bw = *box_width;
  int64_t bh = *box_height;
  // Compares aspects by cross-multiplying in 64 bits. Frame 640 x 480 in box 800 x 800 gives
  // 800*640 > 800*480, so the height shrinks to 800*480/640 = 600; clearing the low bits then
  // leaves 800 x 600.
  if (bh * frame_width > bw * frame_height) {
    bh = bw * frame_height / frame_width;
  } else if (bh * frame_width < bw * frame_height) {
    bw = bh * frame_width / frame_height;
  }
  *box_width = static_cast<int>(bw & ~int64_t{1});
  *box_height = static_cast<int>(bh & ~int64_t{1});
}

void FrameStore::PutFrame(const uint8_t* argb, int width, int height) {
  if (!argb) return;
  int w = width & ~1;
  int h = height & ~1;
  // Nothing of such a frame could be shown, and a zero size would divide
  // by zero when it is fitted.
  if (w < 2 || h < 2) return;
  std::lock_guard<std::mutex> hold(lock_);
  stamp_ = clock_();
  uint32_t needed = static_cast<uint32_t>(static_cast<size_t>(w) * h * 3 / 2);
  // The buffer only grows, so a smaller frame reuses it.
  if (needed > capacity_) {
    buffer_.reset(new uint8_t[needed]);
    capacity_ = needed;
  }
  I420Planes planes = PlanesOf(buffer_.get(), w, h);
  // The source stride stays width x 4, so a dropped odd column is simply skipped on each row.
  libyuv::ARGBToI420(argb, width * 4, planes.y, w, planes.u, w / 2, planes.v, w / 2, w, h);
  width_ = w;
  height_ = h;
  size_ = needed;
}

bool FrameStore::GetFrame(int64_t* last_stamp, uint8_t* argb, int* width, int* height) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!buffer_ || width_ == 0) return false;
  if (stamp_ <= *last_stamp) return false;
  // A frame 1000 ms old or older counts as stale.
  if (stamp_ <= clock_() - kMaxFrameAgeMs) return false;
  *last_stamp = stamp_;
  int fw = *width;
  int fh = *height;
  FitToAspect(width_, height_, &fw, &fh);
  if (fw <= 0 || fh <= 0) return false;
  I420Planes source = PlanesOf(buffer_.get(), width_, height_);
  I420Planes shown = source;
  if (fw != width_ || fh != height_) {
    scaled_.resize(static_cast<size_t>(fw) * fh * 3 / 2);
    shown = PlanesOf(scaled_.data(), fw, fh);
    libyuv::I420Scale(source.y, width_, source.u, width_ / 2, source.v, width_ / 2, width_, height_, shown.y, fw,
                      shown.u, fw / 2, shown.v, fw / 2, fw, fh, libyuv::kFilterBilinear);
  }
  libyuv::I420ToARGB(shown.y, fw, shown.u, fw / 2, shown.v, fw / 2, argb, fw * 4, fw, fh);
  *width = fw;
  *height = fh;
  return true;
}

bool FrameStore::ToBitmap(Gdiplus::Bitmap** bitmap) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!bitmap || !buffer_ || width_ == 0) return false;
  auto* made = new Gdiplus::Bitmap(width_, height_, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::BitmapData data;
  Gdiplus::Rect whole(0, 0, width_, height_);
  if (made->GetLastStatus() != Gdiplus::Ok ||
      made->LockBits(&whole, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
    delete made;
    return false;
  }
  I420Planes planes = PlanesOf(buffer_.get(), width_, height_);
  libyuv::I420ToARGB(planes.y, width_, planes.u, width_ / 2, planes.v, width_ / 2, static_cast<uint8_t*>(data.Scan0),
                     data.Stride, width_, height_);
  if (made->UnlockBits(&data) != Gdiplus::Ok) {
    delete made;
    return false;
  }
  *bitmap = made;
  return true;
}
