/*
 * Captures microphone sound on a thread of its own. Run reads frames until Stop interrupts the
 * input or the input ends. Keep resamples each usable frame, using a resampler opened from the
 * first such frame, and appends the result to a deque that Take, Available and Clear share under
 * samples_mutex_. next_sample_ ties the kept run to media-clock sample numbers, and a gap in those
 * numbers empties the deque. After Stop has dropped the input, Start can reopen it through the
 * factory.
 */
#include "microphone_source.h"

#include <algorithm>

#include "win32/base/signal_stack.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace nls {

namespace {
// At kRate this is 88,200 samples.
constexpr std::size_t kKeepSamples = 2 * MicrophoneSource::kRate;
}

MicrophoneSource::MicrophoneSource(std::unique_ptr<AudioInput> input, InputFactory reopen)
    : reopen_(std::move(reopen)), input_(std::move(input)) {}

MicrophoneSource::~MicrophoneSource() { Stop(); }

bool MicrophoneSource::Start(EndSink on_end) {
  // While the thread is joinable, another Start changes nothing and only reports whether capture
  // is still running.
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

bool MicrophoneSource::Take(int16_t* out, int count, int64_t* first_sample) {
  std::lock_guard<std::mutex> lock(samples_mutex_);
  if (samples_.size() < static_cast<std::size_t>(count)) return false;
  *first_sample = next_sample_ - static_cast<int64_t>(samples_.size());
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
  // Only an input that ends on its own clears capturing_ and calls on_end. Stop sets stopping_
  // first, so a stop makes no call.
  if (!stopping_) {
    capturing_ = false;
    if (on_end) on_end();
  }
}

bool MicrophoneSource::OpenResampler(const AVFrame* frame) {
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* swr = nullptr;
  AVChannelLayout in_layout = frame->ch_layout;
  if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kRate, &in_layout,
                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                          nullptr) < 0) {
    swr_free(&swr);
    return false;
  }
  // Following the capture times: differences under 20 ms are the jitter of
  // reading and left alone; larger ones are stretched or squeezed away by
  // at most 1 % over a second (not heard), and from 200 ms on (a device
  // that stalled) filled with silence or cut at once.
  av_opt_set_double(swr, "min_comp", 0.02, 0);
  av_opt_set_double(swr, "max_soft_comp", 0.01, 0);
  av_opt_set_double(swr, "comp_duration", 1.0, 0);
  av_opt_set_double(swr, "min_hard_comp", 0.2, 0);
  av_opt_set_int(swr, "flags", SWR_FLAG_RESAMPLE, 0);
  if (swr_init(swr) < 0) {
    swr_free(&swr);
    return false;
  }
  resample_.reset(swr);
  in_rate_ = frame->sample_rate;
  origin_us_ = frame->pts;
  // Media microseconds to output samples: 2,000,000 µs gives 88,200.
  origin_sample_ = av_rescale(origin_us_, kRate, 1000000);
  return true;
}

void MicrophoneSource::Keep(const AVFrame* frame) {
  if (frame->sample_rate <= 0 || frame->nb_samples <= 0 || frame->pts == AV_NOPTS_VALUE) return;
  if (!resample_ && !OpenResampler(frame)) return;
  // The resampler counts time in 1 / (input rate * output rate) seconds.
  const int64_t in_pts = av_rescale(frame->pts - origin_us_, int64_t{in_rate_} * kRate, 1000000);
  const int64_t out_pts = swr_next_pts(resample_.get(), in_pts);
  const int room = swr_get_out_samples(resample_.get(), frame->nb_samples);
  if (room <= 0) return;
  converted_.resize(static_cast<std::size_t>(room));
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted_.data())};
  const int got = swr_convert(resample_.get(), out, room,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got <= 0) return;
  // out_pts is in the same combined units, so dividing by the input rate leaves output samples
  // since the origin.
  const int64_t first = origin_sample_ + out_pts / in_rate_;
  std::lock_guard<std::mutex> lock(samples_mutex_);
  // Kept sound that does not run on into this block has lost its times.
  if (first != next_sample_) samples_.clear();
  samples_.insert(samples_.end(), converted_.begin(), converted_.begin() + got);
  next_sample_ = first + got;
  // Only the newest two seconds stay, and the oldest samples go first.
  if (samples_.size() > kKeepSamples)
    samples_.erase(samples_.begin(), samples_.end() - kKeepSamples);
}

}  // namespace nls
