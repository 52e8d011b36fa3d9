// Monitors of windows, from the display layer's monitor list.
#include "win32/window/window.h"
#include "win32/window/window_internal.h"

namespace win32_window {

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

}  // namespace win32_window

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT rect{};
  if (!GetWindowRect(hwnd, &rect)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromRect(&rect, flags);
  if (rect.right <= rect.left) rect.right = rect.left + 1;
  if (rect.bottom <= rect.top) rect.bottom = rect.top + 1;
  return MonitorFromRect(&rect, flags);
}
