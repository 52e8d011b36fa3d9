// Creating and destroying windows, and what GTK tells a top-level window
// (close requests, placement, state, mapping, focus).
#include "win32/window/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

#include "win32/window/window_host.h"
#include "win32/base/codepage.h"
#include "win32/window/window_internal.h"

using namespace win32_window;

namespace {

// GDK is limited to the X11 backend before GTK starts, because later code reads X11 window ids and
// sets WM_CLASS. The outcome is kept in `state`, so a failed start is never retried and every
// later call just returns false.
bool EnsureGtk() {
  static int state = 0;  // 0 unknown, 1 started, -1 failed
  if (state == 0) {
    gdk_set_allowed_backends("x11");
    state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
  }
  return state == 1;
}

// Returning TRUE stops GTK from destroying the widget itself. The window closes only if its
// procedure (or DefWindowProcW) acts on SC_CLOSE, so a live but disabled window stays open.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  HWND hwnd = static_cast<HWND>(data);
  // Alt+F4 or the window manager's close: the system close command. A
  // disabled window (its modal box is open) takes no close from the user.
  WindowRecord* record = FindLive(hwnd);
  if (record && record->enabled) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  return TRUE;
}

// The event's coordinates are replaced by the screen origin of the GdkWindow when one exists. For
// example, origin (100, 50) with a 640x480 event is reported as {100, 50, 740, 530}.
gboolean OnConfigureEvent(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  int x = event->x, y = event->y;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
  TakeReportedRect(static_cast<HWND>(data), RECT{x, y, x + event->width, y + event->height});
  return FALSE;
}

// Reports while the window is withdrawn (hidden) are ignored, so hiding is never taken for
// minimising. Only a change of the iconified bit reaches SetIconic.
gboolean OnWindowStateEvent(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  WindowRecord* record = FindLive(static_cast<HWND>(data));
  if (!record || (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN)) return FALSE;
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    SetIconic(record, (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  }
  return FALSE;
}

// The window manager forgets the states of a window that left the screen
// (hidden, or unmapped by another client); a topmost or full-screen window
// is one again whenever it is shown.
void RestoreStates(WindowRecord* record) {
  GtkWindow* window = GTK_WINDOW(record->widget);
  if (record->topmost) gtk_window_set_keep_above(window, TRUE);
  if (record->fullscreen && record->fullscreen_monitor >= 0) {
    gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(record->widget), record->fullscreen_monitor);
  }
}

// activate_on_map is cleared before Present so a later map does not activate again. The window
// must still be visible; a window hidden before its map event is not presented.
gboolean OnMapEvent(GtkWidget*, GdkEvent*, gpointer data) {
  WindowRecord* record = FindLive(static_cast<HWND>(data));
  if (record) RestoreStates(record);
  if (record && record->activate_on_map && record->visible) {
    record->activate_on_map = false;
    Present(record);
  }
  return FALSE;
}

// Focus-in sends WM_ACTIVATE with 1 and focus-out sends it with 0; lparam is always 0.
gboolean OnFocusEvent(GtkWidget*, GdkEventFocus* event, gpointer data) {
  HWND hwnd = static_cast<HWND>(data);
  if (FindLive(hwnd)) SendMessageW(hwnd, WM_ACTIVATE, event->in ? 1 : 0, 0);
  return FALSE;
}

// Each handler receives the handle, not the record, and looks it up with FindLive. A signal
// arriving after the window died therefore finds nothing.
void ConnectSignals(GtkWidget* window, HWND hwnd) {
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDeleteEvent), hwnd);
  g_signal_connect(window, "configure-event", G_CALLBACK(OnConfigureEvent), hwnd);
  g_signal_connect(window, "window-state-event", G_CALLBACK(OnWindowStateEvent), hwnd);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapEvent), hwnd);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocusEvent), hwnd);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(OnFocusEvent), hwnd);
}

// An owner that is not live at creation is dropped, leaving the window unowned.
std::unique_ptr<WindowRecord> NewTopLevelRecord(const TopLevelWindowParams& params) {
  auto record = std::make_unique<WindowRecord>();
  record->hwnd = NewHandle();
  record->kind = Kind::kTopLevel;
  record->class_name = params.class_name;
  record->title = params.title;
  record->style = params.style;
  record->ex_style = params.ex_style;
  record->owner = FindLive(params.owner) ? params.owner : nullptr;
  record->proc = params.proc;
  return record;
}

// The GtkWindow, its client area (`content` under a layer for child views).
void BuildTopLevelWidgets(WindowRecord* record, const TopLevelWindowParams& params, GtkWidget* content) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Sinking the floating reference makes the record an owner of the window. Bury's g_object_unref
  // after gtk_widget_destroy balances it.
  g_object_ref_sink(window);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), win32::WideToUtf8(params.title).c_str());
  if (params.ex_style & WS_EX_TOOLWINDOW) gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  if (content) gtk_container_add(GTK_CONTAINER(overlay), content);
  // The GtkFixed lies above `content` and holds the child views. Pass-through lets input on its
  // empty parts reach `content`.
  GtkWidget* canvas = gtk_fixed_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), canvas);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), canvas, TRUE);
  gtk_widget_show_all(overlay);
  record->widget = window;
  record->overlay = overlay;
  record->canvas = canvas;
  WindowRecord* owner = FindLive(record->owner);
  // Only a top-level owner of this process can be made the transient parent; it needs a GtkWindow.
  if (owner && owner->kind == Kind::kTopLevel) {
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner->widget));
  }
}

