// A popup window over the exam page that plays one network stream with
// libVLC and reports the player's state to the page that opened it
// ("c2j_OnPlayerStatusChanged").
#pragma once

#include <string>

#include <json/value.h>

#include "kit/nim_comp/window_ex.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

class VlcPlayerWnd : public nim_comp::WindowEx {
 public:
  VlcPlayerWnd();
  ~VlcPlayerWnd() override;

  std::wstring WindowClassName() const override { return L"VlcPlayerWnd"; }
  UINT WindowClassStyle() const override { return CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; }
  void OnSkinLoaded() override;
  std::wstring SkinFolderName() const override { return L"vlcplayerwnd"; }
  std::wstring SkinFileName() const override { return L"vlcplayerwnd.xml"; }
  void OnFinalMessage(HWND hwnd) override;

  // Starts playing `url` into this window; does nothing while playing.
  int Play(const std::string& url);
  // Stops a playing player; the media player stays for the next Play.
  void StopPlaying();
  bool IsPlaying() const { return playing_ == 1; }

  void SetReportWindow(HWND window) { report_window_ = window; }
  HWND ReportWindow() const { return report_window_; }

  // libVLC's event callback (libVLC's threads); `data` is the window.
  static void OnLibvlcEvent(const libvlc_event_t* event, void* data);

  // The debug line and the page's status object of one libVLC event; both
  // empty for events that are not reported.
  struct EventReport {
    std::string debug_line;
    Json::Value status;
  };
  static EventReport DescribeEvent(int type, float cache);
  // The script that reports `status` to the page.
  static std::wstring StatusScript(const Json::Value& status);

 private:
  int playing_ = 0;
  HWND report_window_ = nullptr;
  libvlc_instance_t* instance_ = nullptr;
  libvlc_media_player_t* player_ = nullptr;
};
