// The process-wide table of the page's stream players, keyed by the page's
// player id. Id -1 means every player to Stop and DestroyPlay. UI thread
// only.
#pragma once

#include <map>
#include <string>

#include "kit/ui/ui_types.h"

class VlcPlayerWnd;

class VlcPlayerMgr {
 public:
  static VlcPlayerMgr* GetInstance();

  // 0, or -1 for an id that is not registered (NewPlayer: a window that
  // cannot be created).
  int NewPlayer(int id, HWND owner, const ui::UiRect& screen_rect, bool show);
  int ShowPlayer(int id, bool show);
  int MovePlayer(int id, const ui::UiRect& screen_rect);
  // -1 also for an address that is not a network stream (rtmp, rtmps,
  // http, https, rtsp); nothing is played then.
  int Play(int id, const std::string& url);
  int Stop(int id);
  int DestroyPlay(int id);

  // The registered window of that id; null when there is none.
  VlcPlayerWnd* Find(int id) const;
  size_t Count() const { return players_.size(); }

  // A player window is being destroyed: every entry naming it goes.
  void OnPlayerGone(VlcPlayerWnd* window);

 private:
  VlcPlayerMgr() = default;

  std::map<int, VlcPlayerWnd*> players_;
};
