// One streaming service: its parameters, its camera and microphone
// children, the picture clock that feeds the preview, the sampler and the
// encoders, the live push with its recording, the manager thread that
// reports status and the push thread that connects and closes the push, so
// that no caller ever waits for the network.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_source.h"
#include "microphone_source.h"
#include "picture_converter.h"
#include "nlss.h"
#include "task_thread.h"

struct NlssChild {
  enum Kind { kVideo, kAudio };
  NlssChild(Kind k, NlssService* s) : kind(k), service(s) {}
  virtual ~NlssChild() = default;
  const Kind kind;
  NlssService* const service;
};

namespace nls {

class LiveSession;
class PictureConverter;
class StreamOutput;
struct PushAttempt;

// What the push thread may reach of its service: cut when the service shuts
// down, so that a push thread still in a name lookup or a close is left to
// end on its own and never touches a service that is gone.
struct PushLink {
  std::mutex mutex;  // held by the push thread while it calls the service
  NlssService* service = nullptr;
  void Track(const std::shared_ptr<StreamOutput>& output);
  void AbortAll();

 private:
  // The outputs the push thread works on; all aborted at the shut-down.
  std::mutex outputs_mutex_;
  std::vector<std::weak_ptr<StreamOutput>> outputs_;
};

struct VideoChild : NlssChild {
  VideoChild(NlssService* s, std::unique_ptr<VideoInput> input, CameraSource::InputFactory reopen)
      : NlssChild(kVideo, s), source(std::move(input), std::move(reopen)) {}
  CameraSource source;
  std::mutex solo_mutex;
  NlssSoloPreviewCallback solo_callback = nullptr;
  bool solo_on = false;
};

struct AudioChild : NlssChild {
  AudioChild(NlssService* s, std::unique_ptr<AudioInput> input,
             MicrophoneSource::InputFactory reopen)
      : NlssChild(kAudio, s), source(std::move(input), std::move(reopen)) {}
  MicrophoneSource source;
};

}  // namespace nls

struct NlssService {
 public:
  NlssService(const char* work_path, const char* cache_path);
  ~NlssService();
  NlssService(const NlssService&) = delete;
  NlssService& operator=(const NlssService&) = delete;

  // Stops everything and closes every child; nothing calls back afterwards.
  void Shutdown();

  int InitParam(const NlssParam& param);
  int UninitParam();
  int Start();
  int Stop();
  void SetStatusCallback(NlssStatusCallback callback);
  void SetSamplerCallback(NlssVideoSamplerCallback callback);
  int StartPreview();
  int StopPreview();

  std::shared_ptr<nls::VideoChild> OpenCamera(const NlssChildVideoParam& param);
  std::shared_ptr<nls::AudioChild> OpenMicrophone(const NlssChildAudioParam& param);
  int StartCapture(nls::VideoChild* child);
  int StartCapture(nls::AudioChild* child);
  void StopCapture(NlssChild* child);
  void Forget(NlssChild* child);

  // Begins the push: 0 when its connect has begun (the outcome follows as
  // a status report), 1 when it is refused at once.
  int StartLive();
  int StopLive();
  int StartRecord(const std::string& path, bool mp4);
  // 0 when the recording's file was closed whole (or none ran), 1 when it
  // failed.
  int StopRecord();

 private:
  void Report(enum_NLSS_STATUS status, enum_NLSS_ERRCODE error);
  void ClockRun();
  void Tick(nls::PictureConverter* converter, nls::VideoPicture* picture, int64_t now_us);
  std::shared_ptr<const nls::VideoPicture> NewestCameraPicture();
  void DeliverSolo(nls::VideoChild* child, const nls::VideoPicture& picture);
  void StopLocked();
  void StopLiveLocked(bool report);
  // False when the recording's file failed.
  bool StopRecordLocked(bool report);
  void DropIdleSessionLocked();
  void ClosePushLater(std::shared_ptr<nls::StreamOutput> push);
  void OnPushFailed(unsigned generation);
  void OnRecordFailed(unsigned generation);
  // The push thread's side of a start.
  static void ConnectPush(const std::shared_ptr<nls::PushLink>& link,
                          const std::shared_ptr<nls::PushAttempt>& attempt);
  bool BeginConnect(const nls::PushAttempt& attempt);
  bool FinishConnect(nls::PushAttempt* attempt, bool connected);

  const std::string work_path_, cache_path_;
  std::mutex op_mutex_;  // one public operation at a time
  bool param_set_ = false;
  NlssParam param_{};
  std::string url_;
  bool started_ = false;
  std::atomic<bool> previewing_{false};
  bool shut_down_ = false;

  std::mutex children_mutex_;
  std::vector<std::shared_ptr<nls::VideoChild>> cameras_;
  std::vector<std::shared_ptr<nls::AudioChild>> microphones_;

  std::mutex status_mutex_;
  NlssStatusCallback status_callback_ = nullptr;
  std::mutex sampler_mutex_;
  NlssVideoSamplerCallback sampler_callback_ = nullptr;

  std::thread clock_;
  std::mutex clock_mutex_;
  std::condition_variable clock_wake_;
  bool clock_stop_ = false;

  std::mutex live_mutex_;  // the clock thread encodes under it
  std::unique_ptr<nls::LiveSession> live_;
  bool push_pending_ = false;  // a start is connecting
  std::shared_ptr<nls::StreamOutput> pending_push_;  // its output, once the push thread made it
  unsigned live_generation_ = 0;
  unsigned record_generation_ = 0;

  nls::TaskThread manager_;
  std::shared_ptr<nls::PushLink> link_;
  nls::TaskThread pusher_;
};
