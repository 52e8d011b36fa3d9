#include "intercept/intercept.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace intercept {

namespace {

enum class Holder { kNone, kWindow, kRoot };

bool g_wanted = false;  // between Start and End
Holder g_holder = Holder::kNone;
unsigned long g_holder_window = 0;  // the X window that holds it (kWindow)
guint g_recheck = 0;
// While the root holds the keyboard, a shown window takes it over only once
// the window manager has given it the focus, or after this many checks:
// the toolkit hears of a focus given during a grab only as a change while
// grabbed, which it ignores, and would treat the window as inactive (its
// page would take no keys). Leaving the root grab tells it.
constexpr guint kFocusCheckMs = 50;
constexpr int kFocusChecks = 40;
int g_focus_checks = 0;

GdkDisplay* DefaultDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    display = gdk_display_get_default();
  }
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// The X window of one of this client's mapped windows (top-level or pop-up)
// while the X server shows it (the toolkit learns of a hide by another
// client or the window manager only later), else null.
GdkWindow* ViewableWindow(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window) || !gtk_widget_get_mapped(widget)) return nullptr;
  GdkDisplay* display = gdk_window_get_display(window);
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(display);
  Status ok = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), &attributes);
  gdk_x11_display_error_trap_pop_ignored(display);
  return ok && attributes.map_state == IsViewable ? window : nullptr;
}

// A shown top-level window of this client, which may hold the keyboard.
GdkWindow* ShownWindow(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || gdk_window_get_window_type(window) != GDK_WINDOW_TOPLEVEL) return nullptr;
  return ViewableWindow(widget);
}

// The window that has the X input focus and its ancestors below the root;
// empty when no window has it.
std::vector<Window> FocusChain(Display* xdisplay) {
  std::vector<Window> chain;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(xdisplay, &focus, &revert);
  while (focus != None && focus != PointerRoot && chain.size() < 16) {
    chain.push_back(focus);
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(xdisplay, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  return chain;
}

struct Pick {
  GdkWindow* window = nullptr;
  bool focused = false;  // active, or the X input focus lies in it
};

// The window that holds the keyboard: this client's active shown window
// (with owner events, keys meant for this client's windows still reach
// them, and the active one keeps its focus), else the shown one that has
// the X input focus, else any shown one.
Pick PickWindow(GdkDisplay* display) {
  Pick focused, shown;
  gdk_x11_display_error_trap_push(display);  // a window may go meanwhile
  const std::vector<Window> focus = FocusChain(GDK_DISPLAY_XDISPLAY(display));
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    GdkWindow* window = ShownWindow(widget);
    if (!window) continue;
    if (gtk_window_is_active(GTK_WINDOW(widget))) {
      focused = {window, true};
      break;
    }
    if (!focused.window && std::find(focus.begin(), focus.end(), GDK_WINDOW_XID(window)) != focus.end()) {
      focused = {window, true};
    }
    if (!shown.window) shown = {window, false};
  }
  g_list_free(toplevels);
  gdk_x11_display_error_trap_pop_ignored(display);
  return focused.window ? focused : shown;
}

bool GrabWindow(Display* xdisplay, GdkSeat* seat, GdkWindow* window) {
  // A grab of one kind does not replace a grab of the other kind.
  if (g_holder == Holder::kRoot) XUngrabKeyboard(xdisplay, CurrentTime);
  return gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr, nullptr) ==
         GDK_GRAB_SUCCESS;
}

// The root window holds the keyboard while no window of this client is
// shown, and for a moment when it moves from one window to another.
bool GrabRoot(Display* xdisplay, GdkSeat* seat) {
  auto grab = [xdisplay] {
    return XGrabKeyboard(xdisplay, DefaultRootWindow(xdisplay), True, GrabModeAsync, GrabModeAsync,
                         CurrentTime) == GrabSuccess;
  };
  if (grab()) return true;
  // A window grab of ours that the server still holds stands in the way.
  gdk_seat_ungrab(seat);
  return grab();
}

void SetHolder(Holder holder, GdkWindow* window) {
  g_holder = holder;
  g_holder_window = holder == Holder::kWindow ? GDK_WINDOW_XID(window) : 0;
}

gboolean Recheck(gpointer);

void RecheckLater(guint ms) {
  if (!g_recheck) g_recheck = g_timeout_add(ms, Recheck, nullptr);
}

