/*
 * Hands the page's camera operations to one camera window, made on the first StartPreview. Every
 * call reaches that window only through Window(), which checks the weak flag taken when the window
 * was made, so a window that ended with its owner is made anew and never used.
 */
#include "Video/VideoMgr.h"

#include "Video/CameraWindow.h"
#include "Video/MediaModule.h"

CameraWindow* VideoMgr::Window() const {
  if (!video_wnd_ || video_wnd_alive_.expired() || !video_wnd_->GetHWND()) return nullptr;
  return video_wnd_;
}

void VideoMgr::StartPreview(HWND parent, const std::string& device_path, const ui::UiRect& rect, unsigned level) {
  parent_ = parent;
  device_path_ = device_path;
  CameraWindow* window = Window();
  if (!window) {
    MediaModule* media = GetMediaModule();
    window = media ? media->NewCameraWindow(parent) : nullptr;
    if (!window) return;
    video_wnd_ = window;
    video_wnd_alive_ = window->GetWeakFlag();
  } else {
    SetParent(window->GetHWND(), parent);
  }
  // A zero-sized rect leaves the window where it is.
  if (rect.GetWidth() != 0 && rect.GetHeight() != 0) {
    MoveWindow(window->GetHWND(), rect.left, rect.top, rect.GetWidth(), rect.GetHeight(), FALSE);
  }
  // The stored push URL goes to every window, new or reused, before the camera opens.
  window->SetPushUrl(push_url_);
  window->ShowOrHide(true, true);
  window->OpenCamera(device_path_, level);
}

int VideoMgr::StartRecord(const std::wstring& folder, int seconds, int unused, bool flv,
                          const std::function<void(int)>& completion) {
  CameraWindow* window = Window();
  if (!window) return -1;
  return window->StartRecord(folder, seconds, unused, flv, completion);
}

std::wstring VideoMgr::GetRecordPath() const {
  CameraWindow* window = Window();
  return window ? window->GetRecordPath() : std::wstring();
}

void VideoMgr::StopAll(const std::function<void(int)>& completion) {
  CameraWindow* window = Window();
  if (window) {
    window->StopAll(completion);
  } else if (completion) {
    completion(0);
  }
}
