#include "win32/window/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "win32/window/window_host.h"
#include "win32/window/window_internal.h"

using namespace win32_window;

namespace win32_window {

namespace {

std::thread::id g_main_thread = std::this_thread::get_id();
uintptr_t g_next_handle = 0x10000;

bool OnMainThread() { return std::this_thread::get_id() == g_main_thread; }

std::string ToUtf8(const std::wstring& text) {
  gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text.c_str()),
                               static_cast<glong>(text.size()), nullptr, nullptr, nullptr);
  std::string result = utf8 ? utf8 : "";
  g_free(utf8);
  return result;
}

bool EnsureGtk() {
  static int state = 0;  // 0 unknown, 1 started, -1 failed
  if (state == 0) {
    gdk_set_allowed_backends("x11");
    state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
  }
  return state == 1;
}

}  // namespace

std::map<HWND, std::unique_ptr<WindowRecord>>& Records() {
  static auto* records = new std::map<HWND, std::unique_ptr<WindowRecord>>();
  return *records;
}

WindowRecord* Find(HWND hwnd) {
  auto it = Records().find(hwnd);
  return it == Records().end() ? nullptr : it->second.get();
}

WindowRecord* FindLive(HWND hwnd) {
  WindowRecord* record = Find(hwnd);
  return record && record->alive ? record : nullptr;
}

WindowRecord* FindByXid(unsigned long xid) {
  if (xid == 0) return nullptr;
  for (auto& entry : Records()) {
    if (entry.second->alive && entry.second->xid == xid) return entry.second.get();
  }
  return nullptr;
}

HWND NewHandle() { return reinterpret_cast<HWND>(g_next_handle++); }

void AddRecord(std::unique_ptr<WindowRecord> record) {
  HWND hwnd = record->hwnd;
  Records()[hwnd] = std::move(record);
}

}  // namespace win32_window

// ---------------------------------------------------------------------------
// Message queue and loops.

namespace {

struct QueuedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

std::mutex g_queue_mutex;
std::deque<QueuedMessage> g_queue;
bool g_drain_scheduled = false;

struct LoopEntry {
  GMainLoop* loop = nullptr;  // null for a modal loop
  bool quit = false;
  int code = 0;
};
std::vector<LoopEntry*> g_loops;
bool g_quit_pending = false;
int g_quit_pending_code = 0;

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return 0;
  if (!record->proc) return DefWindowProcW(hwnd, msg, wparam, lparam);
  WindowProc proc = record->proc;  // the window may go away inside
  return proc(hwnd, msg, wparam, lparam);
}

void HandleQuit(int code) {
  if (g_loops.empty()) {
    g_quit_pending = true;
    g_quit_pending_code = code;
    return;
  }
  LoopEntry* top = g_loops.back();
  top->quit = true;
  top->code = code;
  if (top->loop) g_main_loop_quit(top->loop);
  g_main_context_wakeup(nullptr);
}

gboolean DrainQueue(gpointer) {
  size_t budget;
  {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    budget = g_queue.size();
  }
  while (budget-- > 0) {
    QueuedMessage message;
    {
      std::lock_guard<std::mutex> lock(g_queue_mutex);
      if (g_queue.empty()) break;
      message = g_queue.front();
      g_queue.pop_front();
    }
    if (message.msg == WM_QUIT) {
      HandleQuit(static_cast<int>(message.wparam));
      // The rest waits for the next loop iteration (perhaps an outer loop).
      return G_SOURCE_CONTINUE;
    }
    CallProc(message.hwnd, message.msg, message.wparam, message.lparam);
  }
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  if (g_queue.empty()) {
    g_drain_scheduled = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void ScheduleDrainLocked() {
  if (g_drain_scheduled) return;
  g_drain_scheduled = true;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // Modal loops run inside message handlers; they must go on draining.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(source, DrainQueue, nullptr, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void Enqueue(const QueuedMessage& message) {
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  g_queue.push_back(message);
  ScheduleDrainLocked();
}

}  // namespace

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_QUIT && hwnd == nullptr) return FALSE;
  Enqueue({hwnd, msg, wparam, lparam});
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  Enqueue({nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0});
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (OnMainThread()) return CallProc(hwnd, msg, wparam, lparam);
  struct Call {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    std::promise<LRESULT> result;
  };
  Call call{hwnd, msg, wparam, lparam, {}};
  std::future<LRESULT> future = call.result.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        c->result.set_value(CallProc(c->hwnd, c->msg, c->wparam, c->lparam));
        return G_SOURCE_REMOVE;
      },
      &call);
  return future.get();
}

