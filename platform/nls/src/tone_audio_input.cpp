// The synthetic microphone: a steady 440 Hz tone.
#include "audio_input.h"

#if QUORVEX_TEST_HOOKS

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace nls {

namespace {

constexpr int kBlock = 1024;

class ToneInput : public AudioInput {
 public:
  ToneInput(int sample_rate, int channels) : rate_(sample_rate), channels_(channels) {}

  bool Read(AVFrame* frame) override {
    using clock = std::chrono::steady_clock;
    if (sent_ == 0) start_ = clock::now();
    const auto due = start_ + std::chrono::microseconds(sent_ * 1000000 / rate_);
    while (!stop_ && clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stop_) return false;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = rate_;
    frame->nb_samples = kBlock;
    av_channel_layout_default(&frame->ch_layout, channels_);
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < kBlock; ++i) {
      const double t = static_cast<double>(sent_ + i) / rate_;
      const auto value = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 440 * t));
      for (int c = 0; c < channels_; ++c) samples[i * channels_ + c] = value;
    }
    sent_ += kBlock;
    return true;
  }

  void Interrupt() override { stop_ = true; }

 private:
  const int rate_, channels_;
  long long sent_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> stop_{false};
};

}  // namespace

std::unique_ptr<AudioInput> OpenToneInput(int sample_rate, int channels) {
  return std::make_unique<ToneInput>(sample_rate > 0 ? sample_rate : 44100,
                                     channels > 0 ? channels : 1);
}

}  // namespace nls

#endif
