#include "service.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "live_session.h"
#include "media_clock.h"
#include "picture_converter.h"
#include "win32/base/signal_stack.h"

using nls::AudioChild;
using nls::VideoChild;

namespace nls {

// The push thread's work on one start: a new session to open (or none when
// the push joins the session that records), and the push output.
struct PushAttempt {
  unsigned generation = 0;
  std::unique_ptr<LiveSession> fresh;
  std::shared_ptr<StreamOutput> output;
};

void PushLink::Track(const std::shared_ptr<StreamOutput>& output) {
  std::lock_guard<std::mutex> lock(outputs_mutex_);
  outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(),
                                [](const std::weak_ptr<StreamOutput>& o) { return o.expired(); }),
                 outputs_.end());
  outputs_.push_back(output);
}

void PushLink::AbortAll() {
  std::lock_guard<std::mutex> lock(outputs_mutex_);
  for (const auto& weak : outputs_)
    if (auto output = weak.lock()) output->Abort();
}

}  // namespace nls

namespace {

constexpr int kIoTimeoutMs = 5000;
// What a push to an RTMP server may use: the address's own protocol and
// the transports below it, and nothing a server's answer could point to.
constexpr const char* kPushProtocols = "rtmp,rtmps,tcp,tls";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Only RTMP servers are pushed to: a file name or another scheme is never
// opened for writing.
bool IsPushAddress(const std::string& url) {
  for (const char* scheme : {"rtmp://", "rtmps://"})
    if (StartsWith(url, scheme) && url.size() > std::char_traits<char>::length(scheme)) return true;
  return false;
}

// Runs `f` with the service while the link still reaches it.
template <typename F>
bool WithService(const std::shared_ptr<nls::PushLink>& link, F f) {
  std::lock_guard<std::mutex> lock(link->mutex);
  return link->service && f(link->service);
}

}  // namespace

NlssService::NlssService(const char* work_path, const char* cache_path)
    : work_path_(work_path ? work_path : ""), cache_path_(cache_path ? cache_path : ""),
      link_(std::make_shared<nls::PushLink>()) {
  link_->service = this;
}

NlssService::~NlssService() { Shutdown(); }

void NlssService::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(op_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  // First the push thread lets go of the service (waiting for a call in
  // flight), then everything stops; the push thread ends its own work.
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->service = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(op_mutex_);
    StopLocked();
  }
  link_->AbortAll();
  pusher_.Abandon();
  std::vector<std::shared_ptr<VideoChild>> cameras;
  std::vector<std::shared_ptr<AudioChild>> microphones;
  {
    std::lock_guard<std::mutex> lock(children_mutex_);
    cameras.swap(cameras_);
    microphones.swap(microphones_);
  }
  for (auto& c : cameras) c->source.Stop();
  for (auto& m : microphones) m->source.Stop();
  manager_.Stop();
  SetStatusCallback(nullptr);
  SetSamplerCallback(nullptr);
}

// Parameters and the service's own start.

int NlssService::InitParam(const NlssParam& p) {
  std::lock_guard<std::mutex> lock(op_mutex_);
  if (started_) return 1;
  const bool flags_ok = p.mediaFlags > 0 && (p.mediaFlags & ~(NLSS_MEDIA_AUDIO | NLSS_MEDIA_VIDEO)) == 0;
  const bool output_ok = p.outputType >= NLSS_OUTPUT_FLV_FILE && p.outputType <= NLSS_OUTPUT_NONE;
  // The encoder's 4:2:0 pictures need even sizes.
  const bool size_ok = p.videoWidth > 0 && p.videoHeight > 0 && p.videoWidth % 2 == 0 &&
                       p.videoHeight % 2 == 0 && p.videoWidth <= 4096 && p.videoHeight <= 4096;
  const bool rates_ok = p.videoFps >= 1 && p.videoFps <= 60 && p.videoBitrate > 0 &&
                        p.audioBitrate > 0;
  const bool codec_ok = p.audioCodec == 0 && p.hardwareEncode == 0;
  const bool sync_ok = p.syncTimestampType >= 0 && p.syncTimestampType <= 2;
  if (!flags_ok || !output_ok || !size_ok || !rates_ok || !codec_ok || !sync_ok) return 1;
  param_ = p;
  url_ = p.url ? p.url : "";
  param_.url = nullptr;
  param_set_ = true;
  return 0;
}

