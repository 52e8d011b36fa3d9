#include "Video/NlsInstance.h"

#include <memory>

#include "kit/nbase/thread_registry.h"
#include "utils/OffUiThread.h"
#include "utils/UiThreadId.h"

namespace {

constexpr int kFramesPerSecond = 20;
constexpr int kAudioSampleRate = 44100;
constexpr int kLockCount = 5;

}  // namespace

std::set<NlsInstance*> NlsInstance::s_instances;
std::mutex NlsInstance::s_locks[5];

void NlsInstance::LockAll() {
  for (int i = 0; i < kLockCount; ++i) s_locks[i].lock();
}

void NlsInstance::UnlockAll() {
  for (int i = kLockCount - 1; i >= 0; --i) s_locks[i].unlock();
}

NlsInstance* NlsInstance::FindLocked(NlssServiceHandle service) {
  if (!service) return nullptr;
  for (NlsInstance* instance : s_instances) {
    if (instance->handle_ == service) return instance;
  }
  return nullptr;
}

NlsInstance::NlsInstance(const std::string& work_folder, const std::string& cache_folder) {
  // A failed creation leaves a null handle, on which every later call fails.
  Nlss_Create(work_folder.c_str(), cache_folder.c_str(), &handle_);
  LockAll();
  s_instances.insert(this);
  UnlockAll();
}

NlsInstance::~NlsInstance() {
  // Completions are not weak on the instance: a start that waits is
  // answered, as failed.
  if (live_starting_) SettleStart(NLS_SDK_FAILED);
  // The SDK releases whatever is still open; its callbacks during this call
  // still find the instance.
  if (handle_) Nlss_Destroy(handle_);
  LockAll();
  s_instances.erase(this);
  UnlockAll();
}

NLS_ERRNO NlsInstance::Init(int width, int height, const std::string& push_url, int sync_timestamp_type) {
  if (initialised_) return NLS_NOT_INITIALISED;
  if (width == 0 || height == 0 || sync_timestamp_type > 2) return NLS_BAD_ARGUMENT;
  NlssParam param{};
  Nlss_GetDefaultParam(handle_, &param);
  param.mediaFlags = NLSS_MEDIA_AUDIO | NLSS_MEDIA_VIDEO;
  param.url = push_url.c_str();
  param.videoWidth = width;
  param.videoHeight = height;
  param.videoFps = kFramesPerSecond;
  param.videoBitrate = width * height * 120 / 100;
  param.syncTimestampType = sync_timestamp_type;
  media_flags_ = NLSS_MEDIA_AUDIO | NLSS_MEDIA_VIDEO;
  if (Nlss_InitParam(handle_, &param) != 0) return NLS_SDK_FAILED;
  if (Nlss_Start(handle_) != 0) {
    Nlss_UninitParam(handle_);
    return NLS_SDK_FAILED;
  }
  Nlss_SetStatusCB(handle_, &NlsInstance::StatusCB);
  Nlss_SetVideoSamplerCB(handle_, &NlsInstance::VideoSamplerCB);
  initialised_ = true;
  return NLS_OK;
}

void NlsInstance::Uninit() {
  if (!initialised_) return;
  // The stop steps run here in place: the UI thread cannot wait for posted
  // stops while it runs this.
  StopRecordInPlace();
  StopLiveInPlace();
  if (previewing_) {
    Nlss_StopVideoPreview(handle_);
    previewing_ = false;
  }
  // The tables are emptied under their locks and the SDK is called after
  // they are released: a capture thread inside the solo-preview callback
  // waits for the child-video lock, and a stop that waited for that thread
  // would never return.
  std::map<NlssChildHandle, ChildVideo> videos;
  std::map<NlssChildHandle, ChildAudio> audios;
  {
    std::lock_guard<std::mutex> hold_video(child_video_lock_);
    std::lock_guard<std::mutex> hold_audio(child_audio_lock_);
    videos.swap(child_videos_);
    audios.swap(child_audios_);
  }
  for (auto& entry : videos) {
    Nlss_ChildVideoStopCapture(entry.first);
    Nlss_ChildVideoClose(entry.first);
  }
  for (auto& entry : audios) {
    Nlss_ChildAudioStopCapture(entry.first);
    Nlss_ChildAudioClose(entry.first);
  }
  Nlss_SetVideoSamplerCB(handle_, nullptr);
  Nlss_SetStatusCB(handle_, nullptr);
  ++report_epoch_;
  start_outcomes_due_ = 0;
  Nlss_Stop(handle_);
  Nlss_UninitParam(handle_);
  media_flags_ = NLSS_MEDIA_AUDIO | NLSS_MEDIA_VIDEO;
  initialised_ = false;
}

