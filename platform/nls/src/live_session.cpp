/*
 * Ties the encoders to the outputs. Open creates an H.264 and/or AAC encoder as the settings ask.
 * AttachPush and StartRecord add an output and request a key frame. EncodeVideo and EncodeAudio
 * stamp packets relative to the stream's time zero and Send passes each one to every attached
 * output. Without a microphone, silent AAC frames are generated and padded up to the audio bit
 * rate.
 */
#include "live_session.h"

#include <algorithm>

#include "aac_fill.h"
#include "media_clock.h"

namespace nls {

LiveSession::LiveSession(const LiveSettings& settings, std::shared_ptr<MicrophoneSource> microphone)
    : settings_(settings), microphone_(std::move(microphone)) {}

bool LiveSession::Open(std::string* error) {
  if (settings_.video) {
    video_ = std::make_unique<H264Encoder>();
    if (!video_->Open(settings_.width, settings_.height, settings_.fps, settings_.video_bitrate,
                      error))
      return false;
    converter_ = std::make_unique<PictureConverter>(settings_.width, settings_.height);
    yuv_ = NewFrame();
  }
  if (settings_.audio) {
    audio_ = std::make_unique<AacEncoder>();
    // The sound is mono at the microphone's rate; clearing discards samples gathered before the
    // encoder existed.
    if (!audio_->Open(MicrophoneSource::kRate, 1, settings_.audio_bitrate, error)) return false;
    if (microphone_) microphone_->Clear();
    block_.resize(AacEncoder::kFrameSamples);
  }
  return true;
}

std::shared_ptr<StreamOutput> LiveSession::NewPush(std::string* error) const {
  StreamOutput::Options options;
  options.format = settings_.format;
  options.io_timeout_ms = settings_.io_timeout_ms;
  options.protocols = settings_.protocols;
  auto push = std::make_shared<StreamOutput>();
  if (!push->Prepare(settings_.url, options, video_ ? video_->context() : nullptr,
                     audio_ ? audio_->context() : nullptr, error))
    return nullptr;
  return push;
}

void LiveSession::AttachPush(std::shared_ptr<StreamOutput> push) {
  // Only the first push fixes time zero; a replacement push continues on the same time line.
  if (!started_) StartTime();
  push_ = std::move(push);
  // The push starts at a key frame; ask for one now rather than wait.
  force_key_ = true;
}

// A session that has sent nothing yet starts its stream now, with the sound
// from now rather than what the microphone gathered during the connect.
void LiveSession::StartTime() {
  started_ = true;
  start_us_ = MediaNowUs();
  // av_rescale rounds to nearest, so the start sample is start_us_ * kRate / 1000000 rounded.
  start_sample_ = av_rescale(start_us_, MicrophoneSource::kRate, 1000000);
  silence_next_ = start_sample_;
  if (microphone_) microphone_->Clear();
}

void LiveSession::EncodeVideo(const VideoPicture& picture, int64_t now_us) {
  if (!video_) return;
  int64_t taken_us = now_us;
  // A capture time is used only if it moves forward; a picture shown again takes now_us.
  if (picture.captured_us > last_captured_us_) {
    taken_us = picture.captured_us;
    last_captured_us_ = picture.captured_us;
  }
  int64_t pts = (taken_us - start_us_) / 1000;
  // Video pts must rise strictly in milliseconds: two pictures that both give 120 are stamped 120
  // and 121.
  if (pts <= last_pts_) pts = last_pts_ + 1;
  last_pts_ = pts;
  if (!converter_->ToYuv420(picture, yuv_.get())) return;
  packets_.clear();
  video_->Encode(yuv_.get(), pts, force_key_, &packets_);
  // The key-frame request is used once, whether or not the encode succeeded.
  force_key_ = false;
  Send(StreamOutput::kVideo, &packets_);
}

void LiveSession::EncodeAudio(int64_t now_us) {
  if (!audio_) return;
  if (!microphone_) {
    EncodeSilence(now_us);
    return;
  }
  int64_t first_sample = 0;
  // Each block is stamped with its first sample's index counted from start_sample_.
  while (microphone_->Take(block_.data(), AacEncoder::kFrameSamples, &first_sample)) {
    packets_.clear();
    audio_->Encode(block_.data(), first_sample - start_sample_, &packets_);
    Send(StreamOutput::kAudio, &packets_);
  }
}

void LiveSession::EncodeSilence(int64_t now_us) {
  const int64_t now_sample = av_rescale(now_us, MicrophoneSource::kRate, 1000000);
  std::fill(block_.begin(), block_.end(), 0);
  // A block is encoded only once all 1024 of its samples lie before now; any partial remainder
  // waits for a later call.
  while (silence_next_ + AacEncoder::kFrameSamples <= now_sample) {
    packets_.clear();
    audio_->Encode(block_.data(), silence_next_ - start_sample_, &packets_);
    silence_next_ += AacEncoder::kFrameSamples;
    for (const PacketPtr& packet : packets_) PadToBitRate(packet.get());
    Send(StreamOutput::kAudio, &packets_);
  }
}

// Silence as large as sound at the stream's bit rate (aac_fill.h).
void LiveSession::PadToBitRate(AVPacket* packet) {
  ++silence_frames_;
  // due is the running total of bytes the bit rate allows, which is audio_bitrate * 1024 / (8 *
  // kRate) per frame times frames sent. Working from the total means shortfalls, such as a pad
  // that ends a byte short or fails, carry into later frames.
  const int64_t due = silence_frames_ * settings_.audio_bitrate * AacEncoder::kFrameSamples /
                      (int64_t{8} * MicrophoneSource::kRate);
  // The request is capped at 65536 bytes.
  PadAacFrame(packet, static_cast<int>(std::min<int64_t>(due - silence_bytes_, 1 << 16)));
  silence_bytes_ += packet->size;
}

bool LiveSession::StartRecord(const std::string& path, bool mp4, std::function<void()> on_failed,
                              std::string* error) {
  StreamOutput::Options options;
  options.format = mp4 ? "mp4" : "flv";
  options.private_file = true;
  auto record = std::make_unique<StreamOutput>();
  if (!record->Open(path, options, video_ ? video_->context() : nullptr,
                    audio_ ? audio_->context() : nullptr, error))
    return false;
  // The recording is started before it is stored, so it receives packets from the next encode on.
  record->Start(std::move(on_failed));
  record_ = std::move(record);
  // The file starts at a key frame; ask for one now rather than wait.
  force_key_ = true;
  return true;
}

void LiveSession::Send(StreamOutput::Kind kind, std::vector<PacketPtr>* packets) {
  for (const PacketPtr& packet : *packets) {
    if (push_) push_->Submit(kind, packet.get());
    if (record_) record_->Submit(kind, packet.get());
  }
  // Packets are released once every output has had them.
  packets->clear();
}

}  // namespace nls
