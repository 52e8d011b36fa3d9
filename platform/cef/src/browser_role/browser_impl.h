// One browser: a WebKitWebView, the window that holds it, and the client
// that hears its events.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "include/cef_client.h"

namespace cef_internal {

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  // `toplevel`: the pop-up's own window; `hwnd`: the child window that holds
  // the view inside its parent. One of them is set.
  BrowserImpl(WebKitWebView* view, CefRefPtr<CefClient> client, bool popup, GtkWidget* toplevel,
              HWND hwnd);
  ~BrowserImpl() override;

  WebKitWebView* view() const { return view_; }
  CefRefPtr<CefClient> client() const { return client_; }
  bool closed() const { return closed_; }
  // The transition of the navigation that the next load start reports.
  void set_transition(cef_transition_type_t t) { transition_ = t; }
  cef_transition_type_t transition() const { return transition_; }
  // Set once a load failed, so that its finish reports no load end.
  bool& load_failed() { return load_failed_; }

  // Tells the client's life-span handler, from the main loop, that the
  // browser exists.
  void NotifyCreated();
  // Tells the client, then takes the view down. Runs once, whether the
  // close was asked for or the view's window went away first.
  void FinishClose();

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return popup_; }
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;
  bool IsLoading() override;
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override { identifiers = {1}; }
  bool SendProcessMessage(cef_process_id_t target_process,
                          CefRefPtr<CefProcessMessage> message) override;

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  void SetFocus(bool focus) override;
  void WasHidden(bool hidden) override { (void)hidden; }  // windowless rendering only
  CefWindowHandle GetWindowHandle() override { return closed_ ? nullptr : hwnd_; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings, const CefPoint& at) override;
  void CloseDevTools() override;
  bool HasDevTools() override { return devtools_; }

 private:
  void TellCreated();
  void DestroyView();

  int id_;
  WebKitWebView* view_;
  CefRefPtr<CefClient> client_;
  bool popup_;
  GtkWidget* toplevel_;
  HWND hwnd_;
  bool closed_ = false;
  bool close_posted_ = false;
  bool devtools_ = false;
  bool load_failed_ = false;
  cef_transition_type_t transition_ = TT_EXPLICIT;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

// The browser's end of the process-message transport: a renderer's message
// reaches the client ("user-message-received").
gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer);

}  // namespace cef_internal
