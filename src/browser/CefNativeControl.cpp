/*
 * Keeps a browser's child window in step with a layout control. OnAttached makes the handler once,
 * registers the control as its delegate, and asks for the browser at the control's current
 * rectangle. Until the browser exists, GetBrowserWindow is null, so placement, visibility and
 * focus calls reach only the base control. AttachToWindow tells the handler and any existing view
 * about a new parent. The destructor closes the browser and unhooks the handler from the control.
 */
#include "browser/CefNativeControl.h"

#include "kit/ui/window.h"
#include "win32/window/window.h"

namespace ui {

namespace {
// Without these styles the parent's painting would cover the browser's child window.
constexpr DWORD kClipStyles = WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// Keeps the window's other style bits and adds the two flags; a null handle is skipped.
void AddClipStyles(HWND hwnd) {
  if (!hwnd) return;
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(static_cast<DWORD>(style) | kClipStyles));
}
}  // namespace

// Closing is forced, and the handler loses both links even when no host exists yet, so later
// callbacks cannot reach a destroyed control.
CefNativeControl::~CefNativeControl() {
  if (browser_handler_) {
    if (CefRefPtr<CefBrowserHost> host = browser_handler_->GetBrowserHost())
      host->CloseBrowser(true);
    // Also while the browser is still being created: no later step of the
    // handler may reach this control.
    browser_handler_->SetHostWindow(nullptr);
    browser_handler_->SetHandlerDelegate(nullptr);
  }
}

// Null both before the handler exists and before the library has created the host.
HWND CefNativeControl::GetBrowserWindow() {
  if (!browser_handler_) return nullptr;
  CefRefPtr<CefBrowserHost> host = browser_handler_->GetBrowserHost();
  return host ? host->GetWindowHandle() : nullptr;
}

// The handler learns the new host before the view is moved under it; with no view yet, only the
// handler and the styles change.
void CefNativeControl::AttachToWindow(Window* window, Box* parent, bool init) {
  HWND hwnd = window ? window->GetHWND() : nullptr;
  if (browser_handler_) browser_handler_->SetHostWindow(hwnd);
  if (HWND view = GetBrowserWindow()) SetParent(view, hwnd);
  AddClipStyles(hwnd);
  CefControlBase::AttachToWindow(window, parent, init);
}

void CefNativeControl::OnAttached() {
  if (!browser_handler_) {
    HWND hwnd = window_ ? window_->GetHWND() : nullptr;
    AddClipStyles(hwnd);
    // The handler is created only once for each control; later attachments skip this whole block.
    browser_handler_ = new nim_cef::BrowserHandler();
    browser_handler_->SetHostWindow(hwnd);
    browser_handler_->SetHandlerDelegate(this);
    ReCreateBrowser();
  }
  if (!js_bridge_) js_bridge_ = std::make_shared<nim_cef::CefJSBridge>();
  CefControlBase::OnAttached();
}

void CefNativeControl::ReCreateBrowser() {
  // A second request while a browser exists does nothing, so one control never gets two views.
  if (!browser_handler_ || browser_handler_->GetBrowser()) return;
  UiRect rc = CurrentRect();
  CefWindowInfo info;
  info.parent_window = window_ ? window_->GetHWND() : nullptr;
  info.style = 0x56010000;
  info.x = rc.left;
  info.y = rc.top;
  // Width and height come from the edges: left 10, right 110 gives 100.
  info.width = rc.right - rc.left;
  info.height = rc.bottom - rc.top;
  CefBrowserSettings settings;
  CefBrowserHost::CreateBrowser(info, browser_handler_.get(), CefString(), settings, nullptr);
}

void CefNativeControl::PlaceAt(UiRect rc, bool need_invalidate) {
  // The base placement runs first; the view then takes the same rectangle, keeping its z-order.
  CefControlBase::PlaceAt(rc, need_invalidate);
  if (HWND view = GetBrowserWindow())
    SetWindowPos(view, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER);
}

void CefNativeControl::SetShown(bool visible) {
  CefControlBase::SetShown(visible);
  ShowBrowserWindow(visible);
}

void CefNativeControl::SetShownByParent(bool visible) {
  CefControlBase::SetShownByParent(visible);
  ShowBrowserWindow(visible);
}

// Hidden, the view keeps its place and shrinks to nothing; the next
// placement gives it its size again.
void CefNativeControl::ShowBrowserWindow(bool visible) {
  HWND view = GetBrowserWindow();
  if (!view) return;
  if (visible)
    ShowWindow(view, SW_SHOW);
  else
    SetWindowPos(view, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CefNativeControl::DispatchEvent(EventArgs& event) {
  // Focus is passed to the browser only once it exists; every event still reaches the base
  // control.
  if (browser_handler_ && browser_handler_->GetBrowser()) {
    CefRefPtr<CefBrowserHost> host = browser_handler_->GetBrowserHost();
    if (host && event.Type == kEventSetFocus) host->SetFocus(true);
    if (host && event.Type == kEventKillFocus) host->SetFocus(false);
  }
  CefControlBase::DispatchEvent(event);
}

}  // namespace ui
