// The camera window: a popup over the page window that shows the camera
// picture and carries out the page's media operations (camera and
// microphone, live push, timed recording, snapshot) through its own
// live-streaming service.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Video/CameraWindow.h"
#include "Video/FrameStore.h"
#include "Video/NlsInstance.h"
#include "Video/RecordFolder.h"

class CBitmapControl;

class VideoWnd : public CameraWindow {
 public:
  static constexpr UINT_PTR kRecordStopTimerId = 100;
  static constexpr DWORD kWindowStyle = 0x86880000;  // popup, clip, border, system menu

  VideoWnd();
  ~VideoWnd() override;

  std::wstring WindowClassName() const override { return L"VideoWnd"; }
  UINT WindowClassStyle() const override { return CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnSkinLoaded() override;
  ui::Control* CreateControl(const std::wstring& class_name) override;
  LRESULT OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  std::wstring SkinFolderName() const override { return L"videownd"; }
  std::wstring SkinFileName() const override { return L"videownd.xml"; }
  int QueryEscapePolicy() override { return 1; }

  void OpenCamera(const std::string& device_path, unsigned level) override;
  void CloseCamera() override;
  int StartLivePush(const std::function<void(int)>& completion) override;
  void StopLivePush() override;
  // Each recording has a file of its own, kept until the completion's owner
  // has removed it (or the window goes).
  int StartRecord(const std::wstring& folder, int seconds, int unused, bool flv,
                  const std::function<void(int)>& completion) override;
  int StopRecord();
  void StopAll(const std::function<void(int)>& completion) override;
  int SaveSnapshot(const std::wstring& path) override;
  std::wstring GetRecordPath() const override { return record_path_; }

  void SetPushUrl(const std::string& url) override { push_url_ = url; }
  std::string PushUrl() const { return push_url_; }
  NlsInstance* Media() const { return media_.get(); }
  FrameStore* Store() { return &frame_store_; }
  CBitmapControl* FrameControl() const { return frame_control_; }

  // The SDK's frame callback (an SDK thread).
  void OnVideoFrame(int width, int height, int byte_count, const uint8_t* pixels);

  static void GetPushResolution(int index, int* width, int* height);

 private:
  bool EnsureInit(const std::string& push_url);
  // Starts the service again for the current push URL, with the camera
  // that was open, when it was started for another one.
  void RestartForPushUrl();
  void StopEverything();
  void OnRepaintTick();
  void OnStatus(enum_NLSS_STATUS status, enum_NLSS_ERRCODE error);
  void StopAllAfterRecord(const std::function<void(int)>& completion);
  void StopAllAfterLive(const std::function<void(int)>& completion);

  // One recording: its folder and file, and the page's completion.
  struct Recording {
    std::unique_ptr<RecordFolder> folder;
    std::wstring path;
    std::function<void(int)> completion;
  };
  using RecordingPtr = std::shared_ptr<Recording>;
  void OnRecordStarted(const RecordingPtr& recording, UINT elapse, NLS_ERRNO result);
  void OnRecordStopped(const RecordingPtr& recording, NLS_ERRNO result);
  // The service ended the running recording: its file failed.
  void OnRecordFailed();
  void AnswerFailedRecording(const RecordingPtr& recording, NLS_ERRNO result);
  // The recording ends without a report; its files go once the service is
  // done with them (the last reference).
  RecordingPtr DropRecording();
  // Recordings whose files their completion's owner has removed.
  void ForgetAnsweredRecordings();

  // Declared before the service, so that frames arriving while the service
  // is destroyed still find it.
  FrameStore frame_store_;
  std::shared_ptr<NlsInstance> media_;
  CBitmapControl* frame_control_ = nullptr;
  nbase::WeakCallbackFlag repaint_flag_;
  int push_width_ = 0;
  int push_height_ = 0;
  int preset_index_ = 3;
  NlssChildHandle camera_child_ = nullptr;
  std::string push_url_;
  std::string init_url_;  // the URL the service was started with
  std::string camera_path_;
  unsigned camera_level_ = 0;
  std::wstring record_path_;
  // From StartRecord until its stop is posted.
  RecordingPtr recording_;
  // Reported, until the completion's owner has taken the file.
  std::vector<RecordingPtr> answered_;
};
