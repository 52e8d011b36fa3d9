// The media module's entry: the camera window and the stream players
// behind the interface the executable calls.
#include "Video/MediaModule.h"
#include "Video/VideoWnd.h"
#include "Video/VlcPlayerMgr.h"

namespace {

// Makes camera windows itself and hands every player call, arguments unchanged, to the
// VlcPlayerMgr instance.
class Media final : public MediaModule {
 public:
  CameraWindow* NewCameraWindow(HWND parent) override {
    auto* window = new VideoWnd();
    // A failed native creation deletes the object and answers null.
    if (!window->CreateNativeWindow(parent, L"VideoWnd", VideoWnd::kWindowStyle, 0, false, ui::UiRect())) {
      delete window;
      return nullptr;
    }
    window->MoveToCenter();
    return window;
  }

  int NewPlayer(int id, HWND owner, const ui::UiRect& screen_rect, bool show) override {
    return VlcPlayerMgr::GetInstance()->NewPlayer(id, owner, screen_rect, show);
  }
  int ShowPlayer(int id, bool show) override { return VlcPlayerMgr::GetInstance()->ShowPlayer(id, show); }
  int MovePlayer(int id, const ui::UiRect& screen_rect) override {
    return VlcPlayerMgr::GetInstance()->MovePlayer(id, screen_rect);
  }
  int Play(int id, const std::string& url) override { return VlcPlayerMgr::GetInstance()->Play(id, url); }
  int Stop(int id) override { return VlcPlayerMgr::GetInstance()->Stop(id); }
  int DestroyPlay(int id) override { return VlcPlayerMgr::GetInstance()->DestroyPlay(id); }
};

}  // namespace

extern "C" MediaModule* QuorvexMediaModule() {
  // Made on the first call and never deleted; the interface's destructor is protected, so callers
  // cannot delete it through the pointer they get.
  static Media* const media = new Media();
  return media;
}
