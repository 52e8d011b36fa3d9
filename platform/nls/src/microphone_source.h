// A microphone: reads its input on a thread of its own, converts the sound
// to 16-bit mono at 44.1 kHz and keeps up to two seconds of it for the
// audio encoder to take.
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

  // Moves `count` samples into `out` when that many are there.
  bool Take(int16_t* out, int count);
  int Available() const;
  // Drops what was kept (a new push starts with fresh sound).
  void Clear();

 private:
  void Run(EndSink on_end);
  void Keep(const AVFrame* frame);

  InputFactory reopen_;
  std::unique_ptr<AudioInput> input_;
  std::thread thread_;
  std::atomic<bool> capturing_{false};
  std::atomic<bool> stopping_{false};
  ResamplePtr resample_;
  std::vector<int16_t> converted_;
  mutable std::mutex samples_mutex_;
  std::deque<int16_t> samples_;
};

}  // namespace nls
