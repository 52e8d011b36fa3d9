// A running push: the encoders, the RTMP output and, while one runs, the
// recording that receives the same packets.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aac_encoder.h"
#include "h264_encoder.h"
#include "microphone_source.h"
#include "picture_converter.h"
#include "stream_output.h"

namespace nls {

struct LiveSettings {
  std::string url;
  const char* format = "flv";
  bool video = true;
  bool audio = true;
  int width = 0, height = 0, fps = 20, video_bitrate = 0;
  int audio_bitrate = 64000;
  int io_timeout_ms = 5000;
};

class LiveSession {
 public:
  // `microphone` may be null: the stream's sound is then silence, so that
  // players find the sound track that every other stream has.
  LiveSession(const LiveSettings& settings, std::shared_ptr<MicrophoneSource> microphone);

  // Opens the encoders and connects; `on_push_failed` runs on the output's
  // writer thread when the push breaks later.
  bool Open(std::function<void()> on_push_failed, std::string* error);
  // Both on the picture clock's thread, with the media clock's time. Both
  // are stamped with the time they were taken on the media clock: a picture
  // with its capture time (one shown again with `now_us`), the sound with
  // its samples' times.
  void EncodeVideo(const VideoPicture& picture, int64_t now_us);
  void EncodeAudio(int64_t now_us);

  bool StartRecord(const std::string& path, bool mp4, std::function<void()> on_failed,
                   std::string* error);
  bool recording() const { return record_ != nullptr; }
  std::unique_ptr<StreamOutput> TakeRecord() { return std::move(record_); }
  std::unique_ptr<StreamOutput> TakePush() { return std::move(push_); }
  bool has_audio() const { return audio_ != nullptr; }

 private:
  void EncodeSilence(int64_t now_us);
  void PadToBitRate(AVPacket* packet);
  void Send(StreamOutput::Kind kind, std::vector<PacketPtr>* packets);

  const LiveSettings settings_;
  std::shared_ptr<MicrophoneSource> microphone_;
  std::unique_ptr<H264Encoder> video_;
  std::unique_ptr<AacEncoder> audio_;
  std::unique_ptr<PictureConverter> converter_;
  FramePtr yuv_;
  std::unique_ptr<StreamOutput> push_;
  std::unique_ptr<StreamOutput> record_;
  // Time 0 of the stream on the media clock, in microseconds and in samples.
  int64_t start_us_ = 0;
  int64_t start_sample_ = 0;
  int64_t last_pts_ = INT64_MIN;
  int64_t last_captured_us_ = INT64_MIN;
  // Without a microphone: the next silent sample's time, and the frames and
  // bytes of silence sent.
  int64_t silence_next_ = 0;
  int64_t silence_frames_ = 0;
  int64_t silence_bytes_ = 0;
  bool force_key_ = false;
  std::vector<int16_t> block_;
  std::vector<PacketPtr> packets_;
};

}  // namespace nls