void SetInitialRect(WindowRecord* record, const RECT& wanted) {
  // Widths and heights are computed in 64 bits so extreme coordinates cannot overflow. An empty or
  // inverted rectangle, such as {100, 100, 100, 300} with width 0, gives a 1x1 rect at (0, 0) and
  // no move, so the window manager places the window.
  int64_t width = static_cast<int64_t>(wanted.right) - wanted.left;
  int64_t height = static_cast<int64_t>(wanted.bottom) - wanted.top;
  bool given = width > 0 && height > 0;
  record->rect = given ? HeldTopLevelRect(wanted.left, wanted.top, width, height) : RECT{0, 0, 1, 1};
  GtkWindow* window = GTK_WINDOW(record->widget);
  gtk_window_set_default_size(window, Width(record->rect), Height(record->rect));
  if (given) gtk_window_move(window, record->rect.left, record->rect.top);
}

void Realise(WindowRecord* record, const std::wstring& class_name) {
  // Realising before showing creates the X11 window now. The xid and WM_CLASS are therefore set
  // while the window is still hidden.
  gtk_widget_realize(record->widget);
  GdkWindow* gdk_window = gtk_widget_get_window(record->widget);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) record->xid = GDK_WINDOW_XID(gdk_window);
  SetX11ClassHint(record->widget, class_name);
}

// Owned windows and child views go before their window.
void DestroyDependants(HWND hwnd) {
  // Handles are gathered first, because each DestroyWindow runs window procedures that may change
  // the table while it is walked. Only direct dependants are listed; an owned top-level window
  // destroys its own dependants in turn.
  std::vector<HWND> dependants;
  for (auto& entry : Records()) {
    WindowRecord* other = entry.second.get();
    if (!other->alive) continue;
    if ((other->kind == Kind::kTopLevel && other->owner == hwnd) ||
        (other->kind == Kind::kChild && other->parent == hwnd)) {
      dependants.push_back(entry.first);
    }
  }
  for (HWND dependant : dependants) DestroyWindow(dependant);
}

// Marks the record dead and lets go of its widgets; answers the procedure
// for the last message.
WindowProc Bury(WindowRecord* record) {
  record->alive = false;
  record->visible = false;
  // The procedure is taken out before the widget is destroyed, so nothing reaches it through the
  // record afterwards. The caller alone sends it WM_NCDESTROY.
  WindowProc proc = std::move(record->proc);
  record->proc = nullptr;
  GtkWidget* widget = record->widget;
  record->widget = record->overlay = record->canvas = nullptr;
  if (widget) {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    // Other processes looking for windows must not find this one any more.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  }
  return proc;
}

}  // namespace

// The record is added before WM_CREATE so FindLive and other calls work inside the procedure. If
// the procedure destroys the window during WM_CREATE, null is returned. The window stays hidden
// whatever its style says.
HWND CreateTopLevelWindow(const TopLevelWindowParams& params, GtkWidget* content) {
  if (!EnsureGtk()) return nullptr;
  InstallCommandReceiver();
  std::unique_ptr<WindowRecord> record = NewTopLevelRecord(params);
  HWND hwnd = record->hwnd;
  BuildTopLevelWidgets(record.get(), params, content);
  SetInitialRect(record.get(), params.rect);
  ConnectSignals(record->widget, hwnd);
  Realise(record.get(), params.class_name);
  WindowRecord* raw = record.get();
  AddRecord(std::move(record));
  PublishIconicState(raw);
  CallProc(hwnd, WM_CREATE, 0, 0);
  return FindLive(hwnd) ? hwnd : nullptr;
}

HWND CreateChildWindow(HWND parent, GtkWidget* view, const RECT& client_rect, DWORD style) {
  WindowRecord* parent_record = FindLive(parent);
  // Child views lie only in a top-level window of this process. The view is ref-sunk so the record
  // owns a reference.
  if (!parent_record || parent_record->kind != Kind::kTopLevel || !view) return nullptr;
  auto record = std::make_unique<WindowRecord>();
  HWND hwnd = NewHandle();
  record->hwnd = hwnd;
  record->kind = Kind::kChild;
  record->widget = GTK_WIDGET(g_object_ref_sink(view));
  record->parent = parent;
  record->style = style | WS_CHILD;
  record->rect = client_rect;
  record->visible = (style & WS_VISIBLE) != 0;
  WindowRecord* raw = record.get();
  AddRecord(std::move(record));
  PlaceChild(raw);
  gtk_widget_set_visible(view, raw->visible);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  // `destroying` makes a re-entrant call, from WM_DESTROY or a dependant's procedure, return
  // FALSE. After each step that runs procedures the record is looked up again, and TRUE is
  // returned if it is already gone.
  if (!record || record->kind == Kind::kForeign || record->destroying) return FALSE;
  record->destroying = true;
  if (record->kind == Kind::kTopLevel) DestroyDependants(hwnd);
  record = FindLive(hwnd);
  if (!record) return TRUE;
  // Timers are stopped before WM_DESTROY so no WM_TIMER arrives during or after it.
  KillAllTimers(record);
  CallProc(hwnd, WM_DESTROY, 0, 0);
  record = FindLive(hwnd);
  if (!record) return TRUE;
  WindowProc proc = Bury(record);
  if (proc) proc(hwnd, WM_NCDESTROY, 0, 0);
  return TRUE;
}
