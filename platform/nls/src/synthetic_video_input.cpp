// The synthetic test camera: colour bars and a moving white square, drawn as
// YUYV (what most webcams send) and paced by the media clock; all white
// while a test beep sounds (test_signal.h).
#include "video_input.h"

#if QUORVEX_TEST_HOOKS

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "media_clock.h"
#include "name_list.h"
#include "test_signal.h"

namespace nls {

namespace {

struct Yuv {
  uint8_t y, u, v;
};

// BT.601 limited range, as the colour bars are usually given.
Yuv ToYuv(int r, int g, int b) {
  Yuv c;
  c.y = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  c.u = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  c.v = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  return c;
}

// White, yellow, cyan, green, magenta, red, blue, black.
const int kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                         {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

class SyntheticInput : public VideoInput {
 public:
  SyntheticInput(int width, int height, int fps)
      : width_(width & ~1), height_(height), fps_(fps > 0 ? fps : 20) {
    for (int i = 0; i < 8; ++i) bars_[i] = ToYuv(kBars[i][0], kBars[i][1], kBars[i][2]);
    if (const char* end = std::getenv("QUORVEX_TEST_CAMERA_END_AFTER")) limit_ = std::atoll(end);
    if (const char* texture = std::getenv("QUORVEX_TEST_CAMERA_TEXTURE")) texture_ = std::atoi(texture) == 1;
  }

  bool Read(AVFrame* frame) override {
    if (limit_ > 0 && index_ >= limit_) return false;
    if (index_ == 0) start_us_ = MediaNowUs();
    const int64_t due = start_us_ + index_ * 1000000 / fps_;
    if (!SleepUntil(due, stop_)) return false;
    frame->format = AV_PIX_FMT_YUYV422;
    frame->width = width_;
    frame->height = height_;
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    if (beeps_.On(due))
      Fill(frame, bars_[0]);
    else
      Draw(frame);
    frame->pts = due;
    ++index_;
    return true;
  }

  void Interrupt() override { stop_ = true; }

 private:
  // Two pixels of a YUYV row from x (even).
  static void PutPair(uint8_t* row, int x, Yuv c) {
    row[x * 2 + 0] = c.y;
    row[x * 2 + 1] = c.u;
    row[x * 2 + 2] = c.y;
    row[x * 2 + 3] = c.v;
  }

  // A fine texture over the picture (the same in every frame), so that the
  // encoder spends its bit rate as on a real scene.
  void AddTexture(uint8_t* pair, int x, int y) const {
    for (int i : {0, 1}) {
      uint32_t h = static_cast<uint32_t>((y * 4099 + x + i) * 2654435761u);
      h ^= h >> 15;
      const int value = pair[i * 2] + static_cast<int>(h % 49) - 24;
      pair[i * 2] = static_cast<uint8_t>(std::clamp(value, 16, 235));
    }
  }

  void Fill(AVFrame* frame, Yuv c) const {
    for (int y = 0; y < height_; ++y) {
      uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
      for (int x = 0; x < width_; x += 2) PutPair(row, x, c);
    }
  }

  void Draw(AVFrame* frame) const {
    const int box = height_ / 4;
    const int span = width_ > box ? width_ - box : 1;
    const int box_left = static_cast<int>((index_ * 8) % span);
    const int box_top = (height_ - box) / 2;
    const Yuv white = bars_[0];
    for (int y = 0; y < height_; ++y) {
      uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
      const bool box_row = y >= box_top && y < box_top + box;
      for (int x = 0; x < width_; x += 2) {
        const bool in_box = box_row && x >= box_left && x < box_left + box;
        PutPair(row, x, in_box ? white : bars_[x * 8 / width_]);
        if (texture_) AddTexture(row + x * 2, x, y);
      }
    }
  }

  const int width_, height_, fps_;
  Yuv bars_[8];
  long long limit_ = 0;
  bool texture_ = false;
  const BeepSchedule beeps_;
  long long index_ = 0;
  int64_t start_us_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace

bool IsListedSyntheticCamera(const std::string& name) {
  return ListHasName(std::getenv("QUORVEX_TEST_CAMERAS"), name);
}

std::unique_ptr<VideoInput> OpenSyntheticInput(int width, int height, int fps) {
  return std::make_unique<SyntheticInput>(width, height, fps);
}

}  // namespace nls

#endif
