#include "intercept/intercept.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

namespace intercept {

namespace {
GdkSeat* g_grabbed_seat = nullptr;
bool core_grab = false;
}  // namespace

int Start() {
  if (g_grabbed_seat) return 0;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return -1;
    display = gdk_display_get_default();
  }
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  if (!seat) return -1;
  // The grab window is one of this client's shown windows (the active one
  // first): with owner events, keys meant for this client's windows still
  // reach them, every other key goes to the grab window, so no other client
  // (nor the window manager's key bindings) sees any key.
  GdkWindow* grab_window = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !grab_window; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_is_active(window) && gtk_widget_get_mapped(GTK_WIDGET(window))) {
      grab_window = gtk_widget_get_window(GTK_WIDGET(window));
    }
  }
  for (GList* item = toplevels; item && !grab_window; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (gtk_widget_get_mapped(widget) && gtk_widget_get_window(widget)) grab_window = gtk_widget_get_window(widget);
  }
  g_list_free(toplevels);
  GdkGrabStatus status = GDK_GRAB_NOT_VIEWABLE;
  if (grab_window) {
    status = gdk_seat_grab(seat, grab_window, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr, nullptr);
  } else if (GDK_IS_X11_DISPLAY(display)) {
    // No window of ours is shown: hold the keyboard on the root.
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    status = XGrabKeyboard(xdisplay, DefaultRootWindow(xdisplay), True, GrabModeAsync, GrabModeAsync,
                           CurrentTime) == GrabSuccess
                 ? GDK_GRAB_SUCCESS
                 : GDK_GRAB_ALREADY_GRABBED;
    core_grab = status == GDK_GRAB_SUCCESS;
  }
  if (status != GDK_GRAB_SUCCESS) return -1;
  gdk_display_flush(display);
  g_grabbed_seat = seat;
  return 0;
}

int End() {
  if (!g_grabbed_seat) return -1;
  GdkDisplay* display = gdk_display_get_default();
  if (core_grab && display && GDK_IS_X11_DISPLAY(display)) {
    XUngrabKeyboard(GDK_DISPLAY_XDISPLAY(display), CurrentTime);
    core_grab = false;
  } else {
    gdk_seat_ungrab(g_grabbed_seat);
  }
  if (display) gdk_display_flush(display);
  g_grabbed_seat = nullptr;
  return 0;
}

bool IsStarted() { return g_grabbed_seat != nullptr; }

}  // namespace intercept