// Grabs the keyboard on the window that fits now, or on the root.
bool Hold() {
  GdkDisplay* display = DefaultDisplay();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  if (!seat) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Pick pick = PickWindow(display);
  if (pick.window && !pick.focused && g_holder == Holder::kRoot && g_focus_checks < kFocusChecks) {
    ++g_focus_checks;
    RecheckLater(kFocusCheckMs);
    return true;
  }
  g_focus_checks = 0;
  GdkWindow* window = pick.window;
  if (window && GrabWindow(xdisplay, seat, window)) {
    SetHolder(Holder::kWindow, window);
  } else {
    SetHolder(GrabRoot(xdisplay, seat) ? Holder::kRoot : Holder::kNone, nullptr);
  }
  gdk_display_flush(display);
  return g_holder != Holder::kNone;
}

void Release() {
  if (GdkDisplay* display = gdk_display_get_default()) {
    // Each kind of grab ends only with its own kind of release.
    if (g_holder == Holder::kRoot) XUngrabKeyboard(GDK_DISPLAY_XDISPLAY(display), CurrentTime);
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) gdk_seat_ungrab(seat);
    gdk_display_flush(display);
  }
  SetHolder(Holder::kNone, nullptr);
}

// Whether a pop-up of this client shows (a menu, a page's drop-down list):
// it holds the keyboard itself while it shows, which keeps the keys from
// other clients just as well, and must not lose it.
bool PopupShown() {
  bool shown = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !shown; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    shown = gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_POPUP && ViewableWindow(widget);
  }
  g_list_free(toplevels);
  return shown;
}

gboolean Recheck(gpointer) {
  g_recheck = 0;
  if (g_wanted && !PopupShown()) Hold();
  return G_SOURCE_REMOVE;
}

GtkWidget* ToplevelOf(guint count, const GValue* values) {
  if (count == 0 || !G_VALUE_HOLDS_OBJECT(&values[0])) return nullptr;
  GObject* instance = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(instance) || !gtk_widget_is_toplevel(GTK_WIDGET(instance))) return nullptr;
  return GTK_WIDGET(instance);
}

void RecheckSoon() {
  if (!g_recheck) g_recheck = g_idle_add(Recheck, nullptr);
}

// The window that holds the keyboard leaves the screen (hidden, minimised,
// unmapped by another client, closed): the root takes it over at once, and
// a shown window takes it from there once the toolkit is done with the
// change and the window has the focus. A pop-up that took it over lets it
// go as it closes: the holder that fits takes it again. Straight from one
// window to another, the toolkit may miss that the other one has the focus
// (it hears of it only as a change while grabbed) and treat it as
// inactive; from the root, the move tells it.
gboolean OnLeaving(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (!g_wanted) return TRUE;
  GtkWidget* widget = ToplevelOf(count, values);
  // A closing pop-up has let go of the keyboard that it took over.
  if (widget && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_POPUP) {
    RecheckSoon();
    return TRUE;
  }
  if (g_holder != Holder::kWindow) return TRUE;
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!window || !GDK_IS_X11_WINDOW(window) || GDK_WINDOW_XID(window) != g_holder_window) return TRUE;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  SetHolder(GrabRoot(xdisplay, gdk_display_get_default_seat(display)) ? Holder::kRoot : Holder::kNone, nullptr);
  gdk_display_flush(display);
  RecheckSoon();
  return TRUE;
}

// A window shown again, or a grab that ended: the keyboard goes to the
// holder that fits, once the toolkit has finished with the event.
gboolean OnChanged(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (g_wanted && ToplevelOf(count, values)) RecheckSoon();
  return TRUE;
}

void WatchWindows() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  // The signals exist once the class has been set up; it stays.
  g_type_class_ref(GTK_TYPE_WINDOW);
  g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, OnLeaving, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("unmap-event", GTK_TYPE_WIDGET), 0, OnLeaving, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, OnChanged, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("grab-broken-event", GTK_TYPE_WIDGET), 0, OnChanged, nullptr,
                             nullptr);
}

}  // namespace

int Start() {
  if (!DefaultDisplay()) return -1;
  g_wanted = true;
  WatchWindows();
  return Hold() ? 0 : -1;
}

int End() {
  bool held = g_wanted && g_holder != Holder::kNone;
  g_wanted = false;
  g_focus_checks = 0;
  if (g_recheck) {
    g_source_remove(g_recheck);
    g_recheck = 0;
  }
  if (held) Release();
  return held ? 0 : -1;
}

bool IsStarted() { return g_wanted && g_holder != Holder::kNone; }

}  // namespace intercept
