// One service of the live-streaming SDK: its start and stop for one push
// size and URL, the camera and microphone sources, the live push and the
// recording, and the SDK's status reports and frames handed to the owner.
// The SDK's plain callbacks carry only the service handle, so they find
// their instance in a process-wide registry.
#pragma once

#include <nlss.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kit/nbase/weak_callback.h"

enum NLS_ERRNO {
  NLS_OK = 0,               // success, or nothing to do
  NLS_SDK_FAILED = 1,       // an SDK call failed
  NLS_BAD_ARGUMENT = 2,
  NLS_ALREADY_OPEN = 3,     // the same device is already open in this instance
  NLS_NOT_INITIALISED = 4,  // for Init: already initialised
};

using NlsStatusCallback = std::function<void(enum_NLSS_STATUS, enum_NLSS_ERRCODE)>;
// (width, height, byte count, ARGB pixels lent for the call)
using NlsFrameCallback = std::function<void(int, int, int, const uint8_t*)>;
using NlsCompletion = std::function<void(NLS_ERRNO)>;

struct MicrophoneInfo {
  std::string name;
  std::string path;
};

// The SDK's free microphones with a name and a path: 0, or 1 when the SDK
// fails (the list is then empty).
int GetMicrophoneList(std::vector<MicrophoneInfo>* list);

class NlsInstance : public nbase::SupportWeakCallback {
 public:
  NlsInstance(const std::string& work_folder, const std::string& cache_folder);
  NlsInstance(const NlsInstance&) = delete;
  NlsInstance& operator=(const NlsInstance&) = delete;
  ~NlsInstance() override;

  NLS_ERRNO Init(int width, int height, const std::string& push_url, int sync_timestamp_type);
  void Uninit();

  NLS_ERRNO OpenChildVideo(const std::string& device_path, unsigned level, NlssChildHandle* child);
  void CloseChildVideo(NlssChildHandle child);
  void SetChildVideoFrameCallback(NlssChildHandle child, const NlsFrameCallback& callback);
  NLS_ERRNO OpenChildAudio(const std::string& device_path, int unused1, int unused2, NlssChildHandle* child);

  // Post the start or stop to the UI thread; the completion (may be empty)
  // follows as another UI task. Nothing runs when the instance is gone.
  // The SDK connects the push on its own thread: a start's completion
  // follows the SDK's report of the outcome, and a start asked for while
  // one connects shares its outcome.
  void PostLive(bool start, const NlsCompletion& completion);
  void PostRecord(bool start, bool flv, const std::string& file_path, const NlsCompletion& completion);
  void DoLive(bool start, const NlsCompletion& completion);
  void DoRecord(bool start, bool flv, const std::string& file_path, const NlsCompletion& completion);

  void SetStatusCallback(const NlsStatusCallback& callback) { status_callback_ = callback; }
  void SetFrameCallback(const NlsFrameCallback& callback) { frame_callback_ = callback; }
  // After the status report of a running recording that the SDK ended
  // because its file failed.
  void SetRecordFailedCallback(const std::function<void()>& callback) { record_failed_callback_ = callback; }
  void OnStatus(enum_NLSS_STATUS status, enum_NLSS_ERRCODE error);

  bool IsInitialised() const { return initialised_; }
  bool IsPreviewing() const { return previewing_; }
  void SetPreviewing(bool previewing) { previewing_ = previewing; }
  bool IsLive() const { return live_; }
  // A push start waits for its outcome.
  bool IsLiveStarting() const { return live_starting_; }
  bool IsRecording() const { return recording_; }
  NlssServiceHandle Handle() const { return handle_; }
  uint32_t MediaFlags() const { return media_flags_; }

  // The plain functions given to the SDK.
  static void StatusCB(NlssServiceHandle service, enum_NLSS_STATUS status, enum_NLSS_ERRCODE error);
  static void VideoSamplerCB(NlssServiceHandle service, NlssVideoFrame* frame);
  static void SoloPreviewCB(NlssServiceHandle service, NlssChildHandle child, NlssVideoFrame* frame);

 private:
  struct ChildVideo {
    NlssChildHandle child = nullptr;
    int source_type = NLSS_SOURCE_CAMERA;
    std::string device_path;
    NlsFrameCallback frame_callback;
  };
  struct ChildAudio {
    NlssChildHandle child = nullptr;
    int source_type = NLSS_SOURCE_MICROPHONE;
    std::string device_path;
  };

  // Registry lookup by service handle; the caller holds a registry lock.
  static NlsInstance* FindLocked(NlssServiceHandle service);
  static void LockAll();
  static void UnlockAll();
  // False when the SDK found the recording's file failed.
  bool StopRecordInPlace();
  void StopLiveInPlace();
  void PostCompletion(const NlsCompletion& completion, NLS_ERRNO result);
  // A report on the UI thread: the push's state, then the owner.
  void OnReport(enum_NLSS_STATUS status, enum_NLSS_ERRCODE error, unsigned epoch);
  // Answers every completion that waits for the push's start.
  void SettleStart(NLS_ERRNO result);

  bool initialised_ = false;
  bool previewing_ = false;
  bool live_ = false;
  bool recording_ = false;
  bool live_starting_ = false;
  std::vector<NlsCompletion> live_waiters_;
  // Outcome reports of accepted starts still to come; the last one answers
  // the start that waits.
  int start_outcomes_due_ = 0;
  // Reports from before the last Uninit are about a push that is gone.
  std::atomic<unsigned> report_epoch_{0};
  NlssServiceHandle handle_ = nullptr;
  uint32_t media_flags_ = NLSS_MEDIA_AUDIO | NLSS_MEDIA_VIDEO;
  NlsStatusCallback status_callback_;
  NlsFrameCallback frame_callback_;
  std::function<void()> record_failed_callback_;
  std::mutex child_video_lock_;
  std::map<NlssChildHandle, ChildVideo> child_videos_;
  std::mutex child_audio_lock_;
  std::map<NlssChildHandle, ChildAudio> child_audios_;

  static std::set<NlsInstance*> s_instances;
  // 0: status reports, 1: video sampler, 2: solo preview, 3 and 4: unused.
  static std::mutex s_locks[5];
};
