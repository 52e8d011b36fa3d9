// Where windows are: moving and sizing top-level windows and child views,
// what the window manager reports back, and the rectangle queries.
//
// A top-level window's rectangle is the one last asked for, at once (as on
// Windows, GetWindowRect and GetClientRect answer it right after the call
// and the window procedure hears WM_MOVE and WM_SIZE inside it). The window
// manager's reports of other rectangles are held back for a while after a
// request, since they may describe the window before the request; when the
// window manager did place it elsewhere, its last report is taken then.
#include <algorithm>
#include <cstdint>
#include <limits>

#include <gdk/gdkx.h>

#include "win32/window/window.h"
#include "win32/window/window_internal.h"

using namespace win32_window;

namespace {

constexpr gint64 kRequestHoldUs = 1000 * 1000;

bool RequestPending(const WindowRecord* record) {
  return record->request_until > g_get_monotonic_time() && !record->fullscreen;
}

// Tells the window what changed between `old` and its rectangle now.
void NotifyRectChange(HWND hwnd, const RECT& old, const RECT& now) {
  if (old.left != now.left || old.top != now.top) {
    SendMessageW(hwnd, WM_MOVE, 0, PackPoint(now.left, now.top));
  }
  WindowRecord* record = FindLive(hwnd);
  if (!record || (Width(old) == Width(now) && Height(old) == Height(now))) return;
  WPARAM kind = record->iconic ? SIZE_MINIMIZED : record->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
  SendMessageW(hwnd, WM_SIZE, kind, PackPoint(Width(now), Height(now)));
}

void SetRect(HWND hwnd, const RECT& rc) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return;
  RECT old = record->rect;
  record->rect = rc;
  NotifyRectChange(hwnd, old, rc);
}

gboolean TakeLateReport(gpointer data) {
  HWND hwnd = static_cast<HWND>(data);
  WindowRecord* record = FindLive(hwnd);
  if (!record) return G_SOURCE_REMOVE;
  record->late_report_source = 0;
  if (record->has_late_report) TakeReportedRect(hwnd, record->late_report);
  return G_SOURCE_REMOVE;
}

// Keeps a report that disagrees with a recent request, to be looked at again
// once the request's time is up.
void HoldReport(WindowRecord* record, const RECT& reported) {
  record->late_report = reported;
  record->has_late_report = true;
  if (record->late_report_source) return;
  gint64 wait_ms = (record->request_until - g_get_monotonic_time()) / 1000 + 1;
  record->late_report_source =
      g_timeout_add(static_cast<guint>(std::max<gint64>(1, wait_ms)), TakeLateReport, record->hwnd);
}

// A topmost window over a whole monitor covers the task bar too; window
// managers keep ordinary windows off docks, so it becomes a full-screen
// window of that monitor (and an ordinary one again when it moves).
bool RequestFullscreen(WindowRecord* record) {
  GtkWindow* window = GTK_WINDOW(record->widget);
  int monitor = record->topmost ? MonitorCoveredBy(record->rect) : -1;
  if (monitor >= 0) {
    record->fullscreen = true;
    record->fullscreen_monitor = monitor;
    gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(record->widget), monitor);
    return true;
  }
  if (record->fullscreen) {
    record->fullscreen = false;
    gtk_window_unfullscreen(window);
  }
  return false;
}

// X11 coordinates and sizes are 16-bit.
constexpr int64_t kCoordinateLimit = 32767;

int64_t Clamp(int64_t value, int64_t low, int64_t high) { return std::min(high, std::max(low, value)); }

