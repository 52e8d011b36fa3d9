// A window over the camera window's skin whose "self_frame" is a
// CBitmapControl reading the test's frame store.
#pragma once

#include <string>

#include "Video/BitmapControl.h"
#include "Video/FrameStore.h"
#include "Video/VideoMgr.h"
#include "Video/VideoWnd.h"
#include "kit/ui/ui.h"
#include "kit_test_util.h"

namespace video_test {

inline std::wstring ResourceRoot() {
  return win32::Utf8ToWide(QUORVEX_SOURCE_DIR) + L"/resources/themes/default";
}

inline bool StartKit() {
  return ui::GlobalResources::Startup(ResourceRoot(), nullptr,
                                      win32::Utf8ToWide(QUORVEX_SOURCE_DIR) + L"/resources/lang/zh_CN");
}

class FrameTestWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"FrameTestWnd"; }
  std::wstring SkinFolderName() const override { return L"videownd"; }
  std::wstring SkinFileName() const override { return L"videownd.xml"; }
  ui::Control* CreateControl(const std::wstring& name) override {
    if (name == L"BitmapControl") return new CBitmapControl(&store);
    return nullptr;
  }
  CBitmapControl* Frame() const { return dynamic_cast<CBitmapControl*>(ControlByName(L"self_frame")); }

  FrameStore store;
};

// The camera window of a manager, as the media code made it; null when
// there is none.
inline VideoWnd* CameraOf(const VideoMgr& mgr) { return static_cast<VideoWnd*>(mgr.Window()); }

}  // namespace video_test
