// Mouse, keyboard and focus input of a toolkit window: GTK events become
// control events (pushes, clicks, hot tracking, Enter, Tab, Space, focus)
// and window messages (WM_KEYDOWN).
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "kit/ui/view_widget.h"
#include "kit/ui/window.h"

namespace ui {

namespace {

// Client coordinates of an event: root coordinates less the window's origin
// (events may come from child windows such as a tab box's stack).
POINT ClientPoint(GtkWidget* window, double x_root, double y_root) {
  // Without a realised GdkWindow the origin stays 0,0, so root coordinates pass through unchanged.
  int ox = 0, oy = 0;
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window) gdk_window_get_origin(gdk_window, &ox, &oy);
  return POINT{static_cast<LONG>(x_root) - ox, static_cast<LONG>(y_root) - oy};
}

bool InCaption(Window* window, POINT pt) {
  UiRect caption = window->CaptionRect();
  // An empty or inverted caption rectangle means the window has no caption area.
  if (caption.bottom <= caption.top) return false;
  UiSize client = window->ClientSize();
  // The caption's right value is an inset from the client's right edge, not a coordinate. Example:
  // with a client 800 wide and caption.right 100, x must be below 700.
  return pt.x >= caption.left && pt.x < client.cx - caption.right && pt.y >= caption.top && pt.y < caption.bottom;
}

// A press in the caption on no control of its own moves the window (not
// while it is maximised).
bool StartsWindowDrag(Window* window, POINT pt, guint button) {
  // Only the left button drags, and a zoomed window is never dragged.
  if (button != 1 || !InCaption(window, pt) || IsZoomed(window->GetHWND())) return false;
  Control* target = window->ControlAt(pt);
  // A control that can take focus or handles clicks keeps the press; passive controls such as
  // labels let the window move.
  return !target || (!target->IsFocusable() && !target->HandlesClicks());
}

gboolean OnButtonPressEvent(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // Double- and triple-click events are ignored here; their first press has already arrived as a
  // plain GDK_BUTTON_PRESS.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  POINT pt = ClientPoint(widget, event->x_root, event->y_root);
  // A control that took the press wins over a window drag.
  if (window->OnButtonPress(pt.x, pt.y, static_cast<int>(event->button), false)) return TRUE;
  if (!StartsWindowDrag(window, pt, event->button)) return FALSE;
  gtk_window_begin_move_drag(GTK_WINDOW(widget), static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                             static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean OnButtonReleaseEvent(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  POINT pt = ClientPoint(widget, event->x_root, event->y_root);
  return static_cast<Window*>(data)->OnButtonRelease(pt.x, pt.y, static_cast<int>(event->button));
}

gboolean OnMotionEvent(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  POINT pt = ClientPoint(widget, event->x_root, event->y_root);
  static_cast<Window*>(data)->OnMotion(pt.x, pt.y);
  return FALSE;
}

gboolean OnLeaveEvent(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  // Only leaving the top window itself clears hot tracking. A crossing into a child GdkWindow or
  // an inferior is not a real leave.
  if (event->window == gtk_widget_get_window(widget) && event->detail != GDK_NOTIFY_INFERIOR) {
    static_cast<Window*>(data)->OnLeave();
  }
  return FALSE;
}

gboolean OnKeyPressEvent(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<Window*>(data)->OnKeyPress(event->keyval, event->state);
}

// Gives the Win32 virtual key for special keys that have no letter or digit, or 0 for unmapped
// keys.
WPARAM NamedVirtualKey(unsigned int keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return VK_RETURN;
    case GDK_KEY_Escape:
      return VK_ESCAPE;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
      return VK_TAB;
    case GDK_KEY_space:
      return VK_SPACE;
    case GDK_KEY_BackSpace:
      return VK_BACK;
    case GDK_KEY_Delete:
      return VK_DELETE;
    case GDK_KEY_Left:
      return VK_LEFT;
    case GDK_KEY_Right:
      return VK_RIGHT;
    case GDK_KEY_Up:
      return VK_UP;
    case GDK_KEY_Down:
      return VK_DOWN;
    default:
      return 0;
  }
}

WPARAM VirtualKey(unsigned int keyval) {
  if (WPARAM named = NamedVirtualKey(keyval)) return named;
  // Upper and lower case letters map to the same key, as Win32 virtual keys do: 'a' and 'A' both
  // give 'A'.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  // F-keys map onto the contiguous block starting at 0x70. Example: F3 gives 0x70 + 2 = 0x72. Keys
  // past F12 give 0.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return 0x70 + (keyval - GDK_KEY_F1);
  return 0;
}

// Hidden controls and points outside a control's rectangle end the search for that subtree.
Control* FindAt(Control* control, POINT pt) {
  if (!control || !control->IsShown() || !control->CurrentRect().IsPointIn(pt)) return nullptr;
  if (Box* box = dynamic_cast<Box*>(control)) {
    // Children are checked last to first, so the one added later, drawn on top, wins.
    for (size_t i = box->Count(); i-- > 0;) {
      if (Control* found = FindAt(box->ItemAt(i), pt)) return found;
    }
  }
  // When no child is a mouse target, the box itself may be; otherwise the point falls through to
  // the parent.
  return control->IsMouseTarget() ? control : nullptr;
}

EventArgs MakeEvent(EventType type, Control* sender) {
  EventArgs event;
  event.Type = type;
  event.pSender = sender;
  return event;
}

}  // namespace

void Window::ConnectInput() {
  gtk_widget_add_events(gtk_window_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                         GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK);
  g_signal_connect(gtk_window_, "button-press-event", G_CALLBACK(OnButtonPressEvent), this);
  g_signal_connect(gtk_window_, "button-release-event", G_CALLBACK(OnButtonReleaseEvent), this);
  g_signal_connect(gtk_window_, "motion-notify-event", G_CALLBACK(OnMotionEvent), this);
  g_signal_connect(gtk_window_, "leave-notify-event", G_CALLBACK(OnLeaveEvent), this);
  g_signal_connect(gtk_window_, "key-press-event", G_CALLBACK(OnKeyPressEvent), this);
}

Control* Window::ControlAt(POINT pt) const { return FindAt(root_, pt); }

bool Window::OnButtonPress(int x, int y, int button, bool) {
  // A missing or disabled window swallows presses, so no drag starts either.
  if (!hwnd_ || !IsWindowEnabled(hwnd_)) return true;
  if (button != 1) return false;
  POINT pt{x, y};
  Control* target = ControlAt(pt);
  if (!target || !target->HandlesClicks() || !target->IsEnabled()) return false;
  pushed_ = target;
  target->SetPushed(true);
  if (target->IsFocusable()) target->TakeFocus();
  // Taking focus can run focus handlers that release or replace the pushed control; in that case
  // no button-down is sent.
  if (pushed_ != target) return true;
  EventArgs event = MakeEvent(kEventMouseButtonDown, target);
  event.ptMouse = pt;
  target->DispatchEvent(event);
  return true;
}

bool Window::OnButtonRelease(int x, int y, int button) {
  // A release with nothing pushed, or from another button, is left to GTK.
  if (button != 1 || !pushed_) return false;
  Control* target = pushed_;
  pushed_ = nullptr;
  target->SetPushed(false);
  // The pushed state is cleared even in a disabled window, so that no control stays drawn as
  // pressed.
  if (!hwnd_ || !IsWindowEnabled(hwnd_)) return true;
  EventArgs event = MakeEvent(kEventMouseButtonUp, target);
  event.ptMouse = POINT{x, y};
  target->DispatchEvent(event);  // may close or destroy the window
  return true;
}

bool Window::OnMotion(int x, int y) {
  Control* target = ControlAt(POINT{x, y});
  // Controls that are disabled or take no clicks are never hot, so moving onto them only clears
  // the previous hot control.
  if (target && (!target->HandlesClicks() || !target->IsEnabled())) target = nullptr;
  if (target == hot_) return false;
  if (hot_) hot_->SetHot(false);
  hot_ = target;
  if (hot_) hot_->SetHot(true);
  return false;
}

void Window::OnLeave() {
  if (hot_) hot_->SetHot(false);
  hot_ = nullptr;
}

bool Window::OnKeyPress(unsigned int keyval, unsigned int) {
  HWND hwnd = hwnd_;
  // Keys are swallowed while the window is missing or disabled.
  if (!hwnd || !IsWindowEnabled(hwnd)) return true;
  WPARAM vk = VirtualKey(keyval);
  if (vk == VK_ESCAPE) {
    SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);  // may close or destroy the window
    // A window that stays open lets the focused widget (a page) have Esc.
    return !IsWindow(hwnd) || !IsWindowVisible(hwnd);
  }
  GtkWidget* focus = gtk_window_ ? gtk_window_get_focus(GTK_WINDOW(gtk_window_)) : nullptr;
  Control* focused = FocusedControl();
  // Text entries keep Enter, Space and Tab for themselves. Other focused controls get them as a
  // key-down event.
  if (focused && focus && !GTK_IS_ENTRY(focus) && (vk == VK_RETURN || vk == VK_SPACE || vk == VK_TAB)) {
    EventArgs event = MakeEvent(kEventKeyDown, focused);
    event.chKey = static_cast<wchar_t>(vk);
    event.wParam = vk;
    // The copy of the shared flag outlives the window, so the result can still be read if the
    // handler destroyed it.
    std::shared_ptr<bool> alive = alive_;
    focused->DispatchEvent(event);
    // Tab goes on to move the focus.
    return *alive && vk != VK_TAB;
  }
  // Other mapped keys reach OnWindowMessage as WM_KEYDOWN, but return false so GTK still handles
  // them as well.
  if (vk) SendMessageW(hwnd, WM_KEYDOWN, vk, 0);
  return false;
}

Control* Window::FocusedControl() const {
  if (!gtk_window_) return nullptr;
  Control* control = ControlOfWidget(gtk_window_get_focus(GTK_WINDOW(gtk_window_)));
  // A focused widget of another window's control is not this window's focus.
  return control && control->GetWindow() == this ? control : nullptr;
}

void Window::SetFocusedControl(Control* control) {
  if (control) {
    control->TakeFocus();
  } else if (gtk_window_) {
    // With no control given, GTK focus is cleared from the whole window.
    gtk_window_set_focus(GTK_WINDOW(gtk_window_), nullptr);
  }
}

void Window::SendFocusEvent(Control* control, EventType type) {
  EventArgs event = MakeEvent(type, control);
  // The control repaints to show its new focus state before handlers run.
  control->Invalidate();
  control->DispatchEvent(event);
}

void Window::OnViewFocusIn(Control* control) { SendFocusEvent(control, kEventSetFocus); }

void Window::OnViewFocusOut(Control* control) { SendFocusEvent(control, kEventKillFocus); }

}  // namespace ui
