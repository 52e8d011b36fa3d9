// The synthetic microphone: a steady 440 Hz tone, or beeps of it (see
// test_signal.h), from a sample clock that may run a little fast or slow
// as a real microphone's does.
#include "audio_input.h"

#if QUORVEX_TEST_HOOKS

#include <atomic>
#include <cmath>

#include "media_clock.h"
#include "test_signal.h"

namespace nls {

namespace {

constexpr int kBlock = 1024;

class ToneInput : public AudioInput {
 public:
  ToneInput(int sample_rate, int channels)
      : rate_(sample_rate), channels_(channels), clock_(MicrophoneClockFactor()) {}

  bool Read(AVFrame* frame) override {
    if (sent_ == 0) start_us_ = MediaNowUs();
    // A block is there once its last sample has been taken.
    if (!SleepUntil(SampleTime(sent_ + kBlock), stop_)) return false;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = rate_;
    frame->nb_samples = kBlock;
    av_channel_layout_default(&frame->ch_layout, channels_);
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < kBlock; ++i) {
      const bool sounding = !beeps_.active() || beeps_.On(SampleTime(sent_ + i));
      const double t = static_cast<double>(sent_ + i) / rate_;
      const auto value = static_cast<int16_t>(sounding ? 8192 * std::sin(2 * M_PI * 440 * t) : 0);
      for (int c = 0; c < channels_; ++c) samples[i * channels_ + c] = value;
    }
    frame->pts = SampleTime(sent_);
    sent_ += kBlock;
    return true;
  }

  void Interrupt() override { stop_ = true; }

 private:
  // When sample `n` is taken, on the media clock.
  int64_t SampleTime(long long n) const {
    return start_us_ + static_cast<int64_t>(static_cast<double>(n) * 1e6 / (rate_ * clock_));
  }

  const int rate_, channels_;
  const double clock_;
  const BeepSchedule beeps_;
  long long sent_ = 0;
  int64_t start_us_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace

std::unique_ptr<AudioInput> OpenToneInput(int sample_rate, int channels) {
  return std::make_unique<ToneInput>(sample_rate > 0 ? sample_rate : 44100,
                                     channels > 0 ? channels : 1);
}

}  // namespace nls

#endif
