#include "live_session.h"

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
  if (microphone_) {
    audio_ = std::make_unique<AacEncoder>();
    if (!audio_->Open(MicrophoneSource::kRate, 1, settings_.audio_bitrate, error)) return false;
    microphone_->Clear();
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
  // A session that has sent nothing yet starts with the sound from now,
  // not with what the microphone gathered during the connect.
  if (!active() && start_ms_ < 0 && microphone_) microphone_->Clear();
  push_ = std::move(push);
  // The push starts at a key frame; ask for one now rather than wait.
  force_key_ = true;
}

void LiveSession::EncodeVideo(const VideoPicture& picture, int64_t now_ms) {
  if (!video_) return;
  if (start_ms_ < 0) start_ms_ = now_ms;
  int64_t pts = now_ms - start_ms_;
  if (pts <= last_pts_) pts = last_pts_ + 1;
  last_pts_ = pts;
  if (!converter_->ToYuv420(picture, yuv_.get())) return;
  packets_.clear();
  video_->Encode(yuv_.get(), pts, force_key_, &packets_);
  force_key_ = false;
  Send(StreamOutput::kVideo, &packets_);
}

void LiveSession::EncodeAudio() {
  if (!audio_) return;
  while (microphone_->Take(block_.data(), AacEncoder::kFrameSamples)) {
    packets_.clear();
    audio_->Encode(block_.data(), audio_samples_, &packets_);
    audio_samples_ += AacEncoder::kFrameSamples;
    Send(StreamOutput::kAudio, &packets_);
  }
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
  packets->clear();
}

}  // namespace nls