int RunMessageLoop() {
  if (g_quit_pending) {
    g_quit_pending = false;
    return g_quit_pending_code;
  }
  LoopEntry entry;
  entry.loop = g_main_loop_new(nullptr, FALSE);
  g_loops.push_back(&entry);
  g_main_loop_run(entry.loop);
  g_loops.pop_back();
  g_main_loop_unref(entry.loop);
  return entry.code;
}

bool RunModalLoop(const std::function<bool()>& done) {
  LoopEntry entry;
  g_loops.push_back(&entry);
  while (!entry.quit && !done()) g_main_context_iteration(nullptr, TRUE);
  g_loops.pop_back();
  if (entry.quit) {
    // Pass the quit on to the loop outside.
    PostQuitMessage(entry.code);
    return false;
  }
  return true;
}

void WakeModalLoops() { g_main_context_wakeup(nullptr); }

void PumpPendingMessages() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// ---------------------------------------------------------------------------
// Geometry helpers.

namespace {

int Width(const RECT& rc) { return rc.right - rc.left; }
int Height(const RECT& rc) { return rc.bottom - rc.top; }

// The monitor whose whole rectangle is `rc`, or -1.
int MonitorCoveredBy(const RECT& rc) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return -1;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    if (geometry.x == rc.left && geometry.y == rc.top && geometry.width == Width(rc) &&
        geometry.height == Height(rc)) {
      return i;
    }
  }
  return -1;
}

void MoveResizeTopLevel(WindowRecord* record, const RECT& rc) {
  GtkWindow* window = GTK_WINDOW(record->widget);
  int width = std::max(1, Width(rc));
  int height = std::max(1, Height(rc));
  record->rect = rc;
  record->rect.right = rc.left + width;
  record->rect.bottom = rc.top + height;
  // GetWindowRect answers the new rectangle at once, as on Windows; the
  // window manager's reports of the old one are not taken for a while.
  record->request_until = g_get_monotonic_time() + 1000 * 1000;
  // A topmost window over a whole monitor covers the task bar too; window
  // managers keep ordinary windows off docks, so it becomes a full-screen
  // window of that monitor (and an ordinary one again when it moves).
  int monitor = record->topmost ? MonitorCoveredBy(record->rect) : -1;
  if (monitor >= 0) {
    record->fullscreen = true;
    gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(record->widget), monitor);
    return;
  }
  if (record->fullscreen) {
    record->fullscreen = false;
    gtk_window_unfullscreen(window);
  }
  gtk_window_move(window, rc.left, rc.top);
  gtk_window_resize(window, width, height);
}

void PlaceChild(WindowRecord* record) {
  WindowRecord* parent = FindLive(record->parent);
  if (!parent || !parent->canvas) return;
  gtk_widget_set_size_request(record->widget, std::max(0, Width(record->rect)),
                              std::max(0, Height(record->rect)));
  if (gtk_widget_get_parent(record->widget) == parent->canvas) {
    gtk_fixed_move(GTK_FIXED(parent->canvas), record->widget, record->rect.left, record->rect.top);
  } else {
    gtk_fixed_put(GTK_FIXED(parent->canvas), record->widget, record->rect.left, record->rect.top);
  }
}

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

