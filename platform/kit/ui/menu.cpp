/*
 * Pop-up menu window on the toolkit's window host. OpenAt creates a popup window, marks it as a
 * pop-up menu kept above others and out of the taskbar, and shows it at a screen point.
 * FitToMonitor later clamps it into the work area of the monitor nearest that point. The
 * activation handler closes the menu once it has been active and then loses activation.
 */
#include "kit/ui/menu.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "win32/window/window_host.h"

namespace ui {

CMenuWnd::CMenuWnd(HWND parent) : parent_(parent) {}

void CMenuWnd::OpenAt(const std::wstring& skin_file, int x, int y) {
  // A menu that already has a window ignores the call instead of building a second one.
  if (GetHWND()) return;
  skin_file_ = skin_file;
  // Kept so that FitToMonitor picks the monitor of the requested point, not of wherever the window
  // is now.
  point_ = POINT{x, y};
  HWND hwnd = CreateNativeWindow(parent_, L"CMenuWnd", WS_POPUP, WS_EX_TOOLWINDOW, true, UiRect());
  if (!hwnd) return;
  if (GtkWidget* widget = GetWindowWidget(hwnd)) {
    gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(widget), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
  }
  // SWP_NOSIZE leaves the size unchanged, so only the top-left corner is set.
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, SW_SHOW);
}

void CMenuWnd::FitToMonitor() {
  HWND hwnd = GetHWND();
  if (!hwnd) return;
  RECT rc;
  GetWindowRect(hwnd, &rc);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromPoint(point_, MONITOR_DEFAULTTONEAREST), &info)) return;
  GdkRectangle work{info.rcWork.left, info.rcWork.top, info.rcWork.right - info.rcWork.left,
                    info.rcWork.bottom - info.rcWork.top};
  int width = rc.right - rc.left;
  int height = rc.bottom - rc.top;
  // Clamps into the work area. Example: work x 0 and width 1920, menu width 200, left 1800 gives
  // min(1800, 1720) = 1720. A menu wider than the work area gets its left edge at work.x.
  int x = std::max(work.x, std::min<int>(rc.left, work.x + work.width - width));
  int y = std::max(work.y, std::min<int>(rc.top, work.y + work.height - height));
  if (x != rc.left || y != rc.top) {
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CMenuWnd::OnSkinLoaded() {}

LRESULT CMenuWnd::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_ACTIVATE) {
    // Only a deactivation that follows an activation closes the menu, so losing focus before ever
    // getting it does nothing.
    if (wparam) {
      activated_ = true;
    } else if (activated_ && IsWindowVisible(GetHWND())) {
      // A click elsewhere closes the menu.
      CloseWithCode(0);
    }
  }
  return WindowImplBase::OnWindowMessage(msg, wparam, lparam);
}

}  // namespace ui
