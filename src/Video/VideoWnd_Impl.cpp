// The camera window's media operations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "Video/BitmapControl.h"
#include "Video/EncoderClsid.h"
#include "Video/VideoWnd.h"
#include "log/loguru2.h"
#include "win32/base/codepage.h"
#include "win32/imaging/gdiplus.h"

namespace {

// Creates (or truncates) `path` as a regular file of this user readable by
// the user alone. Refuses links (symbolic or hard) and other people's files.
bool MakePrivateFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == geteuid() &&
            fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool VideoWnd::EnsureInit(const std::string& push_url) {
  if (media_->IsInitialised()) return true;
  int width = 0, height = 0;
  GetPushResolution(preset_index_, &width, &height);
  if (width == 0 || height == 0) return false;
  push_width_ = width;
  push_height_ = height;
  if (media_->Init(width, height, push_url, 0) != NLS_OK) return false;
  init_url_ = push_url;
  return true;
}

void VideoWnd::RestartForPushUrl() {
  if (!media_->IsInitialised() || media_->IsLive() || media_->IsLiveStarting() || init_url_ == push_url_) return;
  // A recording that outlived a broken push is not cut short for a new
  // address: the push goes on to the one it had.
  if (recording_ || media_->IsRecording()) return;
  bool had_preview = media_->IsPreviewing() && !camera_path_.empty();
  StopEverything();
  if (had_preview) {
    OpenCamera(camera_path_, camera_level_);
  } else {
    EnsureInit(push_url_);
  }
}

void VideoWnd::OpenCamera(const std::string& device_path, unsigned level) {
  if (!EnsureInit(push_url_)) return;
  camera_path_ = device_path;
  camera_level_ = level;
  if (!media_->IsPreviewing() && Nlss_StartVideoPreview(media_->Handle()) == 0) media_->SetPreviewing(true);
  NlssChildHandle child = nullptr;
  NLS_ERRNO ret = media_->OpenChildVideo(device_path, level, &child);
  if (ret != NLS_OK || !child) {
    QLOG_A(LOG_LEVEL_INFO, "OpenCamera failed, ret = %d", ret);
  } else {
    // On a capture thread, guarded by the instance as the frame callback is.
    media_->SetChildVideoFrameCallback(child, [this](int width, int height, int bytes, const uint8_t* pixels) {
      OnVideoFrame(width, height, bytes, pixels);
    });
    camera_child_ = child;
  }
  try {
    std::vector<MicrophoneInfo> microphones;
    GetMicrophoneList(&microphones);
    if (!microphones.empty()) {
      NlssChildHandle microphone = nullptr;
      media_->OpenChildAudio(microphones.front().path, 0, 0, &microphone);
    } else {
      QLOG_A(LOG_LEVEL_INFO, "no mic dev");
    }
  } catch (const std::exception& e) {
    QLOG_A(LOG_LEVEL_INFO, "GetMicrophoneList exception:%s", e.what());
  }
}

void VideoWnd::CloseCamera() {
  if (media_->IsPreviewing()) {
    if (camera_child_) Nlss_ChildVideoSwitchSoloPreview(camera_child_, false);
    Nlss_StopVideoPreview(media_->Handle());
    media_->SetPreviewing(false);
    if (camera_child_) media_->CloseChildVideo(camera_child_);
    camera_child_ = nullptr;
  }
  StopEverything();
}

void VideoWnd::StopEverything() {
  // The stop steps run in place: the UI thread cannot wait here for posted
  // stops. A recording ended this way never reports.
  RecordingPtr dropped = DropRecording();
  media_->DoRecord(false, false, std::string(), nullptr);
  media_->DoLive(false, nullptr);
  if (media_->IsPreviewing()) {
    Nlss_StopVideoPreview(media_->Handle());
    media_->SetPreviewing(false);
  }
  if (media_->IsInitialised()) media_->Uninit();
  camera_child_ = nullptr;
}

void VideoWnd::OnStatus(enum_NLSS_STATUS status, enum_NLSS_ERRCODE error) {
  // The page has no way to hear of a push that broke; the log keeps it. A
  // recording goes on, and the next StartLivePush pushes anew.
  if (status == NLSS_STATUS_LIVE_ERROR && error == NLSS_ERR_SEND) {
    QLOG_A(LOG_LEVEL_INFO, "live push broke, error = %d", error);
  } else if (status == NLSS_STATUS_RECORD_ERROR) {
    QLOG_A(LOG_LEVEL_INFO, "recording failed, error = %d", error);
  }
}

int VideoWnd::StartLivePush(const std::function<void(int)>& completion) {
  // The page may set the push URL after the camera opened; the service
  // takes its URL when it starts.
  RestartForPushUrl();
  if (!EnsureInit(push_url_)) return -2;
  if (media_->IsLive() || media_->IsLiveStarting()) return 1;
  NlsCompletion done;
  if (completion) done = [completion](NLS_ERRNO result) { completion(result); };
  media_->PostLive(true, done);
  return 0;
}

void VideoWnd::StopLivePush() {
  const bool pushing = media_->IsLive() || media_->IsLiveStarting();
  if (!pushing && !recording_ && !media_->IsRecording()) return;
  // The recording ends with the push and never reports; its files go once
  // the stop has run.
  RecordingPtr dropped = DropRecording();
  if (pushing) {
    media_->PostLive(false, [dropped](NLS_ERRNO) {});
  } else {
    // The push broke earlier and the recording outlived it.
    media_->PostRecord(false, false, std::string(), [dropped](NLS_ERRNO) {});
  }
}

VideoWnd::RecordingPtr VideoWnd::DropRecording() {
  KillTimer(GetHWND(), kRecordStopTimerId);
  RecordingPtr recording = std::move(recording_);
  recording_ = nullptr;
  if (recording) recording->completion = nullptr;
  return recording;
}

void VideoWnd::ForgetAnsweredRecordings() {
  answered_.erase(std::remove_if(answered_.begin(), answered_.end(),
                                 [](const RecordingPtr& recording) {
                                   struct stat info {};
                                   return lstat(win32::WideToUtf8(recording->path).c_str(), &info) != 0;
                                 }),
                  answered_.end());
}

int VideoWnd::StartRecord(const std::wstring& folder, int seconds, int, bool flv,
                          const std::function<void(int)>& completion) {
  if (!media_->IsLive()) return 1;
  // One recording at a time, counted from the call: a start still posted
  // or a stop still running is one.
  if (recording_ || media_->IsRecording()) return 2;
  ForgetAnsweredRecordings();
  // Every recording writes into a folder of its own, so that a recording
  // never reuses the file of one whose clip is still being made, and two
  // windows never write one file.
  auto recording = std::make_shared<Recording>();
  recording->folder = RecordFolder::Create(folder);
  if (!recording->folder) return 3;
  recording->path = recording->folder->Path() + L"/temp" + (flv ? L".flv" : L".mp4");
  std::string path = win32::WideToUtf8(recording->path);
  if (!MakePrivateFile(path)) return 3;
  recording->completion = completion;
  recording_ = recording;
  record_path_ = recording->path;
  UINT elapse = static_cast<UINT>(std::min<int64_t>(static_cast<int64_t>(std::max(seconds, 0)) * 1000, UINT_MAX));
  media_->PostRecord(true, true, path, ToWeakCallback([this, recording, elapse](NLS_ERRNO result) {
                       OnRecordStarted(recording, elapse, result);
                     }));
  return 0;
}

void VideoWnd::OnRecordStarted(const RecordingPtr& recording, UINT elapse, NLS_ERRNO result) {
  if (recording != recording_) return;  // ended before it began
  if (result == NLS_OK) {
    SetTimer(GetHWND(), kRecordStopTimerId, elapse, nullptr);
    return;
  }
  AnswerFailedRecording(recording, result);
}

void VideoWnd::OnRecordFailed() {
  // A recording our stop ended was taken before; its report changes nothing.
  RecordingPtr recording = recording_;
  if (!recording) return;
  KillTimer(GetHWND(), kRecordStopTimerId);
  AnswerFailedRecording(recording, NLS_SDK_FAILED);
}

void VideoWnd::AnswerFailedRecording(const RecordingPtr& recording, NLS_ERRNO result) {
  recording_ = nullptr;
  std::function<void(int)> completion = std::move(recording->completion);
  record_path_ = recording->path;
  if (completion) completion(result);
}

int VideoWnd::StopRecord() {
  RecordingPtr recording = std::move(recording_);
  recording_ = nullptr;
  media_->PostRecord(false, false, std::string(), ToWeakCallback([this, recording](NLS_ERRNO result) {
                       OnRecordStopped(recording, result);
                     }));
  return 0;
}

void VideoWnd::OnRecordStopped(const RecordingPtr& recording, NLS_ERRNO result) {
  QLOG_A(LOG_LEVEL_INFO, "stop record, ret = %d", result);
  if (!recording) return;
  std::function<void(int)> completion = std::move(recording->completion);
  recording->completion = nullptr;
  if (!completion) return;
  record_path_ = recording->path;
  // A file that failed as it was closed is answered as failed.
  if (result != NLS_OK) {
    completion(result);
    return;
  }
  // The files stay for the completion's owner, who removes them when done.
  answered_.push_back(recording);
  completion(0);
}

void VideoWnd::StopAll(const std::function<void(int)>& completion) {
  if (recording_ || media_->IsRecording()) {
    RecordingPtr dropped = DropRecording();
    media_->PostRecord(false, false, std::string(),
                       ToWeakCallback([this, completion, dropped](NLS_ERRNO result) {
                         QLOG_A(LOG_LEVEL_INFO, "stopall,stop record, ret = %d", result);
                         StopAllAfterRecord(completion);
                       }));
    return;
  }
  StopAllAfterRecord(completion);
}

void VideoWnd::StopAllAfterRecord(const std::function<void(int)>& completion) {
  if (media_->IsLive() || media_->IsLiveStarting()) {
    media_->PostLive(false, ToWeakCallback([this, completion](NLS_ERRNO) { StopAllAfterLive(completion); }));
    return;
  }
  StopAllAfterLive(completion);
}

void VideoWnd::StopAllAfterLive(const std::function<void(int)>& completion) {
  CloseCamera();
  if (completion) completion(0);
}

int VideoWnd::SaveSnapshot(const std::wstring& path) {
  Gdiplus::Bitmap* raw = nullptr;
  if (!frame_store_.ToBitmap(&raw)) return -1;
  std::unique_ptr<Gdiplus::Bitmap> bitmap(raw);
  // The snapshot goes into a shared temporary folder: it is made readable
  // by the user alone before anything is written into it.
  if (!MakePrivateFile(win32::WideToUtf8(path))) return -1;
  CLSID clsid{nullptr};
  GetEncoderClsid(L"image/jpeg", &clsid);
  bitmap->Save(path.c_str(), &clsid, nullptr);
  return 0;
}