// Asks the window for its sizes; answers the maximised rectangle.
RECT QueryMaximisedRect(WindowRecord* record) {
  MonitorRects rects = MonitorOfRect(record->rect);
  MINMAXINFO mmi = DefaultMinMaxInfo(rects);
  SendMessageW(record->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  record = FindLive(record->hwnd);
  RECT rc{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
          mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
  if (!rects.primary) {
    rc.left += rects.monitor.left;
    rc.right += rects.monitor.left;
    rc.top += rects.monitor.top;
    rc.bottom += rects.monitor.top;
  }
  if (record) ApplyMinTrackSize(record, mmi);
  return rc;
}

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

void SetIconic(WindowRecord* record, bool iconic) {
  if (record->iconic == iconic) return;
  record->iconic = iconic;
  PublishIconicState(record);
}

void Maximise(WindowRecord* record) {
  if (!record->zoomed) record->restore_rect = record->rect;
  RECT rc = QueryMaximisedRect(record);
  record = FindLive(record->hwnd);
  if (!record) return;
  record->zoomed = true;
  MoveResizeTopLevel(record, rc);
}

void Unmaximise(WindowRecord* record) {
  if (!record->zoomed) return;
  record->zoomed = false;
  if (Width(record->restore_rect) > 0) MoveResizeTopLevel(record, record->restore_rect);
}

// GTK signal handlers of top-level windows.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  HWND hwnd = static_cast<HWND>(data);
  // Alt+F4 or the window manager's close: the system close command.
  if (FindLive(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  return TRUE;
}

gboolean OnConfigureEvent(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  HWND hwnd = static_cast<HWND>(data);
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  int x = event->x, y = event->y;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
  RECT old = record->rect;
  RECT reported{x, y, x + event->width, y + event->height};
  bool matches = reported.left == old.left && reported.top == old.top && reported.right == old.right &&
                 reported.bottom == old.bottom;
  if (!matches && record->request_until > g_get_monotonic_time() && !record->fullscreen) return FALSE;
  record->request_until = 0;
  record->rect = reported;
  if (old.left != x || old.top != y) {
    SendMessageW(hwnd, WM_MOVE, 0, static_cast<LPARAM>((y & 0xFFFF) << 16 | (x & 0xFFFF)));
  }
  if (Width(old) != event->width || Height(old) != event->height) {
    WPARAM kind = record->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessageW(hwnd, WM_SIZE, kind,
                 static_cast<LPARAM>((event->height & 0xFFFF) << 16 | (event->width & 0xFFFF)));
  }
  return FALSE;
}

gboolean OnWindowStateEvent(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  WindowRecord* record = FindLive(static_cast<HWND>(data));
  if (!record) return FALSE;
  if (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) return FALSE;
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    SetIconic(record, (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  }
  return FALSE;
}

gboolean OnMapEvent(GtkWidget*, GdkEvent*, gpointer data) {
  WindowRecord* record = FindLive(static_cast<HWND>(data));
  if (record && record->activate_on_map && record->visible) {
    record->activate_on_map = false;
    Present(record);
  }
  return FALSE;
}

gboolean OnFocusEvent(GtkWidget*, GdkEventFocus* event, gpointer data) {
  HWND hwnd = static_cast<HWND>(data);
  if (FindLive(hwnd)) SendMessageW(hwnd, WM_ACTIVATE, event->in ? 1 : 0, 0);
  return FALSE;
}

gboolean OnTimer(gpointer data);

struct TimerData {
  HWND hwnd;
  UINT_PTR id;
  TIMERPROC proc;
};

void KillAllTimers(WindowRecord* record) {
  for (auto& timer : record->timers) g_source_remove(timer.second);
  record->timers.clear();
}

// Timers of windows without a handle (SetTimer with a null window).
std::map<UINT_PTR, guint>& ThreadTimers() {
  static auto* timers = new std::map<UINT_PTR, guint>();
  return *timers;
}

gboolean OnTimer(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  if (timer->hwnd && !FindLive(timer->hwnd)) return G_SOURCE_REMOVE;
  DWORD now = static_cast<DWORD>(g_get_monotonic_time() / 1000);
  if (timer->proc) {
    timer->proc(timer->hwnd, WM_TIMER, timer->id, now);
  } else {
    CallProc(timer->hwnd, WM_TIMER, timer->id, 0);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction.

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return 0;
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      switch (wparam & 0xFFF0) {
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
        case SC_CLOSE:
          SendMessageW(hwnd, WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}

HWND CreateTopLevelWindow(const TopLevelWindowParams& params, GtkWidget* content) {
  if (!EnsureGtk()) return nullptr;
  InstallCommandReceiver();
  auto record = std::make_unique<WindowRecord>();
  HWND hwnd = NewHandle();
  record->hwnd = hwnd;
  record->kind = Kind::kTopLevel;
  record->class_name = params.class_name;
  record->title = params.title;
  record->style = params.style;
  record->ex_style = params.ex_style;
  record->owner = FindLive(params.owner) ? params.owner : nullptr;
  record->proc = params.proc;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), ToUtf8(params.title).c_str());
  if (params.ex_style & WS_EX_TOOLWINDOW) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  if (content) gtk_container_add(GTK_CONTAINER(overlay), content);
  GtkWidget* canvas = gtk_fixed_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), canvas);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), canvas, TRUE);
  gtk_widget_show_all(overlay);
  record->widget = window;
  record->overlay = overlay;
  record->canvas = canvas;
  if (WindowRecord* owner = FindLive(record->owner)) {
    if (owner->kind == Kind::kTopLevel) {
      gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner->widget));
    }
  }
  RECT rc = params.rect;
  if (Width(rc) <= 0 || Height(rc) <= 0) rc = {0, 0, 1, 1};
  record->rect = rc;
  gtk_window_set_default_size(GTK_WINDOW(window), Width(rc), Height(rc));
  if (Width(params.rect) > 0 && Height(params.rect) > 0) gtk_window_move(GTK_WINDOW(window), rc.left, rc.top);

  g_signal_connect(window, "delete-event", G_CALLBACK(OnDeleteEvent), hwnd);
  g_signal_connect(window, "configure-event", G_CALLBACK(OnConfigureEvent), hwnd);
  g_signal_connect(window, "window-state-event", G_CALLBACK(OnWindowStateEvent), hwnd);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapEvent), hwnd);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocusEvent), hwnd);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(OnFocusEvent), hwnd);

  gtk_widget_realize(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) record->xid = GDK_WINDOW_XID(gdk_window);
  SetX11ClassHint(window, params.class_name);
  WindowRecord* raw = record.get();
  AddRecord(std::move(record));
  PublishIconicState(raw);

  CallProc(hwnd, WM_CREATE, 0, 0);
  if (!FindLive(hwnd)) return nullptr;
  return hwnd;
}

