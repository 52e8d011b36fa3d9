#include "Video/VlcPlayerWnd.h"

#include <vlc/vlc.h>

#include <cstring>

#include <json/writer.h>

#include "Video/VlcPlayerMgr.h"
#include "kit/nbase/thread_registry.h"
#include "utils/TextConvert.h"
#include "utils/UiThreadId.h"
#include "win32/debug/debug_output.h"
#include "win32/window/window_host.h"

namespace {

// The page window runs the UTF-16 script in wParam and frees it.
constexpr UINT kRunPageJsMessage = WM_USER + 103;

// libVLC keeps this much of a network stream buffered, so the picture runs
// this far behind the live stream (its default is 1000 ms). A live camera
// stream arrives steadily; 300 ms still covers the jitter of a network. The
// time to the first picture is mostly the stream's probing and first key
// frame, which no option shortens.
const char* const kPlayerOptions[] = {
    ":network-caching=300",
};

char* FormatLine(const char* format, double value) {
  static thread_local char line[128];
  std::snprintf(line, sizeof(line), format, value);
  return line;
}

}  // namespace

VlcPlayerWnd::VlcPlayerWnd() = default;

VlcPlayerWnd::~VlcPlayerWnd() {
  if (player_) libvlc_media_player_release(player_);
  player_ = nullptr;
  if (instance_) libvlc_release(instance_);
  instance_ = nullptr;
}

void VlcPlayerWnd::OnSkinLoaded() { instance_ = libvlc_new(0, nullptr); }

void VlcPlayerWnd::OnFinalMessage(HWND hwnd) {
  // The registry must never hand out a window that is gone (closed with Esc
  // or with its owner).
  VlcPlayerMgr::GetInstance()->OnPlayerGone(this);
  nim_comp::WindowEx::OnFinalMessage(hwnd);
}

int VlcPlayerWnd::Play(const std::string& url) {
  if (playing_ == 1) return 0;
  if (player_) {
    libvlc_media_player_release(player_);
    player_ = nullptr;
  }
  if (!instance_) return 0;  // libVLC could not start; nothing will play
  libvlc_media_t* media = libvlc_media_new_location(instance_, url.c_str());
  if (!media) return 0;
  for (const char* option : kPlayerOptions) libvlc_media_add_option(media, option);
  player_ = libvlc_media_player_new_from_media(media);
  if (player_) {
    libvlc_media_player_set_xwindow(player_, static_cast<uint32_t>(GetWindowXid(GetHWND())));
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player_);
    for (libvlc_event_e type : {libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerStopped,
                                libvlc_MediaPlayerPlaying, libvlc_MediaStateChanged, libvlc_MediaPlayerOpening,
                                libvlc_MediaPlayerBuffering}) {
      libvlc_event_attach(events, type, &VlcPlayerWnd::OnLibvlcEvent, this);
    }
  }
  libvlc_media_release(media);
  if (player_) libvlc_media_player_play(player_);
  playing_ = 1;
  return 0;
}

void VlcPlayerWnd::StopPlaying() {
  if (playing_ == 1 && player_) libvlc_media_player_stop(player_);
  playing_ = 0;
}

VlcPlayerWnd::EventReport VlcPlayerWnd::DescribeEvent(int type, float cache) {
  EventReport report;
  switch (type) {
    case libvlc_MediaPlayerOpening:
      report.debug_line = "libvlc_MediaPlayerOpening----\n";
      report.status["status"] = 1;
      report.status["statusText"] = "playerOpening";
      break;
    case libvlc_MediaPlayerBuffering:
      report.debug_line = FormatLine("libvlc_MediaPlayerBuffering, %3.0f%%----\n", cache);
      report.status["status"] = 2;
      report.status["statusText"] = "playerBuffering";
      report.status["value"] = static_cast<double>(cache);
      break;
    case libvlc_MediaPlayerPlaying:
      report.debug_line = "libvlc_MediaPlayerPlaying----\n";
      report.status["status"] = 3;
      report.status["statusText"] = "playerPlaying";
      break;
    case libvlc_MediaPlayerStopped:
      report.debug_line = "libvlc_MediaPlayerStopped----\n";
      report.status["status"] = 4;
      report.status["statusText"] = "playerStopped";
      break;
    case libvlc_MediaPlayerEncounteredError:
      report.debug_line = "libvlc_MediaPlayerEncounteredError----\n";
      report.status["status"] = 5;
      report.status["statusText"] = "playerEncounteredError";
      break;
    case libvlc_MediaStateChanged:
      report.debug_line = "libvlc_MediaStateChanged----\n";
      break;
    default:
      break;
  }
  return report;
}

std::wstring VlcPlayerWnd::StatusScript(const Json::Value& status) {
  Json::FastWriter writer;
  std::string text = writer.write(status);
  // FastWriter ends its text with a line feed.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return L"c2j_OnPlayerStatusChanged(" + Utf8ToWide(text) + L")";
}

void VlcPlayerWnd::OnLibvlcEvent(const libvlc_event_t* event, void* data) {
  auto* window = static_cast<VlcPlayerWnd*>(data);
  if (!event || !window) return;
  float cache = event->type == libvlc_MediaPlayerBuffering ? event->u.media_player_buffering.new_cache : 0.0f;
  EventReport report = DescribeEvent(event->type, cache);
  if (!report.debug_line.empty()) OutputDebugStringA(report.debug_line.c_str());
  HWND target = window->report_window_;
  if (report.status.empty() || !target) return;
  // The page window may be gone by the time the report arrives, and a
  // message to a window that is gone is dropped with the text it owns: the
  // text becomes the window's only once it is there to take it. UI-thread
  // tasks keep their order with posted messages.
  nbase::ThreadRegistry::PostTo(kUiThreadId, [target, script = StatusScript(report.status)] {
    if (!IsWindow(target)) return;
    auto* buffer = new wchar_t[script.size() + 1];
    std::memcpy(buffer, script.data(), script.size() * sizeof(wchar_t));
    buffer[script.size()] = 0;
    SendMessageW(target, kRunPageJsMessage, reinterpret_cast<WPARAM>(buffer), 0);
  });
}