int NlssService::UninitParam() {
  std::lock_guard<std::mutex> lock(op_mutex_);
  if (started_) return 1;
  param_set_ = false;
  url_.clear();
  return 0;
}

int NlssService::Start() {
  std::lock_guard<std::mutex> lock(op_mutex_);
  if (!param_set_ || started_ || shut_down_) return 1;
  {
    std::lock_guard<std::mutex> clock_lock(clock_mutex_);
    clock_stop_ = false;
  }
  clock_ = std::thread(&NlssService::ClockRun, this);
  started_ = true;
  return 0;
}

int NlssService::Stop() {
  std::lock_guard<std::mutex> lock(op_mutex_);
  StopLocked();
  return 0;
}

void NlssService::StopLocked() {
  StopLiveLocked(true);
  previewing_ = false;
  if (clock_.joinable()) {
    {
      std::lock_guard<std::mutex> clock_lock(clock_mutex_);
      clock_stop_ = true;
    }
    clock_wake_.notify_all();
    clock_.join();
  }
  started_ = false;
}

// Callbacks: changed under the lock they are called under, so that none
// runs once the change has returned.

void NlssService::SetStatusCallback(NlssStatusCallback callback) {
  std::lock_guard<std::mutex> lock(status_mutex_);
  status_callback_ = callback;
}

void NlssService::SetSamplerCallback(NlssVideoSamplerCallback callback) {
  std::lock_guard<std::mutex> lock(sampler_mutex_);
  sampler_callback_ = callback;
}

void NlssService::Report(enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) {
  manager_.Post([this, status, error] {
    std::lock_guard<std::mutex> lock(status_mutex_);
    if (status_callback_) status_callback_(this, status, error);
  });
}

int NlssService::StartPreview() {
  std::lock_guard<std::mutex> lock(op_mutex_);
  if (!started_) return 1;
  previewing_ = true;
  return 0;
}

int NlssService::StopPreview() {
  std::lock_guard<std::mutex> lock(op_mutex_);
  previewing_ = false;
  // Waits for a sampler call in flight.
  std::lock_guard<std::mutex> sampler_lock(sampler_mutex_);
  return 0;
}

// Children.

std::shared_ptr<VideoChild> NlssService::OpenCamera(const NlssChildVideoParam& p) {
  if (p.sourceType != NLSS_SOURCE_CAMERA || !p.devicePath || !*p.devicePath || p.level < 0 ||
      p.level > NLSS_LEVEL_DEVICE || p.fps < 0 || p.fps > 60)
    return nullptr;
  const std::string path = p.devicePath;
  const int level = p.level;
  const int fps = p.fps > 0 ? p.fps : 20;
  std::string error;
  std::unique_ptr<nls::VideoInput> input = nls::OpenVideoInput(path, level, fps, &error);
  if (!input) return nullptr;
  auto reopen = [path, level, fps](std::string* e) { return nls::OpenVideoInput(path, level, fps, e); };
  auto child = std::make_shared<VideoChild>(this, std::move(input), reopen);
  std::lock_guard<std::mutex> lock(children_mutex_);
  if (shut_down_) return nullptr;
  cameras_.push_back(child);
  return child;
}

std::shared_ptr<AudioChild> NlssService::OpenMicrophone(const NlssChildAudioParam& p) {
  if (p.sourceType != NLSS_SOURCE_MICROPHONE || !p.devicePath || !*p.devicePath ||
      p.sampleRate <= 0 || p.channels < 1 || p.channels > 2 || p.bitsPerSample != 16)
    return nullptr;
  const std::string path = p.devicePath;
  const int rate = p.sampleRate, channels = p.channels;
  std::string error;
  std::unique_ptr<nls::AudioInput> input = nls::OpenAudioInput(path, rate, channels, &error);
  if (!input) return nullptr;
  auto reopen = [path, rate, channels](std::string* e) {
    return nls::OpenAudioInput(path, rate, channels, e);
  };
  auto child = std::make_shared<AudioChild>(this, std::move(input), reopen);
  std::lock_guard<std::mutex> lock(children_mutex_);
  if (shut_down_) return nullptr;
  microphones_.push_back(child);
  return child;
}