HWND CreateChildWindow(HWND parent, GtkWidget* view, const RECT& client_rect, DWORD style) {
  WindowRecord* parent_record = FindLive(parent);
  if (!parent_record || parent_record->kind != Kind::kTopLevel || !view) return nullptr;
  auto record = std::make_unique<WindowRecord>();
  HWND hwnd = NewHandle();
  record->hwnd = hwnd;
  record->kind = Kind::kChild;
  record->widget = GTK_WIDGET(g_object_ref_sink(view));
  record->parent = parent;
  record->style = style | WS_CHILD;
  record->rect = client_rect;
  WindowRecord* raw = record.get();
  AddRecord(std::move(record));
  PlaceChild(raw);
  raw->visible = (style & WS_VISIBLE) != 0;
  gtk_widget_set_visible(view, raw->visible);
  return hwnd;
}

void SetWindowZoomed(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (record && record->kind == Kind::kTopLevel) Maximise(record);
}

GtkWidget* GetWindowWidget(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  return record && record->kind != Kind::kForeign ? record->widget : nullptr;
}

HWND GetWindowFromWidget(GtkWidget* widget) {
  if (!widget) return nullptr;
  for (auto& entry : Records()) {
    if (entry.second->alive && entry.second->widget == widget) return entry.first;
  }
  return nullptr;
}

