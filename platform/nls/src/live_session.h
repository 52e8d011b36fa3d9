// A running push: the encoders, the RTMP output and, while one runs, the
// recording that receives the same packets. The push may break and be
// replaced while the recording goes on; the session encodes while it has
// either output.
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
  const char* protocols = nullptr;  // what the push's address may use, see StreamOutput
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

  // Opens the encoders.
  bool Open(std::string* error);
  // A push output for the session's streams, described but not connected.
  std::shared_ptr<StreamOutput> NewPush(std::string* error) const;
  // A connected (and started) push receives the stream from the next key
  // frame on; the first one starts the stream's time.
  void AttachPush(std::shared_ptr<StreamOutput> push);
  std::shared_ptr<StreamOutput> TakePush() { return std::move(push_); }
  bool has_push() const { return push_ != nullptr; }
  // Encoding is needed: an output takes the packets.
  bool active() const { return push_ || record_; }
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
  bool has_audio() const { return audio_ != nullptr; }

 private:
  void StartTime();
  void EncodeSilence(int64_t now_us);
  void PadToBitRate(AVPacket* packet);
  void Send(StreamOutput::Kind kind, std::vector<PacketPtr>* packets);

  const LiveSettings settings_;
  std::shared_ptr<MicrophoneSource> microphone_;
  std::unique_ptr<H264Encoder> video_;
  std::unique_ptr<AacEncoder> audio_;
  std::unique_ptr<PictureConverter> converter_;
  FramePtr yuv_;
  std::shared_ptr<StreamOutput> push_;
  std::unique_ptr<StreamOutput> record_;
  // Time 0 of the stream on the media clock, in microseconds and in samples,
  // set when the first output takes the stream.
  bool started_ = false;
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
