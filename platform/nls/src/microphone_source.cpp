#include "microphone_source.h"

#include <algorithm>

#include "win32/base/signal_stack.h"

namespace nls {

namespace {
constexpr std::size_t kKeepSamples = 2 * MicrophoneSource::kRate;
}

MicrophoneSource::MicrophoneSource(std::unique_ptr<AudioInput> input, InputFactory reopen)
    : reopen_(std::move(reopen)), input_(std::move(input)) {}

MicrophoneSource::~MicrophoneSource() { Stop(); }

bool MicrophoneSource::Start(EndSink on_end) {
  if (thread_.joinable()) return capturing_;
  if (!input_) {
    std::string error;
    if (reopen_) input_ = reopen_(&error);
    if (!input_) return false;
  }
  stopping_ = false;
  capturing_ = true;
  thread_ = std::thread(&MicrophoneSource::Run, this, std::move(on_end));
  return true;
}

void MicrophoneSource::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  input_->Interrupt();
  thread_.join();
  input_.reset();
  resample_.reset();
  capturing_ = false;
}

bool MicrophoneSource::Take(int16_t* out, int count) {
  std::lock_guard<std::mutex> lock(samples_mutex_);
  if (samples_.size() < static_cast<std::size_t>(count)) return false;
  std::copy_n(samples_.begin(), count, out);
  samples_.erase(samples_.begin(), samples_.begin() + count);
  return true;
}

int MicrophoneSource::Available() const {
  std::lock_guard<std::mutex> lock(samples_mutex_);
  return static_cast<int>(samples_.size());
}

void MicrophoneSource::Clear() {
  std::lock_guard<std::mutex> lock(samples_mutex_);
  samples_.clear();
}

void MicrophoneSource::Run(EndSink on_end) {
  PrepareThreadForCrashReports();
  FramePtr frame = NewFrame();
  while (!stopping_ && input_->Read(frame.get())) {
    Keep(frame.get());
    av_frame_unref(frame.get());
  }
  if (!stopping_) {
    capturing_ = false;
    if (on_end) on_end();
  }
}

void MicrophoneSource::Keep(const AVFrame* frame) {
  if (!resample_) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    AVChannelLayout in_layout = frame->ch_layout;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kRate, &in_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) {
      swr_free(&swr);
      return;
    }
    resample_.reset(swr);
  }
  const int room = swr_get_out_samples(resample_.get(), frame->nb_samples);
  if (room <= 0) return;
  converted_.resize(static_cast<std::size_t>(room));
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted_.data())};
  const int got = swr_convert(resample_.get(), out, room,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got <= 0) return;
  std::lock_guard<std::mutex> lock(samples_mutex_);
  samples_.insert(samples_.end(), converted_.begin(), converted_.begin() + got);
  if (samples_.size() > kKeepSamples)
    samples_.erase(samples_.begin(), samples_.end() - kKeepSamples);
}

}  // namespace nls