int NlssService::StartCapture(VideoChild* child) {
  auto on_frame = [this, child](const nls::VideoPicture& picture) { DeliverSolo(child, picture); };
  auto on_end = [this] { Report(NLSS_STATUS_CAPTURE_ENDED, NLSS_ERR_DEVICE); };
  return child->source.Start(on_frame, on_end) ? 0 : 1;
}

int NlssService::StartCapture(AudioChild* child) {
  auto on_end = [this] { Report(NLSS_STATUS_CAPTURE_ENDED, NLSS_ERR_DEVICE); };
  return child->source.Start(on_end) ? 0 : 1;
}

void NlssService::StopCapture(NlssChild* child) {
  if (child->kind == NlssChild::kVideo)
    static_cast<VideoChild*>(child)->source.Stop();
  else
    static_cast<AudioChild*>(child)->source.Stop();
}

void NlssService::Forget(NlssChild* child) {
  std::lock_guard<std::mutex> lock(children_mutex_);
  for (auto it = cameras_.begin(); it != cameras_.end(); ++it)
    if (it->get() == child) {
      cameras_.erase(it);
      return;
    }
  for (auto it = microphones_.begin(); it != microphones_.end(); ++it)
    if (it->get() == child) {
      microphones_.erase(it);
      return;
    }
}

void NlssService::DeliverSolo(VideoChild* child, const nls::VideoPicture& picture) {
  std::lock_guard<std::mutex> lock(child->solo_mutex);
  if (!child->solo_on || !child->solo_callback) return;
  NlssVideoFrame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.stride = picture.width * 4;
  frame.byteCount = frame.stride * picture.height;
  frame.pixels = picture.bgra.data();
  child->solo_callback(this, child, &frame);
}

// The picture clock: one tick per frame while the service runs.

std::shared_ptr<const nls::VideoPicture> NlssService::NewestCameraPicture() {
  std::lock_guard<std::mutex> lock(children_mutex_);
  for (const auto& camera : cameras_)
    if (camera->source.capturing()) return camera->source.Newest();
  return nullptr;
}

void NlssService::ClockRun() {
  PrepareThreadForCrashReports();
  const int fps = param_.videoFps;
  nls::PictureConverter converter(param_.videoWidth, param_.videoHeight);
  nls::VideoPicture picture;
  int64_t start_us = nls::MediaNowUs();
  for (long long tick = 0;; ++tick) {
    int64_t due_us = start_us + tick * 1000000 / fps;
    // After a stall, go on from now rather than send the missed frames in a burst.
    const int64_t now_us = nls::MediaNowUs();
    if (now_us - due_us > 2 * 1000000 / fps) {
      start_us = now_us;
      tick = 0;
      due_us = now_us;
    }
    {
      std::unique_lock<std::mutex> lock(clock_mutex_);
      if (clock_wake_.wait_until(lock, nls::SteadyTimeAt(due_us), [this] { return clock_stop_; })) return;
    }
    Tick(&converter, &picture, nls::MediaNowUs());
  }
}

void NlssService::Tick(nls::PictureConverter* converter, nls::VideoPicture* picture, int64_t now_us) {
  bool live;
  {
    std::lock_guard<std::mutex> lock(live_mutex_);
    live = live_ && live_->active();
  }
  if (!previewing_ && !live) return;
  const auto newest = NewestCameraPicture();
  if (!converter->ToPushSize(newest.get(), picture)) return;
  if (previewing_) {
    std::lock_guard<std::mutex> lock(sampler_mutex_);
    if (previewing_ && sampler_callback_) {
      NlssVideoFrame frame;
      frame.width = picture->width;
      frame.height = picture->height;
      frame.stride = picture->width * 4;
      frame.byteCount = frame.stride * picture->height;
      frame.pixels = picture->bgra.data();
      sampler_callback_(this, &frame);
    }
  }
  std::lock_guard<std::mutex> lock(live_mutex_);
  if (!live_ || !live_->active()) return;
  live_->EncodeVideo(*picture, now_us);
  live_->EncodeAudio(now_us);
}

// The push and the recording. A start returns once the push thread has the
// connect; exactly one report tells its outcome: LIVE_STARTED, or
// LIVE_ERROR with another code than NLSS_ERR_SEND (which is kept for a push
// that breaks once it runs). A push that breaks leaves a running recording
// going, and a new start then joins it.