void NlsInstance::StatusCB(NlssServiceHandle service, enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) {
  std::lock_guard<std::mutex> hold(s_locks[0]);
  NlsInstance* instance = FindLocked(service);
  // Posted also without an owner's callback: the push's state follows the
  // reports.
  if (!instance) return;
  // The push start's outcome among them: the SDK connects on its own
  // thread. The registry lock keeps the instance alive meanwhile.
  const unsigned epoch = instance->report_epoch_;
  CompleteOnUiThread(*instance, [instance, status, error, epoch] { instance->OnReport(status, error, epoch); });
}

void NlsInstance::OnReport(enum_NLSS_STATUS status, enum_NLSS_ERRCODE error, unsigned epoch) {
  bool record_broke = false;
  if (epoch == report_epoch_) {
    const bool outcome = status == NLSS_STATUS_LIVE_STARTED || (status == NLSS_STATUS_LIVE_ERROR && error != NLSS_ERR_SEND);
    if (outcome) {
      // Earlier starts' outcomes (of starts that were stopped) are passed by.
      if (start_outcomes_due_ > 0 && --start_outcomes_due_ == 0 && live_starting_) {
        live_ = status == NLSS_STATUS_LIVE_STARTED;
        SettleStart(live_ ? NLS_OK : NLS_SDK_FAILED);
      }
    } else if (status == NLSS_STATUS_LIVE_ERROR && live_ && start_outcomes_due_ == 0) {
      // The SDK ended the push itself (a running recording goes on); a new
      // start may begin at once.
      live_ = false;
    } else if (status == NLSS_STATUS_RECORD_ERROR && recording_) {
      // The SDK closed the recording whose file failed; a new one may start.
      // One that our stop ended is no longer counted as running here.
      recording_ = false;
      record_broke = true;
    }
  }
  OnStatus(status, error);
  if (record_broke && record_failed_callback_) record_failed_callback_();
}

void NlsInstance::OnStatus(enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) {
  if (status_callback_) status_callback_(status, error);
}

void NlsInstance::VideoSamplerCB(NlssServiceHandle service, NlssVideoFrame* frame) {
  if (!frame) return;
  std::lock_guard<std::mutex> hold(s_locks[1]);
  NlsInstance* instance = FindLocked(service);
  if (!instance || !instance->frame_callback_) return;
  instance->frame_callback_(frame->width, frame->height, frame->byteCount, frame->pixels);
}

void NlsInstance::SoloPreviewCB(NlssServiceHandle service, NlssChildHandle child, NlssVideoFrame* frame) {
  if (!frame) return;
  std::lock_guard<std::mutex> hold(s_locks[2]);
  NlsInstance* instance = FindLocked(service);
  if (!instance) return;
  std::lock_guard<std::mutex> hold_child(instance->child_video_lock_);
  auto it = instance->child_videos_.find(child);
  if (it == instance->child_videos_.end() || !it->second.frame_callback) return;
  it->second.frame_callback(frame->width, frame->height, frame->byteCount, frame->pixels);
}

