/*
 * Implements one browser over a WebKitWebView. Navigation and host calls pass straight to WebKit
 * and do nothing once closed_ is set. The created and close notices are deferred to the GLib main
 * loop through RunSoon, which holds a reference so the object outlives the queued step.
 * CloseBrowser posts FinishClose once; FinishClose tells the life-span handler, disconnects
 * signals, destroys the window or widget and removes the view's entry from Browsers().
 * OnUserMessage passes renderer messages to the client.
 */
#include "src/browser_role/browser_impl.h"

#include "src/browser_role/browser_state.h"
#include "src/browser_role/browser_view.h"
#include "src/browser_role/frame_impl.h"
#include "src/internal.h"
#include "win32/window/window.h"

namespace cef_internal {

namespace {

// One counter serves every browser, so the first browser gets 1 and the second gets 2.
int NextBrowserId() {
  static int next = 0;
  return ++next;
}

// Runs a step of `browser` from the main loop, keeping it alive until then.
void RunSoon(CefRefPtr<BrowserImpl> browser, void (BrowserImpl::*step)()) {
  // The Task holds a CefRefPtr, so the browser stays alive until GLib's destroy callback deletes
  // the task after the step has run.
  struct Task {
    CefRefPtr<BrowserImpl> browser;
    void (BrowserImpl::*step)();
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* task = static_cast<Task*>(data);
        (task->browser.get()->*task->step)();
        // Returning G_SOURCE_REMOVE runs the step only once. GLib then calls the destroy function,
        // which frees the Task and drops its reference.
        return G_SOURCE_REMOVE;
      },
      new Task{browser, step}, [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace

// The constructor takes its own reference on the view, and the destructor releases it.
BrowserImpl::BrowserImpl(WebKitWebView* view, CefRefPtr<CefClient> client, bool popup,
                         GtkWidget* toplevel, HWND hwnd)
    : id_(NextBrowserId()),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      client_(client),
      popup_(popup),
      toplevel_(toplevel),
      hwnd_(hwnd) {}

BrowserImpl::~BrowserImpl() { g_object_unref(view_); }

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  return that && static_cast<CefBrowser*>(this) == that.get();
}

bool BrowserImpl::CanGoBack() { return !closed_ && webkit_web_view_can_go_back(view_); }

void BrowserImpl::GoBack() {
  if (!closed_) webkit_web_view_go_back(view_);
}

bool BrowserImpl::CanGoForward() { return !closed_ && webkit_web_view_can_go_forward(view_); }

void BrowserImpl::GoForward() {
  if (!closed_) webkit_web_view_go_forward(view_);
}

bool BrowserImpl::IsLoading() { return !closed_ && webkit_web_view_is_loading(view_); }

void BrowserImpl::Reload() {
  if (!closed_) webkit_web_view_reload(view_);
}

void BrowserImpl::ReloadIgnoreCache() {
  if (!closed_) webkit_web_view_reload_bypass_cache(view_);
}

void BrowserImpl::StopLoad() {
  if (!closed_) webkit_web_view_stop_loading(view_);
}

// Each call builds a new FrameImpl; no frame object is cached.
CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return new FrameImpl(this); }

// The browser process knows only the main frame, whose id is 1.
CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64_t identifier) {
  return identifier == 1 ? GetMainFrame() : nullptr;
}

bool BrowserImpl::SendProcessMessage(cef_process_id_t target_process,
                                     CefRefPtr<CefProcessMessage> message) {
  // Only PID_RENDERER is accepted. After close, or with a null message, the call returns false and
  // sends nothing.
  if (closed_ || target_process != PID_RENDERER || !message) return false;
  webkit_web_view_send_message_to_page(view_, MessageToUser(message), nullptr, nullptr, nullptr);
  return true;
}

void BrowserImpl::SetFocus(bool focus) {
  if (!closed_ && focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void BrowserImpl::ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                               const CefBrowserSettings& settings, const CefPoint& at) {
  (void)window_info, (void)client, (void)settings, (void)at;
  if (closed_) return;
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
  devtools_ = true;
}

void BrowserImpl::CloseDevTools() {
  if (closed_ || !devtools_) return;
  webkit_web_inspector_close(webkit_web_view_get_inspector(view_));
  devtools_ = false;
}

void BrowserImpl::NotifyCreated() { RunSoon(this, &BrowserImpl::TellCreated); }

void BrowserImpl::CloseBrowser(bool force_close) {
  (void)force_close;
  // close_posted_ keeps repeated calls from queuing FinishClose more than once. force_close is
  // ignored.
  if (closed_ || close_posted_) return;
  close_posted_ = true;
  RunSoon(this, &BrowserImpl::FinishClose);
}

void BrowserImpl::FinishClose() {
  if (closed_) return;
  // keep holds a reference for the rest of the method, so dropping the Browsers() entry cannot
  // free this object while it still runs.
  CefRefPtr<BrowserImpl> keep = this;
  if (auto handler = client_->GetLifeSpanHandler()) handler->OnBeforeClose(this);
  // closed_ is set only after OnBeforeClose returns, so the handler can still reach the live view.
  closed_ = true;
  DisconnectViewSignals(view_);
  DestroyView();
  Browsers().erase(view_);
}

void BrowserImpl::TellCreated() {
  if (closed_) return;
  if (auto handler = client_->GetLifeSpanHandler()) handler->OnAfterCreated(this);
}

void BrowserImpl::DestroyView() {
  // A child HWND that still exists is destroyed through Win32. Otherwise the pop-up's toplevel, or
  // the bare view, is destroyed unless GTK is already tearing it down.
  if (hwnd_ && IsWindow(hwnd_)) {
    DestroyWindow(hwnd_);
    return;
  }
  GtkWidget* widget = toplevel_ ? toplevel_ : GTK_WIDGET(view_);
  if (!gtk_widget_in_destruction(widget)) gtk_widget_destroy(widget);
}

gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  CefRefPtr<BrowserImpl> browser = FromView(view);
  if (browser)
    browser->client()->OnProcessMessageReceived(browser.get(), PID_RENDERER,
                                                MessageFromUser(message));
  // Returns TRUE even when no browser matches the view.
  return TRUE;
}

}  // namespace cef_internal