int NlssService::StartLive() {
  std::lock_guard<std::mutex> lock(op_mutex_);
  if (!started_ || shut_down_ || push_pending_) return 1;
  if (param_.outputType == NLSS_OUTPUT_NONE) return 1;
  if (param_.outputType == NLSS_OUTPUT_RTMP ? !IsPushAddress(url_) : url_.empty()) return 1;
  auto attempt = std::make_shared<nls::PushAttempt>();
  {
    std::lock_guard<std::mutex> live_lock(live_mutex_);
    if (live_ && live_->has_push()) return 1;
    if (live_) {
      std::string error;
      attempt->output = live_->NewPush(&error);
      if (!attempt->output) return 1;
    }
  }
  if (!attempt->output) {
    std::shared_ptr<nls::MicrophoneSource> microphone;
    if (param_.mediaFlags & NLSS_MEDIA_AUDIO) {
      std::lock_guard<std::mutex> children_lock(children_mutex_);
      for (const auto& m : microphones_)
        if (m->source.capturing()) {
          microphone = std::shared_ptr<nls::MicrophoneSource>(m, &m->source);
          break;
        }
    }
    nls::LiveSettings settings;
    settings.url = url_;
    settings.protocols = param_.outputType == NLSS_OUTPUT_RTMP ? kPushProtocols : nls::StreamOutput::kFileProtocols;
    settings.video = (param_.mediaFlags & NLSS_MEDIA_VIDEO) != 0;
    settings.audio = (param_.mediaFlags & NLSS_MEDIA_AUDIO) != 0;
    settings.width = param_.videoWidth;
    settings.height = param_.videoHeight;
    settings.fps = param_.videoFps;
    settings.video_bitrate = param_.videoBitrate;
    settings.audio_bitrate = param_.audioBitrate;
    settings.io_timeout_ms = kIoTimeoutMs;
    if (!settings.video && !microphone) return 1;
    attempt->fresh = std::make_unique<nls::LiveSession>(settings, microphone);
  }
  attempt->generation = ++live_generation_;
  push_pending_ = true;
  std::shared_ptr<nls::PushLink> link = link_;
  pusher_.Post([link, attempt] { ConnectPush(link, attempt); });
  return 0;
}

// On the push thread: the encoders of a new session, then the connect,
// which only an abort (a stop, the shut-down) or the I/O time-out ends.
void NlssService::ConnectPush(const std::shared_ptr<nls::PushLink>& link,
                              const std::shared_ptr<nls::PushAttempt>& attempt) {
  std::string error;
  if (attempt->fresh && attempt->fresh->Open(&error)) attempt->output = attempt->fresh->NewPush(&error);
  if (attempt->output) {
    link->Track(attempt->output);
    if (!WithService(link, [&](NlssService* s) { return s->BeginConnect(*attempt); })) {
      attempt->output->Close();
      return;
    }
  }
  const bool connected = attempt->output && attempt->output->Connect(&error);
  const bool taken =
      WithService(link, [&](NlssService* s) { return s->FinishConnect(attempt.get(), connected); });
  if (!taken && attempt->output) attempt->output->Close();
}

bool NlssService::BeginConnect(const nls::PushAttempt& attempt) {
  std::lock_guard<std::mutex> lock(op_mutex_);
  if (attempt.generation != live_generation_ || !push_pending_) return false;
  pending_push_ = attempt.output;
  return true;
}

bool NlssService::FinishConnect(nls::PushAttempt* attempt, bool connected) {
  std::lock_guard<std::mutex> lock(op_mutex_);
  // A stop in between has told the outcome already.
  if (attempt->generation != live_generation_ || !push_pending_) return false;
  push_pending_ = false;
  pending_push_.reset();
  if (!connected || (attempt->fresh && live_) || (!attempt->fresh && !live_)) {
    DropIdleSessionLocked();
    Report(NLSS_STATUS_LIVE_ERROR, attempt->output ? NLSS_ERR_CONNECT : NLSS_ERR_ENCODE);
    return false;
  }
  const unsigned generation = attempt->generation;
  std::shared_ptr<nls::PushLink> link = link_;
  attempt->output->Start([link, generation] {
    WithService(link, [generation](NlssService* s) {
      s->manager_.Post([s, generation] { s->OnPushFailed(generation); });
      return true;
    });
  });
  {
    std::lock_guard<std::mutex> live_lock(live_mutex_);
    if (attempt->fresh) live_ = std::move(attempt->fresh);
    live_->AttachPush(attempt->output);
  }
  Report(NLSS_STATUS_LIVE_STARTED, NLSS_ERR_NONE);
  return true;
}