unsigned long GetWindowXid(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return 0;
  if (record->kind == Kind::kChild) {
    GdkWindow* gdk_window = gtk_widget_get_window(record->widget);
    return gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? GDK_WINDOW_XID(gdk_window) : 0;
  }
  return record->xid;
}

bool IsLocalWindow(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  return record && record->kind != Kind::kForeign;
}

BOOL DestroyWindow(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign || record->destroying) return FALSE;
  record->destroying = true;
  if (record->kind == Kind::kTopLevel) {
    // Owned windows and child views go first.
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
  record = FindLive(hwnd);
  if (!record) return TRUE;
  KillAllTimers(record);
  CallProc(hwnd, WM_DESTROY, 0, 0);
  record = FindLive(hwnd);
  if (!record) return TRUE;
  record->alive = false;
  record->visible = false;
  WindowProc proc = std::move(record->proc);
  record->proc = nullptr;
  GtkWidget* widget = record->widget;
  record->widget = nullptr;
  record->overlay = nullptr;
  record->canvas = nullptr;
  if (widget) {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    // Other processes looking for windows must not find this one any more.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  }
  if (proc) proc(hwnd, WM_NCDESTROY, 0, 0);
  return TRUE;
}

// ---------------------------------------------------------------------------
// State.

BOOL IsWindow(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  if (record->kind == Kind::kForeign) return ForeignIsWindow(record) ? TRUE : FALSE;
  return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  if (record->kind == Kind::kForeign) return ForeignIsVisible(record);
  if (record->kind == Kind::kChild) {
    WindowRecord* parent = FindLive(record->parent);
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

BOOL IsZoomed(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  return record && record->kind == Kind::kTopLevel && record->zoomed;
}

BOOL ShowWindow(HWND hwnd, int cmd_show) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  BOOL was_visible = record->visible;
  if (record->kind == Kind::kForeign) {
    SendForeignCommand(record, kCmdShowWindow, cmd_show);
    return was_visible;
  }
  if (record->kind == Kind::kChild) {
    record->visible = cmd_show != SW_HIDE;
    gtk_widget_set_visible(record->widget, record->visible);
    return was_visible;
  }
  GtkWindow* window = GTK_WINDOW(record->widget);
  switch (cmd_show) {
    case SW_HIDE:
      record->visible = false;
      gtk_widget_hide(record->widget);
      break;
    case SW_SHOW:
      ShowTopLevel(record, true);
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      ShowTopLevel(record, false);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      if (record->iconic) {
        // Back from the task bar to the state it had before.
        SetIconic(record, false);
        gtk_window_deiconify(window);
      } else if (record->zoomed) {
        Unmaximise(record);
      }
      ShowTopLevel(record, true);
      break;
    case SW_SHOWMAXIMIZED:
      if (record->iconic) {
        SetIconic(record, false);
        gtk_window_deiconify(window);
      }
      Maximise(record);
      record = FindLive(hwnd);
      if (record) ShowTopLevel(record, true);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      SetIconic(record, true);
      gtk_window_iconify(window);
      if (!record->visible) ShowTopLevel(record, false);
      break;
    default:
      ShowTopLevel(record, true);
      break;
  }
  return was_visible;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  if (record->kind == Kind::kForeign) {
    if (!(flags & SWP_NOZORDER)) SendForeignCommand(record, kCmdBringToTop, 0);
    if (flags & SWP_SHOWWINDOW) SendForeignCommand(record, kCmdShowWindow, SW_SHOW);
    return TRUE;
  }
  if (record->kind == Kind::kChild) {
    if (!(flags & SWP_NOMOVE)) {
      int w = Width(record->rect), h = Height(record->rect);
      record->rect = {x, y, x + w, y + h};
    }
    if (!(flags & SWP_NOSIZE)) {
      record->rect.right = record->rect.left + std::max(0, cx);
      record->rect.bottom = record->rect.top + std::max(0, cy);
    }
    PlaceChild(record);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
  }
  GtkWindow* window = GTK_WINDOW(record->widget);
  if (!(flags & SWP_NOZORDER)) {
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
      GdkWindow* gdk_window = gtk_widget_get_window(record->widget);
      if (gdk_window) gdk_window_lower(gdk_window);
    } else {
      GdkWindow* gdk_window = gtk_widget_get_window(record->widget);
      if (gdk_window) gdk_window_raise(gdk_window);
    }
  }
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    RECT rc = record->rect;
    if (!(flags & SWP_NOMOVE)) {
      rc = {x, y, x + Width(record->rect), y + Height(record->rect)};
    }
    if (!(flags & SWP_NOSIZE)) {
      rc.right = rc.left + cx;
      rc.bottom = rc.top + cy;
    }
    MoveResizeTopLevel(record, rc);
  }
  if (flags & SWP_SHOWWINDOW) ShowTopLevel(record, !(flags & SWP_NOACTIVATE));
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND SetParent(HWND hwnd, HWND new_parent) {
  WindowRecord* record = FindLive(hwnd);
  WindowRecord* parent = FindLive(new_parent);
  if (!record || record->kind == Kind::kForeign) return nullptr;
  if (record->kind == Kind::kChild) {
    if (!parent || parent->kind != Kind::kTopLevel) return nullptr;
    HWND old = record->parent;
    if (old == new_parent) return old;
    if (WindowRecord* old_parent = FindLive(old)) {
      if (old_parent->canvas && gtk_widget_get_parent(record->widget) == old_parent->canvas) {
        gtk_container_remove(GTK_CONTAINER(old_parent->canvas), record->widget);
      }
    }
    record->parent = new_parent;
    PlaceChild(record);
    gtk_widget_set_visible(record->widget, record->visible);
    return old;
  }
  HWND old = record->owner;
  record->owner = parent && parent->kind == Kind::kTopLevel ? new_parent : nullptr;
  gtk_window_set_transient_for(GTK_WINDOW(record->widget),
                               record->owner ? GTK_WINDOW(parent->widget) : nullptr);
  return old;
}

HWND GetParent(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return nullptr;
  return record->kind == Kind::kChild ? record->parent : record->owner;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return nullptr;
  if (relation == GW_OWNER) return record->kind == Kind::kTopLevel ? record->owner : nullptr;
  if (relation == GW_CHILD) {
    for (auto& entry : Records()) {
      if (entry.second->alive && entry.second->kind == Kind::kChild && entry.second->parent == hwnd) {
        return entry.first;
      }
    }
  }
  return nullptr;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return FALSE;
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
  if (record->kind == Kind::kChild) record = FindLive(record->parent);
  if (!record || !record->visible) return FALSE;
  Present(record);
  return TRUE;
}

HWND GetForegroundWindow() {
  for (auto& entry : Records()) {
    WindowRecord* record = entry.second.get();
    if (record->alive && record->kind == Kind::kTopLevel &&
        gtk_window_is_active(GTK_WINDOW(record->widget))) {
      return entry.first;
    }
  }
  return nullptr;
}

BOOL BringWindowToTop(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return FALSE;
  if (record->kind == Kind::kForeign) return SendForeignCommand(record, kCmdBringToTop, 0);
  if (record->kind == Kind::kChild) return TRUE;
  if (record->visible) {
    GdkWindow* gdk_window = gtk_widget_get_window(record->widget);
    if (gdk_window) gdk_window_raise(gdk_window);
    Present(record);
  }
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return nullptr;
  HWND previous = GetForegroundWindow();
  if (record->kind == Kind::kChild) {
    gtk_widget_grab_focus(record->widget);
  } else if (record->visible) {
    Present(record);
  }
  return previous;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || !rect) return FALSE;
  if (record->kind == Kind::kForeign) {
    RECT rc;
    if (!ForeignGetRect(record, &rc)) return FALSE;
    *rect = {0, 0, Width(rc), Height(rc)};
    return TRUE;
  }
  if (record->kind == Kind::kTopLevel && gtk_widget_get_realized(record->widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(record->overlay, &allocation);
    if (allocation.width > 1 && gtk_widget_get_mapped(record->widget)) {
      *rect = {0, 0, allocation.width, allocation.height};
      return TRUE;
    }
  }
  *rect = {0, 0, Width(record->rect), Height(record->rect)};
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
  WindowRecord* record = FindLive(hwnd);
  if (!record || !point) return FALSE;
  RECT rc;
  if (!GetWindowRect(hwnd, &rc)) return FALSE;
  if (record->kind == Kind::kTopLevel && gtk_widget_get_mapped(record->widget)) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(record->widget), &x, &y);
    rc.left = x;
    rc.top = y;
  }
  point->x += rc.left;
  point->y += rc.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  POINT origin{0, 0};
  if (!point || !ClientToScreen(hwnd, &origin)) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

