// Showing, hiding, minimising and activating windows, and the state queries
// that go with them.
#include <gdk/gdkx.h>

#include "win32/window/window.h"
#include "win32/window/window_internal.h"

using namespace win32_window;

namespace {

// Does nothing for a window that is not minimised. The state is published before GTK is asked to
// deiconify.
void Deiconify(WindowRecord* record) {
  if (!record->iconic) return;
  SetIconic(record, false);
  gtk_window_deiconify(GTK_WINDOW(record->widget));
}

// Any command other than SW_HIDE shows a child, including the minimise and maximise commands.
void ShowChild(WindowRecord* record, int cmd_show) {
  record->visible = cmd_show != SW_HIDE;
  gtk_widget_set_visible(record->widget, record->visible);
}

void HideTopLevel(WindowRecord* record) {
  record->visible = false;
  gtk_widget_hide(record->widget);
}

// Back from the task bar to the state it had before, or from maximised to
// the rectangle before.
void RestoreTopLevel(HWND hwnd, WindowRecord* record) {
  // The minimised case is checked first, so a window minimised while maximised keeps `zoomed` and
  // comes back maximised. Unmaximise sends WM_MOVE and WM_SIZE, during which the window can be
  // destroyed, so the record is looked up again.
  if (record->iconic) {
    Deiconify(record);
  } else if (record->zoomed) {
    Unmaximise(hwnd);
    record = FindLive(hwnd);
  }
  if (record) ShowTopLevel(record, true);
}

// Maximise sends WM_GETMINMAXINFO and the size messages, so the window may be gone afterwards, and
// the record is looked up again before it is shown.
void MaximiseTopLevel(HWND hwnd, WindowRecord* record) {
  Deiconify(record);
  Maximise(hwnd);
  record = FindLive(hwnd);
  if (record) ShowTopLevel(record, true);
}

// A hidden window is also shown, without activation, after it is marked minimised.
void MinimiseTopLevel(WindowRecord* record) {
  SetIconic(record, true);
  gtk_window_iconify(GTK_WINDOW(record->widget));
  if (!record->visible) ShowTopLevel(record, false);
}

// SW_SHOWNORMAL and SW_RESTORE both restore. Commands not listed here, such as SW_SHOW or
// SW_SHOWDEFAULT, show and activate the window.
void ShowTopLevelCommand(HWND hwnd, WindowRecord* record, int cmd_show) {
  switch (cmd_show) {
    case SW_HIDE:
      HideTopLevel(record);
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      ShowTopLevel(record, false);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      RestoreTopLevel(hwnd, record);
      break;
    case SW_SHOWMAXIMIZED:
      MaximiseTopLevel(hwnd, record);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      MinimiseTopLevel(record);
      break;
    default:
      ShowTopLevel(record, true);
      break;
  }
}

}  // namespace

namespace win32_window {

// On X11 the request carries the server's current time rather than GDK_CURRENT_TIME. The
// activate_on_map flag is set on every call, so it is true only while the widget is unmapped.
void Present(WindowRecord* record) {
  GtkWidget* widget = record->widget;
  // The window manager ignores activation requests for windows it has not
  // mapped yet; ask again once it has.
  record->activate_on_map = !gtk_widget_get_mapped(widget);
  guint32 timestamp = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(GTK_WINDOW(widget), timestamp);
}

// Focus-on-map follows `activate` only for this show and is reset to TRUE afterwards, so later
// maps take the focus again.
void ShowTopLevel(WindowRecord* record, bool activate) {
  GtkWindow* window = GTK_WINDOW(record->widget);
  gtk_window_set_focus_on_map(window, activate);
  record->visible = true;
  if (activate) {
    Present(record);
  } else {
    gtk_widget_show(record->widget);
  }
  gtk_window_set_focus_on_map(window, TRUE);
}

// Only a real change is published.
void SetIconic(WindowRecord* record, bool iconic) {
  if (record->iconic == iconic) return;
  record->iconic = iconic;
  PublishIconicState(record);
}

}  // namespace win32_window

// Answers whether the window was visible before the call, not whether the command worked. For
// foreign windows that is the record's own flag, which is not queried from the window.
BOOL ShowWindow(HWND hwnd, int cmd_show) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  BOOL was_visible = record->visible;
  switch (record->kind) {
    case Kind::kForeign:
      SendForeignCommand(record, kCmdShowWindow, cmd_show);
      break;
    case Kind::kChild:
      ShowChild(record, cmd_show);
      break;
    case Kind::kTopLevel:
      ShowTopLevelCommand(hwnd, record, cmd_show);
      break;
  }
  return was_visible;
}

BOOL IsWindow(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  // A foreign window counts as a window only while ForeignIsWindow confirms it.
  if (record->kind == Kind::kForeign) return ForeignIsWindow(record) ? TRUE : FALSE;
  return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  if (record->kind == Kind::kForeign) return ForeignIsVisible(record);
  if (record->kind == Kind::kChild) {
    WindowRecord* parent = FindLive(record->parent);
    // A child is visible only when both it and its direct parent are marked visible; the parent's
    // own parent is not checked.
    return record->visible && parent && parent->visible;
  }
  return record->visible;
}

BOOL IsIconic(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  if (record->kind == Kind::kForeign) return ForeignIsIconic(record);
  return record->iconic;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return FALSE;
  // Answers whether the window was disabled before. An unchanged state sends no WM_ENABLE.
  // Top-level windows make their overlay insensitive instead of the window widget.
  BOOL was_disabled = !record->enabled;
  bool value = enable != FALSE;
  if (record->enabled == value) return was_disabled;
  record->enabled = value;
  GtkWidget* target = record->kind == Kind::kTopLevel ? record->overlay : record->widget;
  if (target) gtk_widget_set_sensitive(target, value);
  SendMessageW(hwnd, WM_ENABLE, value ? 1 : 0, 0);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  return record && record->enabled;
}

BOOL SetForegroundWindow(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  if (record->kind == Kind::kForeign) return SendForeignCommand(record, kCmdSetForeground, 0);
  // Activating a child activates its parent top-level window, which must be live and visible.
  if (record->kind == Kind::kChild) record = FindLive(record->parent);
  if (!record || !record->visible) return FALSE;
  Present(record);
  return TRUE;
}

HWND GetForegroundWindow() {
  for (auto& entry : Records()) {
    WindowRecord* record = entry.second.get();
    // Answers the first active top-level window in the iteration order of Records(), or null when
    // none is active.
    if (record->alive && record->kind == Kind::kTopLevel && gtk_window_is_active(GTK_WINDOW(record->widget))) {
      return entry.first;
    }
  }
  return nullptr;
}

BOOL BringWindowToTop(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  if (record->kind == Kind::kForeign) return SendForeignCommand(record, kCmdBringToTop, 0);
  // Child windows and hidden top-level windows report success without anything being raised.
  if (record->kind == Kind::kChild || !record->visible) return TRUE;
  GdkWindow* gdk_window = gtk_widget_get_window(record->widget);
  if (gdk_window) gdk_window_raise(gdk_window);
  Present(record);
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return nullptr;
  // Answers the foreground window from before the call, not the widget that had the focus. A
  // hidden top-level window is left unchanged.
  HWND previous = GetForegroundWindow();
  if (record->kind == Kind::kChild) {
    gtk_widget_grab_focus(record->widget);
  } else if (record->visible) {
    Present(record);
  }
  return previous;
}
