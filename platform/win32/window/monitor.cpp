// Monitors of windows, from the display layer's monitor list.
#include <gdk/gdk.h>

#include "win32/window/window.h"
#include "win32/window/window_internal.h"

namespace win32_window {

// Looks up the monitor with MONITOR_DEFAULTTOPRIMARY, so a rectangle off every monitor is measured
// against the primary one. When there is no monitor or its information cannot be read, the
// MonitorRects is returned as default-built.
MonitorRects MonitorOfRect(const RECT& rect) {
  MonitorRects result;
  HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return result;
  result.monitor = info.rcMonitor;
  result.work = info.rcWork;
  result.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  return result;
}

// Answers the index of the display's monitor whose geometry equals `rc` exactly, for example {0,
// 0, 1920, 1080} for a 1920x1080 monitor at the origin, and -1 when there is no display or no
// monitor matches.
int MonitorCoveredBy(const RECT& rc) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return -1;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    RECT monitor{geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height};
    if (SameRect(monitor, rc)) return i;
  }
  return -1;
}

}  // namespace win32_window

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT rect{};
  // Without a window rectangle, MONITOR_DEFAULTTONULL answers null at once; any other flag picks
  // its fallback from the empty rectangle.
  if (!GetWindowRect(hwnd, &rect)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromRect(&rect, flags);
  // A window of no size is widened to one pixel, so {10, 10, 10, 10} becomes {10, 10, 11, 11} and
  // is judged by its position.
  if (rect.right <= rect.left) rect.right = rect.left + 1;
  if (rect.bottom <= rect.top) rect.bottom = rect.top + 1;
  return MonitorFromRect(&rect, flags);
}
