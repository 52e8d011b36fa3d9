#include "kit/ui/window.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "kit/ui/view_widget.h"
#include "win32/window/window_host.h"

namespace ui {

namespace {

// Client coordinates of an event: root coordinates less the window's origin
// (events may come from child windows such as a tab box's stack).
POINT ClientPoint(GtkWidget* window, double x_root, double y_root) {
  int ox = 0, oy = 0;
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window) gdk_window_get_origin(gdk_window, &ox, &oy);
  return POINT{static_cast<LONG>(x_root) - ox, static_cast<LONG>(y_root) - oy};
}

bool InCaption(Window* window, POINT pt) {
  UiRect caption = window->CaptionRect();
  if (caption.bottom <= caption.top) return false;
  UiSize client = window->ClientSize();
  return pt.x >= caption.left && pt.x < client.cx - caption.right && pt.y >= caption.top &&
         pt.y < caption.bottom;
}

gboolean OnButtonPressEvent(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  POINT pt = ClientPoint(widget, event->x_root, event->y_root);
  if (window->OnButtonPress(pt.x, pt.y, static_cast<int>(event->button), false)) return TRUE;
  if (event->button == 1 && InCaption(window, pt) && !IsZoomed(window->GetHWND())) {
    Control* target = window->ControlAt(pt);
    if (!target || (!target->IsFocusable() && !target->HandlesClicks())) {
      gtk_window_begin_move_drag(GTK_WINDOW(widget), static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  return FALSE;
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
  if (event->window == gtk_widget_get_window(widget) && event->detail != GDK_NOTIFY_INFERIOR) {
    static_cast<Window*>(data)->OnLeave();
  }
  return FALSE;
}

gboolean OnKeyPressEvent(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<Window*>(data)->OnKeyPress(event->keyval, event->state);
}

WPARAM VirtualKey(unsigned int keyval) {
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
      break;
  }
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return 0x70 + (keyval - GDK_KEY_F1);
  return 0;
}

Control* FindAt(Control* control, POINT pt) {
  if (!control || !control->IsShown() || !control->CurrentRect().IsPointIn(pt)) return nullptr;
  if (Box* box = dynamic_cast<Box*>(control)) {
    for (size_t i = box->Count(); i-- > 0;) {
      if (Control* found = FindAt(box->ItemAt(i), pt)) return found;
    }
  }
  return control->IsMouseTarget() ? control : nullptr;
}

}  // namespace

Window::Window() : alive_(std::make_shared<bool>(true)) {}

Window::~Window() {
  *alive_ = false;
  HWND hwnd = hwnd_;
  hwnd_ = nullptr;
  if (hwnd && ::IsWindow(hwnd)) DestroyWindow(hwnd);
  ReleaseRoot();
  if (back_buffer_) cairo_surface_destroy(back_buffer_);
}

HWND Window::CreateNativeWindow(HWND parent, const wchar_t* name, DWORD style, DWORD ex_style, bool,
                                const UiRect& rc) {
  if (hwnd_) return nullptr;
  TopLevelWindowParams params;
  params.class_name = NativeClassName();
  params.title = name ? name : L"";
  params.style = style;
  params.ex_style = ex_style;
  params.owner = parent;
  params.rect = rc;
  std::shared_ptr<bool> alive = alive_;
  params.proc = [this, alive](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (!*alive) return DefWindowProcW(hwnd, msg, wparam, lparam);
    return WindowProcedure(hwnd, msg, wparam, lparam);
  };
  HWND hwnd = CreateTopLevelWindow(params, nullptr);
  if (!hwnd) return nullptr;
  if (rc.IsRectEmpty()) {
    UiSize size = initial_size_;
    if ((size.cx <= 0 || size.cy <= 0) && root_) {
      UiSize estimate = root_->EstimateSize({4096, 4096});
      if (size.cx <= 0) size.cx = estimate.cx > 0 ? estimate.cx : 300;
      if (size.cy <= 0) size.cy = estimate.cy > 0 ? estimate.cy : 200;
    }
    if (size.cx > 0 && size.cy > 0) {
      SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (style & WS_MAXIMIZE) SetWindowZoomed(hwnd);
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return hwnd;
}

LRESULT Window::WindowProcedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!hwnd_ && msg == WM_CREATE) {
    hwnd_ = hwnd;
    gtk_window_ = GetWindowWidget(hwnd);
    overlay_ = gtk_bin_get_child(GTK_BIN(gtk_window_));
    gtk_widget_add_events(gtk_window_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                           GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                           GDK_KEY_PRESS_MASK);
    g_signal_connect(gtk_window_, "button-press-event", G_CALLBACK(OnButtonPressEvent), this);
    g_signal_connect(gtk_window_, "button-release-event", G_CALLBACK(OnButtonReleaseEvent), this);
    g_signal_connect(gtk_window_, "motion-notify-event", G_CALLBACK(OnMotionEvent), this);
    g_signal_connect(gtk_window_, "leave-notify-event", G_CALLBACK(OnLeaveEvent), this);
    g_signal_connect(gtk_window_, "key-press-event", G_CALLBACK(OnKeyPressEvent), this);
    OnNativeWindowCreated();
  }
  if (msg == WM_DESTROY) {
    LRESULT result = HandleMessage(msg, wparam, lparam);
    if (gtk_window_) g_signal_handlers_disconnect_by_data(gtk_window_, this);
    ReleaseRoot();
    return result;
  }
  if (msg == WM_NCDESTROY) {
    hwnd_ = nullptr;
    gtk_window_ = nullptr;
    overlay_ = nullptr;
    OnFinalMessage(hwnd);  // may delete this
    return 0;
  }
  return HandleMessage(msg, wparam, lparam);
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd_, msg, wparam, lparam);
}

void Window::OnFinalMessage(HWND) {}

void Window::CloseWithCode(UINT code) {
  HWND hwnd = hwnd_;
  if (!hwnd) return;
  if (is_modal_) {
    is_modal_ = false;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    if (owner) {
      EnableWindow(owner, TRUE);
      SetFocus(owner);
    }
  }
  // The window fades out at once; WM_CLOSE follows a little later.
  ShowWindow(hwnd, SW_HIDE);
  struct Pending {
    HWND hwnd;
    UINT code;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 300,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        if (::IsWindow(pending->hwnd)) PostMessageW(pending->hwnd, WM_CLOSE, pending->code, 0);
        return G_SOURCE_REMOVE;
      },
      new Pending{hwnd, code}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void Window::ShowOrHide(bool show, bool activate) {
  if (!hwnd_) return;
  ShowWindow(hwnd_, show ? (activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void Window::MoveToCenter() {
  if (!hwnd_) return;
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  int width = rc.right - rc.left;
  int height = rc.bottom - rc.top;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  RECT owner_rect{};
  bool use_owner = owner && GetWindowRect(owner, &owner_rect) && IsWindowVisible(owner) && !IsIconic(owner);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  RECT work{};
  if (GetMonitorInfoW(MonitorFromRect(use_owner ? &owner_rect : &rc, MONITOR_DEFAULTTOPRIMARY), &info)) {
    work = info.rcWork;
  }
  RECT area{};
  area = use_owner ? owner_rect : work;
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  if (work.right > work.left) {
    // Keep the window on its monitor.
    x = std::max<int>(work.left, std::min<int>(x, work.right - width));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
  }
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::MoveToRect(const UiRect& rc, bool, HWND insert_after, UINT flags) {
  if (!hwnd_) return;
  SetWindowPos(hwnd_, insert_after ? insert_after : HWND_TOP, rc.left, rc.top, rc.GetWidth(), rc.GetHeight(),
               flags);
}

void Window::ShowAsModal() {
  if (!hwnd_) return;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (owner) EnableWindow(owner, FALSE);
  is_modal_ = true;
  ShowOrHide(true, true);
}

Control* Window::ControlByName(const std::wstring& name) const {
  return root_ && !name.empty() ? root_->FindSubControl(name) : nullptr;
}

void Window::AttachRoot(Box* root) {
  if (!root || root_) return;
  root_ = root;
  root->AttachToWindow(this, nullptr, true);
  if (overlay_ && root->View()) {
    SetWidgetRect(root->View(), root->CurrentRect());
    // The root fills the client area; the layer of child views stays above.
    gtk_container_add(GTK_CONTAINER(overlay_), root->View());
  }
  root->OnAttached();
  ArrangeNow();
}

void Window::ReleaseRoot() {
  Box* root = root_;
  root_ = nullptr;
  hot_ = nullptr;
  pushed_ = nullptr;
  delete root;
}

Control* Window::FocusedControl() const {
  if (!gtk_window_) return nullptr;
  Control* control = ControlOfWidget(gtk_window_get_focus(GTK_WINDOW(gtk_window_)));
  return control && control->GetWindow() == this ? control : nullptr;
}

void Window::SetFocusedControl(Control* control) {
  if (control) {
    control->TakeFocus();
  } else if (gtk_window_) {
    gtk_window_set_focus(GTK_WINDOW(gtk_window_), nullptr);
  }
}

UiSize Window::ClientSize() const {
  RECT rc{};
  if (hwnd_) GetClientRect(hwnd_, &rc);
  return UiSize{rc.right - rc.left, rc.bottom - rc.top};
}

void Window::ArrangeSoon() {
  if (arrange_pending_ || !hwnd_) return;
  arrange_pending_ = true;
  using Pending = std::pair<Window*, std::weak_ptr<bool>>;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        auto alive = pending->second.lock();
        if (alive && *alive) {
          pending->first->arrange_pending_ = false;
          pending->first->ArrangeNow();
        }
        return G_SOURCE_REMOVE;
      },
      new Pending(this, alive_), [](gpointer data) { delete static_cast<Pending*>(data); });
}

void Window::ArrangeNow() {
  if (!root_) return;
  UiSize size;
  if (overlay_ && gtk_widget_get_allocated_width(overlay_) > 1) {
    size.cx = gtk_widget_get_allocated_width(overlay_);
    size.cy = gtk_widget_get_allocated_height(overlay_);
  } else {
    size = ClientSize();
  }
  arranging_ = true;
  root_->PlaceAt(UiRect(0, 0, size.cx, size.cy), false);
  arranging_ = false;
  if (root_->View()) {
    QueueAllocateTree(root_->View());
    gtk_widget_queue_draw(root_->View());
  }
}

void Window::OnClientResized(int width, int height) {
  if (!root_) return;
  arranging_ = true;
  root_->PlaceAt(UiRect(0, 0, width, height), false);
  arranging_ = false;
}

void Window::Invalidate() {
  if (gtk_window_) gtk_widget_queue_draw(gtk_window_);
}

void Window::OnControlGone(Control* control) {
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) pushed_ = nullptr;
}

cairo_surface_t* Window::BackBuffer(int width, int height) {
  if (back_buffer_ && cairo_image_surface_get_width(back_buffer_) == width &&
      cairo_image_surface_get_height(back_buffer_) == height) {
    return back_buffer_;
  }
  if (back_buffer_) cairo_surface_destroy(back_buffer_);
  back_buffer_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  return back_buffer_;
}

void Window::PaintControl(Control* control, cairo_t* cr, int, int) {
  UiRect rc = control->CurrentRect();
  if (rc.IsRectEmpty()) return;
  UiSize client = ClientSize();
  if (overlay_ && gtk_widget_get_allocated_width(overlay_) > 1) {
    client.cx = gtk_widget_get_allocated_width(overlay_);
    client.cy = gtk_widget_get_allocated_height(overlay_);
  }
  if (client.cx <= 0 || client.cy <= 0) return;
  // The cairo context of a view starts at the control's top-left corner.
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  UiRect paint(rc.left + static_cast<int>(x1), rc.top + static_cast<int>(y1),
               rc.left + static_cast<int>(x2 + 0.999), rc.top + static_cast<int>(y2 + 0.999));
  if (!paint.Intersect(rc)) return;
  if (!paint.Intersect(UiRect(0, 0, client.cx, client.cy))) return;
  cairo_surface_t* surface = BackBuffer(client.cx, client.cy);
  cairo_t* back = cairo_create(surface);
  cairo_rectangle(back, paint.left, paint.top, paint.GetWidth(), paint.GetHeight());
  cairo_clip(back);
  cairo_set_operator(back, CAIRO_OPERATOR_CLEAR);
  cairo_paint(back);
  cairo_set_operator(back, CAIRO_OPERATOR_OVER);
  cairo_surface_flush(surface);
  RenderContext context(surface, back);
  control->DoPaint(&context, paint);
  cairo_surface_flush(surface);
  cairo_surface_mark_dirty(surface);
  cairo_destroy(back);
  cairo_save(cr);
  cairo_set_source_surface(cr, surface, -rc.left, -rc.top);
  cairo_rectangle(cr, paint.left - rc.left, paint.top - rc.top, paint.GetWidth(), paint.GetHeight());
  cairo_fill(cr);
  cairo_restore(cr);
}

Control* Window::ControlAt(POINT pt) const { return FindAt(root_, pt); }

bool Window::OnButtonPress(int x, int y, int button, bool) {
  if (!hwnd_ || !IsWindowEnabled(hwnd_)) return true;
  if (button != 1) return false;
  POINT pt{x, y};
  Control* target = ControlAt(pt);
  if (!target || !target->HandlesClicks() || !target->IsEnabled()) return false;
  pushed_ = target;
  target->SetPushed(true);
  if (target->IsFocusable()) target->TakeFocus();
  if (pushed_ != target) return true;
  EventArgs event;
  event.Type = kEventMouseButtonDown;
  event.pSender = target;
  event.ptMouse = pt;
  target->DispatchEvent(event);
  return true;
}

bool Window::OnButtonRelease(int x, int y, int button) {
  if (button != 1 || !pushed_) return false;
  Control* target = pushed_;
  pushed_ = nullptr;
  target->SetPushed(false);
  if (!hwnd_ || !IsWindowEnabled(hwnd_)) return true;
  EventArgs event;
  event.Type = kEventMouseButtonUp;
  event.pSender = target;
  event.ptMouse = POINT{x, y};
  target->DispatchEvent(event);  // may close or destroy the window
  return true;
}

bool Window::OnMotion(int x, int y) {
  Control* target = ControlAt(POINT{x, y});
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
  if (!hwnd || !IsWindowEnabled(hwnd)) return true;
  WPARAM vk = VirtualKey(keyval);
  if (vk == VK_ESCAPE) {
    SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);  // may close or destroy the window
    // A window that stays open lets the focused widget (a page) have Esc.
    return !IsWindow(hwnd) || !IsWindowVisible(hwnd);
  }
  GtkWidget* focus = gtk_window_ ? gtk_window_get_focus(GTK_WINDOW(gtk_window_)) : nullptr;
  Control* focused = FocusedControl();
  if (focused && focus && !GTK_IS_ENTRY(focus) && (vk == VK_RETURN || vk == VK_SPACE || vk == VK_TAB)) {
    EventArgs event;
    event.Type = kEventKeyDown;
    event.pSender = focused;
    event.chKey = static_cast<wchar_t>(vk);
    event.wParam = vk;
    std::shared_ptr<bool> alive = alive_;
    focused->DispatchEvent(event);
    // Tab goes on to move the focus.
    return *alive && vk != VK_TAB;
  }
  if (vk) SendMessageW(hwnd, WM_KEYDOWN, vk, 0);
  return false;
}

void Window::OnViewFocusIn(Control* control) {
  EventArgs event;
  event.Type = kEventSetFocus;
  event.pSender = control;
  control->Invalidate();
  control->DispatchEvent(event);
}

void Window::OnViewFocusOut(Control* control) {
  EventArgs event;
  event.Type = kEventKillFocus;
  event.pSender = control;
  control->Invalidate();
  control->DispatchEvent(event);
}

}  // namespace ui