// Points far outside the screen stay at the end of the range rather than
// wrap.
LONG SaturatedSum(int64_t a, int64_t b) {
  return static_cast<LONG>(Clamp(a + b, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// The width and height of all monitors together; X11's largest window when
// there are none.
SIZE ScreenExtent() {
  SIZE extent{kCoordinateLimit, kCoordinateLimit};
  GdkDisplay* display = gdk_display_get_default();
  int count = display ? gdk_display_get_n_monitors(display) : 0;
  if (count == 0) return extent;
  RECT all{};
  for (int i = 0; i < count; ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    RECT monitor{geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height};
    if (i == 0) all = monitor;
    all = {std::min(all.left, monitor.left), std::min(all.top, monitor.top), std::max(all.right, monitor.right),
           std::max(all.bottom, monitor.bottom)};
  }
  extent.cx = std::max(1, Width(all));
  extent.cy = std::max(1, Height(all));
  return extent;
}

void SetChildPos(HWND hwnd, WindowRecord* record, int x, int y, int cx, int cy, UINT flags) {
  int64_t left = record->rect.left, top = record->rect.top;
  int64_t width = Width(record->rect), height = Height(record->rect);
  if (!(flags & SWP_NOMOVE)) {
    left = Clamp(x, -kCoordinateLimit, kCoordinateLimit);
    top = Clamp(y, -kCoordinateLimit, kCoordinateLimit);
  }
  if (!(flags & SWP_NOSIZE)) {
    width = Clamp(cx, 0, kCoordinateLimit);
    height = Clamp(cy, 0, kCoordinateLimit);
  }
  record->rect = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                      static_cast<LONG>(top + height)};
  PlaceChild(record);
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
}

void SetZOrder(WindowRecord* record, HWND insert_after, UINT flags) {
  GtkWindow* window = GTK_WINDOW(record->widget);
  GdkWindow* gdk_window = gtk_widget_get_window(record->widget);
  if (insert_after == HWND_TOPMOST) {
    record->topmost = true;
    gtk_window_set_keep_above(window, TRUE);
  } else if (insert_after == HWND_NOTOPMOST) {
    record->topmost = false;
    gtk_window_set_keep_above(window, FALSE);
    if (record->fullscreen && (flags & SWP_NOMOVE) && (flags & SWP_NOSIZE)) {
      record->fullscreen = false;
      gtk_window_unfullscreen(window);
    }
  } else if (insert_after == HWND_BOTTOM) {
    if (gdk_window) gdk_window_lower(gdk_window);
  } else if (gdk_window) {
    gdk_window_raise(gdk_window);
  }
}

RECT RequestedRect(const RECT& current, int x, int y, int cx, int cy, UINT flags) {
  bool move = !(flags & SWP_NOMOVE), size = !(flags & SWP_NOSIZE);
  return HeldTopLevelRect(move ? x : current.left, move ? y : current.top, size ? cx : Width(current),
                          size ? cy : Height(current));
}

void SetTopLevelPos(HWND hwnd, WindowRecord* record, HWND insert_after, int x, int y, int cx, int cy,
                    UINT flags) {
  if (!(flags & SWP_NOZORDER)) SetZOrder(record, insert_after, flags);
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    MoveResizeTopLevel(record, RequestedRect(record->rect, x, y, cx, cy, flags));
    record = FindLive(hwnd);
    if (!record) return;
  }
  if (flags & SWP_SHOWWINDOW) ShowTopLevel(record, !(flags & SWP_NOACTIVATE));
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
}

void SetForeignPos(WindowRecord* record, UINT flags) {
  if (!(flags & SWP_NOZORDER)) SendForeignCommand(record, kCmdBringToTop, 0);
  if (flags & SWP_SHOWWINDOW) SendForeignCommand(record, kCmdShowWindow, SW_SHOW);
}

}  // namespace

namespace win32_window {

RECT HeldTopLevelRect(int64_t left, int64_t top, int64_t width, int64_t height) {
  SIZE extent = ScreenExtent();
  width = Clamp(width, 1, std::min<int64_t>(extent.cx, kCoordinateLimit));
  height = Clamp(height, 1, std::min<int64_t>(extent.cy, kCoordinateLimit));
  left = Clamp(left, -kCoordinateLimit, kCoordinateLimit);
  top = Clamp(top, -kCoordinateLimit, kCoordinateLimit);
  return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
              static_cast<LONG>(top + height)};
}

