// A page window's camera pipeline: creates the camera window on the first
// StartPreview (through the media module) and hands it the page's media
// operations.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/nbase/weak_callback.h"
#include "kit/ui/ui_types.h"

class CameraWindow;

class VideoMgr : public nbase::SupportWeakCallback {
 public:
  VideoMgr() = default;
  ~VideoMgr() override = default;

  // Without the media module no camera window is made.
  void StartPreview(HWND parent, const std::string& device_path, const ui::UiRect& rect, unsigned level);
  // -1 without a camera window, else the camera window's answer.
  int StartRecord(const std::wstring& folder, int seconds, int unused, bool flv,
                  const std::function<void(int)>& completion);
  std::wstring GetRecordPath() const;
  void StopAll(const std::function<void(int)>& completion);

  // The camera window while it exists with a native window; null otherwise
  // (it ends with its owner window, which may go before this object).
  CameraWindow* Window() const;
  void SetPushUrl(const std::string& url) { push_url_ = url; }
  std::string PushUrl() const { return push_url_; }

 private:
  std::string device_path_;
  HWND parent_ = nullptr;
  CameraWindow* video_wnd_ = nullptr;
  std::weak_ptr<nbase::WeakFlag> video_wnd_alive_;
  std::string push_url_;
};
