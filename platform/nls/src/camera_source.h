// A camera: reads pictures from its input on a thread of its own, converts
// each to 32-bit BGRA at the capture size, keeps the newest and hands each
// to a sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "video_input.h"

namespace nls {

struct VideoPicture {
  int width = 0;
  int height = 0;
  int64_t captured_us = 0;  // when it was taken, on the media clock; 0 for none
  std::vector<uint8_t> bgra;  // rows of width * 4 bytes, top row first
};

class CameraSource {
 public:
  using InputFactory = std::function<std::unique_ptr<VideoInput>(std::string* error)>;
  using FrameSink = std::function<void(const VideoPicture&)>;
  using EndSink = std::function<void()>;

  // `input` is the opened device; `reopen` opens it again for a capture
  // started after a stop.
  CameraSource(std::unique_ptr<VideoInput> input, InputFactory reopen);
  ~CameraSource();
  CameraSource(const CameraSource&) = delete;
  CameraSource& operator=(const CameraSource&) = delete;

  // Starts capturing; `on_frame` runs on the capture thread for every
  // picture, `on_end` once when the input ends by itself.
  bool Start(FrameSink on_frame, EndSink on_end);
  // Stops and waits for the capture thread; no sink runs afterwards.
  void Stop();
  bool capturing() const { return capturing_; }

  // The newest picture; null before the first and after the input ended.
  std::shared_ptr<const VideoPicture> Newest() const;

 private:
  void Run(FrameSink on_frame, EndSink on_end);
  bool Convert(const AVFrame* frame, VideoPicture* out);

  InputFactory reopen_;
  std::unique_ptr<VideoInput> input_;
  std::thread thread_;
  std::atomic<bool> capturing_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex newest_mutex_;
  std::shared_ptr<const VideoPicture> newest_;
  ScalePtr scale_;
};

}  // namespace nls
