// Maximised windows: the window decides its maximised rectangle through
// WM_GETMINMAXINFO (for example the whole monitor while the screen is
// locked, else the work area); restoring brings back the rectangle it had
// before.
#include <algorithm>

#include "win32/window/window.h"
#include "win32/window/window_internal.h"

using namespace win32_window;

namespace {

MINMAXINFO DefaultMinMaxInfo(const MonitorRects& rects) {
  MINMAXINFO mmi{};
  RECT area = rects.work;
  if (!rects.primary) {
    // Maximised positions are relative to the monitor, as on Windows.
    area.right -= area.left;
    area.bottom -= area.top;
    area.left = area.top = 0;
  }
  mmi.ptMaxPosition = {area.left, area.top};
  mmi.ptMaxSize = {Width(area), Height(area)};
  mmi.ptMinTrackSize = {1, 1};
  mmi.ptMaxTrackSize = {Width(rects.monitor), Height(rects.monitor)};
  return mmi;
}

void ApplyMinTrackSize(WindowRecord* record, const MINMAXINFO& mmi) {
  GdkGeometry geometry{};
  geometry.min_width = std::max<int>(1, mmi.ptMinTrackSize.x);
  geometry.min_height = std::max<int>(1, mmi.ptMinTrackSize.y);
  gtk_window_set_geometry_hints(GTK_WINDOW(record->widget), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

// Asks the window for its sizes; answers the maximised rectangle on the
// screen.
RECT QueryMaximisedRect(HWND hwnd, const RECT& current) {
  MonitorRects rects = MonitorOfRect(current);
  MINMAXINFO mmi = DefaultMinMaxInfo(rects);
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  if (WindowRecord* record = FindLive(hwnd)) ApplyMinTrackSize(record, mmi);
  RECT rc{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
          mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
  if (rects.primary) return rc;
  return RECT{rc.left + rects.monitor.left, rc.top + rects.monitor.top, rc.right + rects.monitor.left,
              rc.bottom + rects.monitor.top};
}

}  // namespace

namespace win32_window {

void Maximise(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return;
  if (!record->zoomed) record->restore_rect = record->rect;
  RECT rc = QueryMaximisedRect(hwnd, record->rect);
  record = FindLive(hwnd);
  if (!record) return;
  record->zoomed = true;
  MoveResizeTopLevel(record, rc);
}

void Unmaximise(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || !record->zoomed) return;
  record->zoomed = false;
  if (Width(record->restore_rect) > 0) MoveResizeTopLevel(record, record->restore_rect);
}

}  // namespace win32_window

void SetWindowZoomed(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (record && record->kind == Kind::kTopLevel) Maximise(hwnd);
}

BOOL IsZoomed(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  return record && record->kind == Kind::kTopLevel && record->zoomed;
}