void MoveResizeTopLevel(WindowRecord* record, const RECT& rc) {
  HWND hwnd = record->hwnd;
  RECT wanted = HeldTopLevelRect(rc.left, rc.top, static_cast<int64_t>(rc.right) - rc.left,
                                 static_cast<int64_t>(rc.bottom) - rc.top);
  RECT old = record->rect;
  record->rect = wanted;
  record->request_until = g_get_monotonic_time() + kRequestHoldUs;
  if (!RequestFullscreen(record)) {
    gtk_window_move(GTK_WINDOW(record->widget), wanted.left, wanted.top);
    gtk_window_resize(GTK_WINDOW(record->widget), Width(wanted), Height(wanted));
  }
  NotifyRectChange(hwnd, old, wanted);
}

void TakeReportedRect(HWND hwnd, const RECT& reported) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return;
  if (!SameRect(reported, record->rect) && RequestPending(record)) {
    HoldReport(record, reported);
    return;
  }
  record->has_late_report = false;
  record->request_until = 0;
  SetRect(hwnd, reported);
}

void PlaceChild(WindowRecord* record) {
  WindowRecord* parent = FindLive(record->parent);
  if (!parent || !parent->canvas) return;
  int width = std::max(0, Width(record->rect));
  int height = std::max(0, Height(record->rect));
  gtk_widget_set_size_request(record->widget, width, height);
  // GTK gives every widget at least one pixel; a window of no size shows
  // nothing.
  bool sized = width > 0 && height > 0;
  GtkWidget* toplevel = gtk_widget_get_toplevel(record->widget);
  GtkWindow* window = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
  if (!sized && focus && (focus == record->widget || gtk_widget_is_ancestor(focus, record->widget))) {
    // GTK takes the focus from a widget that it stops showing; a window
    // keeps it through a time of no size, so it gets it back with a size
    // unless another took it meanwhile.
    record->focus_when_sized = true;
  }
  gtk_widget_set_child_visible(record->widget, sized);
  if (sized && record->focus_when_sized) {
    record->focus_when_sized = false;
    if (window && !gtk_window_get_focus(window)) gtk_widget_grab_focus(record->widget);
  }
  if (gtk_widget_get_parent(record->widget) == parent->canvas) {
    gtk_fixed_move(GTK_FIXED(parent->canvas), record->widget, record->rect.left, record->rect.top);
  } else {
    gtk_fixed_put(GTK_FIXED(parent->canvas), record->widget, record->rect.left, record->rect.top);
  }
}

}  // namespace win32_window

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  switch (record->kind) {
    case Kind::kForeign:
      SetForeignPos(record, flags);
      break;
    case Kind::kChild:
      SetChildPos(hwnd, record, x, y, cx, cy, flags);
      break;
    case Kind::kTopLevel:
      SetTopLevelPos(hwnd, record, insert_after, x, y, cx, cy, flags);
      break;
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || !rect) return FALSE;
  RECT rc = record->rect;
  if (record->kind == Kind::kForeign && !ForeignGetRect(record, &rc)) return FALSE;
  // Top-level windows have no frame of their own: the client area is the
  // whole window.
  *rect = {0, 0, Width(rc), Height(rc)};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || !rect) return FALSE;
  if (record->kind == Kind::kForeign) return ForeignGetRect(record, rect);
  if (record->kind == Kind::kChild) {
    POINT origin{record->rect.left, record->rect.top};
    ClientToScreen(record->parent, &origin);
    *rect = {origin.x, origin.y, origin.x + Width(record->rect), origin.y + Height(record->rect)};
    return TRUE;
  }
  *rect = record->rect;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  RECT rc;
  if (!point || !GetWindowRect(hwnd, &rc)) return FALSE;
  point->x = SaturatedSum(point->x, rc.left);
  point->y = SaturatedSum(point->y, rc.top);
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  POINT origin{0, 0};
  if (!point || !ClientToScreen(hwnd, &origin)) return FALSE;
  point->x = SaturatedSum(point->x, -static_cast<int64_t>(origin.x));
  point->y = SaturatedSum(point->y, -static_cast<int64_t>(origin.y));
  return TRUE;
}