NLS_ERRNO NlsInstance::OpenChildVideo(const std::string& device_path, unsigned level, NlssChildHandle* child) {
  if (!initialised_) return NLS_NOT_INITIALISED;
  if (!child || device_path.empty() || level > NLSS_LEVEL_DEVICE) return NLS_BAD_ARGUMENT;
  {
    std::lock_guard<std::mutex> hold(child_video_lock_);
    for (const auto& entry : child_videos_) {
      if (entry.second.source_type == NLSS_SOURCE_CAMERA && entry.second.device_path == device_path) {
        return NLS_ALREADY_OPEN;
      }
    }
  }
  NlssChildVideoParam param{NLSS_SOURCE_CAMERA, kFramesPerSecond, device_path.c_str(), static_cast<int>(level), 0, 0};
  *child = nullptr;
  NlssChildHandle opened = Nlss_ChildVideoOpen(handle_, &param);
  if (!opened) return NLS_SDK_FAILED;
  if (Nlss_ChildVideoStartCapture(opened) != 0) {
    Nlss_ChildVideoClose(opened);
    return NLS_SDK_FAILED;
  }
  Nlss_ChildVideoSetSoloPreviewCB(opened, &NlsInstance::SoloPreviewCB);
  {
    std::lock_guard<std::mutex> hold(child_video_lock_);
    ChildVideo& entry = child_videos_[opened];
    entry.child = opened;
    entry.device_path = device_path;
  }
  *child = opened;
  return NLS_OK;
}

void NlsInstance::CloseChildVideo(NlssChildHandle child) {
  {
    std::lock_guard<std::mutex> hold(child_video_lock_);
    if (child_videos_.erase(child) == 0) return;
  }
  // After the lock is released, as in Uninit.
  Nlss_ChildVideoStopCapture(child);
  Nlss_ChildVideoClose(child);
}

void NlsInstance::SetChildVideoFrameCallback(NlssChildHandle child, const NlsFrameCallback& callback) {
  std::lock_guard<std::mutex> hold(child_video_lock_);
  auto it = child_videos_.find(child);
  if (it == child_videos_.end()) return;
  // Called under the lock and only while the instance is registered.
  it->second.frame_callback = callback;
}

NLS_ERRNO NlsInstance::OpenChildAudio(const std::string& device_path, int, int, NlssChildHandle* child) {
  if (!initialised_) return NLS_NOT_INITIALISED;
  if (!child || device_path.empty()) return NLS_BAD_ARGUMENT;
  {
    std::lock_guard<std::mutex> hold(child_audio_lock_);
    for (const auto& entry : child_audios_) {
      if (entry.second.source_type == NLSS_SOURCE_MICROPHONE && entry.second.device_path == device_path) {
        return NLS_ALREADY_OPEN;
      }
    }
  }
  NlssChildAudioParam param{};
  Nlss_ChildAudioGetDefaultParam(handle_, &param);
  param.sourceType = NLSS_SOURCE_MICROPHONE;
  param.devicePath = device_path.c_str();
  param.sampleRate = kAudioSampleRate;
  param.channels = 1;
  param.frameBytes = param.bitsPerSample * 1024 / 8;
  *child = nullptr;
  NlssChildHandle opened = Nlss_ChildAudioOpen(handle_, &param);
  if (!opened) return NLS_SDK_FAILED;
  if (Nlss_ChildAudioStartCapture(opened) != 0) {
    Nlss_ChildAudioClose(opened);
    return NLS_SDK_FAILED;
  }
  {
    std::lock_guard<std::mutex> hold(child_audio_lock_);
    ChildAudio& entry = child_audios_[opened];
    entry.child = opened;
    entry.device_path = device_path;
  }
  *child = opened;
  return NLS_OK;
}