LONG GetWindowLongW(HWND hwnd, int index) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return 0;
  if (index == GWL_STYLE) {
    DWORD style = record->style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
    if (record->visible) style |= WS_VISIBLE;
    if (record->iconic) style |= WS_MINIMIZE;
    if (record->zoomed) style |= WS_MAXIMIZE;
    if (!record->enabled) style |= WS_DISABLED;
    return static_cast<LONG>(style);
  }
  if (index == GWL_EXSTYLE) {
    return static_cast<LONG>(record->ex_style | (record->topmost ? WS_EX_TOPMOST : 0));
  }
  return 0;
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  WindowRecord* record = FindLive(hwnd);
  if (!record) return 0;
  LONG old = GetWindowLongW(hwnd, index);
  if (index == GWL_STYLE) record->style = static_cast<DWORD>(value);
  if (index == GWL_EXSTYLE) record->ex_style = static_cast<DWORD>(value);
  return old;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind != Kind::kTopLevel) return FALSE;
  record->title = text ? text : L"";
  gtk_window_set_title(GTK_WINDOW(record->widget), ToUtf8(record->title).c_str());
  return TRUE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || !buffer || size <= 0) return 0;
  int count = std::min<int>(size - 1, static_cast<int>(record->title.size()));
  std::copy(record->title.begin(), record->title.begin() + count, buffer);
  buffer[count] = L'\0';
  return count;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return FALSE;
  gtk_widget_queue_draw(record->widget);
  return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  static UINT_PTR next_thread_timer = 0x7000;
  std::map<UINT_PTR, guint>* timers;
  if (hwnd) {
    WindowRecord* record = FindLive(hwnd);
    if (!record || record->kind == Kind::kForeign) return 0;
    timers = &record->timers;
  } else {
    timers = &ThreadTimers();
    if (id == 0 || timers->count(id) == 0) id = next_thread_timer++;
  }
  if (hwnd && id == 0) return 0;
  auto existing = timers->find(id);
  if (existing != timers->end()) {
    g_source_remove(existing->second);
    timers->erase(existing);
  }
  auto* data = new TimerData{hwnd, id, proc};
  guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, std::max<UINT>(elapse_ms, 1), OnTimer, data,
                                    [](gpointer p) { delete static_cast<TimerData*>(p); });
  (*timers)[id] = source;
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::map<UINT_PTR, guint>* timers;
  if (hwnd) {
    WindowRecord* record = FindLive(hwnd);
    if (!record) return FALSE;
    timers = &record->timers;
  } else {
    timers = &ThreadTimers();
  }
  auto it = timers->find(id);
  if (it == timers->end()) return FALSE;
  g_source_remove(it->second);
  timers->erase(it);
  return TRUE;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) {
  std::wstring wanted = class_name ? class_name : L"";
  for (auto& entry : Records()) {
    WindowRecord* record = entry.second.get();
    if (!record->alive || record->kind != Kind::kTopLevel) continue;
    if (!wanted.empty() && record->class_name != wanted) continue;
    if (title && record->title != title) continue;
    return entry.first;
  }
  if (wanted.empty()) return nullptr;
  return FindForeignWindow(wanted, title);
}