int NlssService::StopLive() {
  std::lock_guard<std::mutex> lock(op_mutex_);
  StopLiveLocked(true);
  return 0;
}

void NlssService::StopLiveLocked(bool report) {
  StopRecordLocked(report);
  if (push_pending_) {
    push_pending_ = false;
    ++live_generation_;
    if (pending_push_) pending_push_->Abort();
    pending_push_.reset();
    // The start's outcome: it never connected.
    Report(NLSS_STATUS_LIVE_ERROR, NLSS_ERR_CONNECT);
  }
  std::unique_ptr<nls::LiveSession> session;
  {
    std::lock_guard<std::mutex> live_lock(live_mutex_);
    session = std::move(live_);
  }
  if (!session) return;
  std::shared_ptr<nls::StreamOutput> push = session->TakePush();
  if (!push) return;
  ++live_generation_;
  ClosePushLater(std::move(push));
  if (report) Report(NLSS_STATUS_LIVE_STOPPED, NLSS_ERR_NONE);
}

// The session goes once nothing takes its packets and no push joins it.
void NlssService::DropIdleSessionLocked() {
  std::unique_ptr<nls::LiveSession> session;
  {
    std::lock_guard<std::mutex> live_lock(live_mutex_);
    if (!live_ || live_->active() || push_pending_) return;
    session = std::move(live_);
  }
}

// The close (the queued packets, the trailer) may wait for the peer: it
// runs on the push thread, before any later connect.
void NlssService::ClosePushLater(std::shared_ptr<nls::StreamOutput> push) {
  link_->Track(push);
  pusher_.Post([push] { push->Close(); });
}

int NlssService::StartRecord(const std::string& path, bool mp4) {
  std::lock_guard<std::mutex> lock(op_mutex_);
  if (path.empty()) return 1;
  std::lock_guard<std::mutex> live_lock(live_mutex_);
  if (!live_ || !live_->has_push() || live_->recording()) return 1;
  const unsigned generation = ++record_generation_;
  std::string error;
  // Creating the file is quick; the clock waits for it under the live lock.
  if (!live_->StartRecord(path, mp4,
                          [this, generation] {
                            manager_.Post([this, generation] { OnRecordFailed(generation); });
                          },
                          &error))
    return 1;
  Report(NLSS_STATUS_RECORD_STARTED, NLSS_ERR_NONE);
  return 0;
}

int NlssService::StopRecord() {
  std::lock_guard<std::mutex> lock(op_mutex_);
  return StopRecordLocked(true) ? 0 : 1;
}

bool NlssService::StopRecordLocked(bool report) {
  std::unique_ptr<nls::StreamOutput> record;
  {
    std::lock_guard<std::mutex> live_lock(live_mutex_);
    if (live_) record = live_->TakeRecord();
  }
  if (!record) return true;
  ++record_generation_;
  const bool ok = record->Close();
  DropIdleSessionLocked();
  if (report) Report(ok ? NLSS_STATUS_RECORD_STOPPED : NLSS_STATUS_RECORD_ERROR,
                     ok ? NLSS_ERR_NONE : NLSS_ERR_FILE);
  return ok;
}

// Failures reported by an output's writer thread, handled on the manager
// thread. A broken push is closed and reported; a recording goes on without
// it, for its full length. A failed recording is closed and reported.

void NlssService::OnPushFailed(unsigned generation) {
  {
    std::lock_guard<std::mutex> lock(op_mutex_);
    if (generation != live_generation_) return;
    ++live_generation_;
    std::shared_ptr<nls::StreamOutput> push;
    {
      std::lock_guard<std::mutex> live_lock(live_mutex_);
      if (live_) push = live_->TakePush();
    }
    if (!push) return;
    ClosePushLater(std::move(push));
    DropIdleSessionLocked();
  }
  Report(NLSS_STATUS_LIVE_ERROR, NLSS_ERR_SEND);
}

void NlssService::OnRecordFailed(unsigned generation) {
  {
    std::lock_guard<std::mutex> lock(op_mutex_);
    if (generation != record_generation_) return;
    StopRecordLocked(false);
  }
  Report(NLSS_STATUS_RECORD_ERROR, NLSS_ERR_FILE);
}
