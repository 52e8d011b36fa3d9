// A toolkit window's life: its native window, its messages, and where it
// stands on the screen.
#include "kit/ui/window.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "kit/ui/test_inspector.h"
#include "win32/window/window_host.h"

namespace ui {

namespace {

// The handle and code are copied so that the timer needs nothing from the Window object, which may
// already be deleted when it fires.
struct PendingClose {
  HWND hwnd;
  UINT code;
};

gboolean PostPendingClose(gpointer data) {
  auto* pending = static_cast<PendingClose*>(data);
  // By the time the timer fires the window may be destroyed; then nothing is posted.
  // G_SOURCE_REMOVE runs it once, and the destroy notify frees the struct.
  if (::IsWindow(pending->hwnd)) PostMessageW(pending->hwnd, WM_CLOSE, pending->code, 0);
  return G_SOURCE_REMOVE;
}

// The rectangle a window is centred over: its owner while that is on the
// screen, else the work area of its monitor.
RECT CentringArea(HWND hwnd, const RECT& window, RECT* work) {
  HWND owner = GetWindow(hwnd, GW_OWNER);
  RECT owner_rect{};
  bool use_owner = owner && GetWindowRect(owner, &owner_rect) && IsWindowVisible(owner) && !IsIconic(owner);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  *work = RECT{};
  // The monitor is the owner's when the owner is used, else the window's, and the primary one when
  // neither lies on a monitor. When GetMonitorInfoW fails, `work` stays empty.
  if (GetMonitorInfoW(MonitorFromRect(use_owner ? &owner_rect : &window, MONITOR_DEFAULTTOPRIMARY), &info)) {
    *work = info.rcWork;
  }
  return use_owner ? owner_rect : *work;
}

// The client size WM_SIZE carries.
UiSize SizeOf(LPARAM lparam) {
  // Low 16 bits are the width, high 16 the height: 0x00C80190 gives 400x200.
  return UiSize{static_cast<int>(lparam & 0xFFFF), static_cast<int>((lparam >> 16) & 0xFFFF)};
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
  // One native window per object; a second call returns null.
  if (hwnd_) return nullptr;
  TopLevelWindowParams params;
  params.class_name = NativeClassName();
  params.title = name ? name : L"";
  params.style = style;
  params.ex_style = ex_style;
  params.owner = parent;
  params.rect = rc;
  // The lambda holds its own copy of the flag, so it can still check it after the Window is
  // deleted.
  std::shared_ptr<bool> alive = alive_;
  params.proc = [this, alive](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (!*alive) return DefWindowProcW(hwnd, msg, wparam, lparam);
    return WindowProcedure(hwnd, msg, wparam, lparam);
  };
  // An empty rectangle means the size comes from the skin, applied once by ApplySkinSize.
  size_from_skin_ = rc.IsRectEmpty();
  HWND hwnd = CreateTopLevelWindow(params, nullptr);
  if (!hwnd) return nullptr;
  StartTestInspector();
  // Does nothing when the skin window already applied its size while it was being built, because
  // the flag is then cleared.
  ApplySkinSize();
  if (style & WS_MAXIMIZE) SetWindowZoomed(hwnd);
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return hwnd;
}

UiSize Window::SkinSize() const {
  UiSize size = initial_size_;
  // Both initial sides positive, or no root, return the initial size as it is. Otherwise the
  // missing sides come from the root's estimate within 4096x4096, else 300 or 200: initial (500,0)
  // with an estimate height of 0 gives (500,200).
  if ((size.cx > 0 && size.cy > 0) || !root_) return size;
  UiSize estimate = root_->EstimateSize({4096, 4096});
  if (size.cx <= 0) size.cx = estimate.cx > 0 ? estimate.cx : 300;
  if (size.cy <= 0) size.cy = estimate.cy > 0 ? estimate.cy : 200;
  return size;
}

void Window::ApplySkinSize() {
  if (!size_from_skin_ || !hwnd_) return;
  // Cleared before the size is computed, so the skin size is applied at most once, even when it
  // turns out empty and SetWindowPos is skipped.
  size_from_skin_ = false;
  UiSize size = SkinSize();
  if (size.cx > 0 && size.cy > 0) SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::OnCreated(HWND hwnd) {
  hwnd_ = hwnd;
  gtk_window_ = GetWindowWidget(hwnd);
  overlay_ = gtk_bin_get_child(GTK_BIN(gtk_window_));
  ConnectInput();
  OnNativeWindowCreated();
}

LRESULT Window::WindowProcedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      // OnCreated runs once, on the first WM_CREATE.
      if (!hwnd_) OnCreated(hwnd);
      break;
    case WM_SIZE:
      // The controls follow the new client size before anyone hears of it.
      if (wparam != SIZE_MINIMIZED) LayoutTo(SizeOf(lparam));
      break;
    case WM_DESTROY: {
      // The subclass sees WM_DESTROY while the controls still exist. Then GTK signals stop
      // reaching this object, and only then is the root released.
      LRESULT result = HandleMessage(msg, wparam, lparam);
      if (gtk_window_) g_signal_handlers_disconnect_by_data(gtk_window_, this);
      ReleaseRoot();
      return result;
    }
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      gtk_window_ = nullptr;
      overlay_ = nullptr;
      // Members are cleared first and nothing is touched afterwards, since OnFinalMessage may
      // delete this.
      OnFinalMessage(hwnd);  // may delete this
      return 0;
    default:
      break;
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
      // The owner is enabled before SetFocus, because a disabled window cannot take the focus.
      EnableWindow(owner, TRUE);
      SetFocus(owner);
    }
  }
  // The window fades out at once; WM_CLOSE follows a little later.
  ShowWindow(hwnd, SW_HIDE);
  // The destroy notify frees the PendingClose once the one-shot timer has run.
  g_timeout_add_full(G_PRIORITY_DEFAULT, 300, PostPendingClose, new PendingClose{hwnd, code},
                     [](gpointer data) { delete static_cast<PendingClose*>(data); });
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
  RECT work;
  RECT area = CentringArea(hwnd_, rc, &work);
  // Example: an area from 0 to 1920 and a width of 800 give x 560.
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
  // need_dpi_scale is not used; a null insert_after puts the window above its siblings.
  SetWindowPos(hwnd_, insert_after ? insert_after : HWND_TOP, rc.left, rc.top, rc.GetWidth(), rc.GetHeight(),
               flags);
}

void Window::ShowAsModal() {
  if (!hwnd_) return;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  // CloseWithCode enables the owner again only while is_modal_ is still set.
  if (owner) EnableWindow(owner, FALSE);
  is_modal_ = true;
  ShowOrHide(true, true);
}

}  // namespace ui
