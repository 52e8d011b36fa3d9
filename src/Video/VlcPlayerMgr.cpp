/*
 * Keeps player windows in a map keyed by the caller's id, behind one process-wide instance that is
 * never deleted. NewPlayer stops and reuses the window an id already has, or makes, places and
 * registers a new one. The other calls look the id up and answer -1 when it is absent. Play takes
 * network stream addresses only. An id of -1 makes Stop and DestroyPlay act on every player, and
 * OnPlayerGone drops a window that closed by itself.
 */
#include "Video/VlcPlayerMgr.h"

#include <cctype>

#include "Video/VlcPlayerWnd.h"

namespace {

// Players open network streams only: libVLC takes any address it can open
// (local files, devices, the screen) and dies later on some (an empty one).
bool IsStreamAddress(const std::string& url) {
  static const char* const kSchemes[] = {"rtmp", "rtmps", "http", "https", "rtsp"};
  size_t end = url.find("://");
  if (end == std::string::npos || end + 3 >= url.size() || url[end + 3] == '/') return false;
  std::string scheme = url.substr(0, end);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : kSchemes) {
    if (scheme == known) return true;
  }
  return false;
}

}  // namespace

VlcPlayerMgr* VlcPlayerMgr::GetInstance() {
  static VlcPlayerMgr* instance = new VlcPlayerMgr();
  return instance;
}

VlcPlayerWnd* VlcPlayerMgr::Find(int id) const {
  auto it = players_.find(id);
  return it == players_.end() ? nullptr : it->second;
}

int VlcPlayerMgr::NewPlayer(int id, HWND owner, const ui::UiRect& screen_rect, bool show) {
  VlcPlayerWnd* window = Find(id);
  if (window) {
    window->StopPlaying();
  } else {
    window = new VlcPlayerWnd();
    // A window that fails to create is deleted and never enters the map.
    if (!window->CreateNativeWindow(owner, L"VlcPlayerWnd", WS_POPUP, 0, false, ui::UiRect())) {
      delete window;
      return -1;
    }
    window->MoveToRect(screen_rect, true, nullptr, 0);
    window->SetReportWindow(owner);
    players_[id] = window;
  }
  window->ShowOrHide(show, false);
  return 0;
}

int VlcPlayerMgr::ShowPlayer(int id, bool show) {
  VlcPlayerWnd* window = Find(id);
  if (!window) return -1;
  window->ShowOrHide(show, false);
  return 0;
}

int VlcPlayerMgr::MovePlayer(int id, const ui::UiRect& screen_rect) {
  VlcPlayerWnd* window = Find(id);
  if (!window) return -1;
  window->MoveToRect(screen_rect, true, nullptr, 0);
  return 0;
}

int VlcPlayerMgr::Play(int id, const std::string& url) {
  VlcPlayerWnd* window = Find(id);
  if (!window || !IsStreamAddress(url)) return -1;
  return window->Play(url);
}

int VlcPlayerMgr::Stop(int id) {
  if (id == -1) {
    for (auto& entry : players_) entry.second->StopPlaying();
    return 0;
  }
  VlcPlayerWnd* window = Find(id);
  if (!window) return -1;
  window->StopPlaying();
  return 0;
}

int VlcPlayerMgr::DestroyPlay(int id) {
  if (id == -1) {
    // The map is emptied before any window closes, so no entry points to a closing window.
    std::map<int, VlcPlayerWnd*> all;
    all.swap(players_);
    for (auto& entry : all) {
      entry.second->StopPlaying();
      entry.second->CloseWithCode(1);
    }
    return 0;
  }
  auto it = players_.find(id);
  if (it == players_.end()) return -1;
  VlcPlayerWnd* window = it->second;
  // The entry is erased before closing, as in the -1 case above.
  players_.erase(it);
  window->StopPlaying();
  window->CloseWithCode(1);
  return 0;
}

void VlcPlayerMgr::OnPlayerGone(VlcPlayerWnd* window) {
  for (auto it = players_.begin(); it != players_.end();) {
    // Matches by pointer, so no id is needed. Erase returns the next iterator, which keeps the
    // loop valid.
    it = it->second == window ? players_.erase(it) : std::next(it);
  }
}
