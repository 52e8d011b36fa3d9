// What the media module (camera window, live push and recording, stream
// players over the streaming service, FFmpeg and libVLC) offers the page
// functions. The executable does not link it: it loads the module on the
// first media call, so that a start that uses no media neither loads nor
// links those libraries.
#pragma once

#include <string>

#include "kit/ui/ui_types.h"

class CameraWindow;

class MediaModule {
 public:
  // A new camera window owned by `parent`, centred, not shown yet; null
  // when the window cannot be made.
  virtual CameraWindow* NewCameraWindow(HWND parent) = 0;

  // The process's stream players by the page's id (VlcPlayerMgr).
  virtual int NewPlayer(int id, HWND owner, const ui::UiRect& screen_rect, bool show) = 0;
  virtual int ShowPlayer(int id, bool show) = 0;
  virtual int MovePlayer(int id, const ui::UiRect& screen_rect) = 0;
  virtual int Play(int id, const std::string& url) = 0;
  virtual int Stop(int id) = 0;
  virtual int DestroyPlay(int id) = 0;

 protected:
  ~MediaModule() = default;
};

// The module's file, beside the executable, and the function it exports,
// which answers the process's one instance.
constexpr const char kMediaModuleFile[] = "libquorvex_media.so";
constexpr const char kMediaModuleEntry[] = "QuorvexMediaModule";
extern "C" MediaModule* QuorvexMediaModule();

// The media module; null when it cannot be loaded (logged once). Loaded on
// the first call and kept for the process's life. The executable's supplier
// loads the module file (quorvex_video_loader); a program that links the
// media code itself supplies its own.
MediaModule* GetMediaModule();