int GetMicrophoneList(std::vector<MicrophoneInfo>* list) {
  if (!list) return 1;
  list->clear();
  int count = 0;
  if (Nlss_GetFreeDevicesNum(nullptr, &count) != 0) return 1;
  if (count <= 0) return 0;
  std::vector<NlssDeviceInfo> entries(static_cast<size_t>(count));
  std::vector<std::unique_ptr<char[]>> texts;
  for (NlssDeviceInfo& entry : entries) {
    texts.emplace_back(new char[NLSS_DEVICE_TEXT_SIZE]());
    entry.name = texts.back().get();
    texts.emplace_back(new char[NLSS_DEVICE_TEXT_SIZE]());
    entry.path = texts.back().get();
  }
  if (Nlss_GetFreeDeviceInf(nullptr, 0, entries.data(), count) != 0) return 1;
  for (const NlssDeviceInfo& entry : entries) {
    // The SDK's texts end within their buffers even if it overfilled them.
    entry.name[NLSS_DEVICE_TEXT_SIZE - 1] = 0;
    entry.path[NLSS_DEVICE_TEXT_SIZE - 1] = 0;
    if (entry.name[0] && entry.path[0]) list->push_back({entry.name, entry.path});
  }
  return 0;
}

void NlsInstance::PostLive(bool start, const NlsCompletion& completion) {
  nbase::ThreadRegistry::PostTo(kUiThreadId,
                                ToWeakCallback([this, start, completion] { DoLive(start, completion); }));
}

void NlsInstance::PostRecord(bool start, bool flv, const std::string& file_path, const NlsCompletion& completion) {
  nbase::ThreadRegistry::PostTo(kUiThreadId, ToWeakCallback([this, start, flv, file_path, completion] {
                                  DoRecord(start, flv, file_path, completion);
                                }));
}

bool NlsInstance::StopRecordInPlace() {
  if (!recording_) return true;
  const bool ok = Nlss_StopRecord(handle_) == 0;
  recording_ = false;
  return ok;
}

void NlsInstance::StopLiveInPlace() {
  if (!live_ && !live_starting_) return;
  StopRecordInPlace();
  Nlss_StopLiveStream(handle_);
  live_ = false;
  // The SDK's outcome report for a start stopped here comes later and is
  // passed by.
  if (live_starting_) SettleStart(NLS_SDK_FAILED);
}

void NlsInstance::SettleStart(NLS_ERRNO result) {
  live_starting_ = false;
  std::vector<NlsCompletion> waiters;
  waiters.swap(live_waiters_);
  for (const NlsCompletion& completion : waiters) PostCompletion(completion, result);
}

void NlsInstance::PostCompletion(const NlsCompletion& completion, NLS_ERRNO result) {
  // Not weak: the completions the camera window passes are weak themselves.
  if (completion) nbase::ThreadRegistry::PostTo(kUiThreadId, [completion, result] { completion(result); });
}

void NlsInstance::DoLive(bool start, const NlsCompletion& completion) {
  NLS_ERRNO result = NLS_OK;
  if (start && live_starting_) {
    if (completion) live_waiters_.push_back(completion);
    return;
  }
  if (start && !live_) {
    if (!initialised_) {
      result = NLS_NOT_INITIALISED;
    } else if (Nlss_StartLiveStream(handle_) != 0) {
      result = NLS_SDK_FAILED;
    } else {
      // Answered when the SDK reports the outcome.
      live_starting_ = true;
      ++start_outcomes_due_;
      if (completion) live_waiters_.push_back(completion);
      return;
    }
  } else if (!start && (live_ || live_starting_)) {
    StopLiveInPlace();
  }
  PostCompletion(completion, result);
}

void NlsInstance::DoRecord(bool start, bool flv, const std::string& file_path, const NlsCompletion& completion) {
  NLS_ERRNO result = NLS_OK;
  if (start != recording_) {
    if (!initialised_) {
      result = NLS_NOT_INITIALISED;
    } else if (start) {
      NlssRecordFormat format{file_path.c_str(), flv ? 0 : NLSS_RECORD_MP4};
      if (Nlss_StartRecord(handle_, &format) != 0) {
        result = NLS_SDK_FAILED;
      } else {
        recording_ = true;
      }
    } else if (!StopRecordInPlace()) {
      result = NLS_SDK_FAILED;
    }
  }
  PostCompletion(completion, result);
}
