// A microphone: reads its input on a thread of its own, converts the sound
// to 16-bit mono at 44.1 kHz and keeps up to two seconds of it for the
// audio encoder to take. Every sample keeps the time it was taken: the
// conversion follows the input's capture times, stretching or squeezing
// the sound a little, so that a microphone whose own clock runs fast or
// slow does not drift away from the media clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_input.h"

namespace nls {

class MicrophoneSource {
 public:
  static constexpr int kRate = 44100;
  using InputFactory = std::function<std::unique_ptr<AudioInput>(std::string* error)>;
  using EndSink = std::function<void()>;

  MicrophoneSource(std::unique_ptr<AudioInput> input, InputFactory reopen);
  ~MicrophoneSource();
  MicrophoneSource(const MicrophoneSource&) = delete;
  MicrophoneSource& operator=(const MicrophoneSource&) = delete;

  bool Start(EndSink on_end);
  void Stop();
  bool capturing() const { return capturing_; }

  // Moves `count` samples into `out` when that many are there;
  // `first_sample` is when the first of them was taken: the media clock's
  // time counted in samples (microseconds * kRate / 1,000,000).
  bool Take(int16_t* out, int count, int64_t* first_sample);
  int Available() const;
  // Drops what was kept (a new push starts with fresh sound).
  void Clear();

 private:
  void Run(EndSink on_end);
  void Keep(const AVFrame* frame);
  bool OpenResampler(const AVFrame* frame);

  InputFactory reopen_;
  std::unique_ptr<AudioInput> input_;
  std::thread thread_;
  std::atomic<bool> capturing_{false};
  std::atomic<bool> stopping_{false};
  ResamplePtr resample_;
  int in_rate_ = 0;
  int64_t origin_us_ = 0;      // the first block's capture time
  int64_t origin_sample_ = 0;  // the same in samples of the media clock
  std::vector<int16_t> converted_;
  mutable std::mutex samples_mutex_;
  std::deque<int16_t> samples_;
  int64_t next_sample_ = 0;  // when the sample after the last kept one was taken
};

}  // namespace nls
