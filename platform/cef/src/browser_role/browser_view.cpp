/*
 * Creates browser views and their windows, and wires up their signals. CreateBrowser takes the
 * spare page's view, if there is one, as the related view so that the first browser shares its web
 * process. MakeBrowser then builds the view and places it either in a child window of the parent
 * or in a top-level window of its own. It wraps the view in a BrowserImpl, connects the signal
 * table and records the browser in Browsers(). The view's destroy signal leads back to
 * OnViewDestroyed, which finishes closing its browser.
 */
#include "src/browser_role/browser_view.h"

#include "src/browser_role/browser_impl.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/view_signals.h"
#include "src/internal.h"
#include "win32/window/window_host.h"

namespace cef_internal {

namespace {

// Holds a reference of its own while FinishClose runs, so the browser stays alive even if its
// entry in Browsers() is erased during the call. A view without a browser is ignored.
void OnViewDestroyed(GtkWidget* view, gpointer) {
  auto it = Browsers().find(WEBKIT_WEB_VIEW(view));
  if (it == Browsers().end()) return;
  CefRefPtr<BrowserImpl> browser = it->second;
  browser->FinishClose();
}

// One row of the signal table: the signal name, its handler and the user data passed to it, which
// lets OnFullscreen tell entering (1) from leaving (null).
struct ViewSignal {
  const char* name;
  GCallback handler;
  gpointer data;
};

// Connected when the browser is made; the same handlers are disconnected
// when it closes.
const ViewSignal kViewSignals[] = {
    {"load-changed", G_CALLBACK(OnLoadChanged), nullptr},
    {"load-failed", G_CALLBACK(OnLoadFailed), nullptr},
    {"load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedTls), nullptr},
    {"notify::uri", G_CALLBACK(OnUriChanged), nullptr},
    {"notify::title", G_CALLBACK(OnTitleChanged), nullptr},
    {"notify::is-loading", G_CALLBACK(OnLoadingChanged), nullptr},
    {"enter-fullscreen", G_CALLBACK(OnFullscreen), GINT_TO_POINTER(1)},
    {"leave-fullscreen", G_CALLBACK(OnFullscreen), nullptr},
    {"decide-policy", G_CALLBACK(OnDecidePolicy), nullptr},
    {"resource-load-started", G_CALLBACK(OnResourceLoadStarted), nullptr},
    {"web-process-terminated", G_CALLBACK(OnProcessTerminated), nullptr},
    {"user-message-received", G_CALLBACK(OnUserMessage), nullptr},
    {"run-file-chooser", G_CALLBACK(OnFileChooser), nullptr},
    {"script-dialog", G_CALLBACK(OnScriptDialog), nullptr},
    {"context-menu", G_CALLBACK(OnContextMenu), nullptr},
    {"create", G_CALLBACK(OnCreate), nullptr},
    {"destroy", G_CALLBACK(OnViewDestroyed), nullptr},
};

// A pop-up's view is made related to its opener's view so that it shares that view's web process;
// any other view uses the shared context and settings from BrowserRoleState().
GtkWidget* NewView(WebKitWebView* related) {
  if (related) return webkit_web_view_new_with_related_view(related);
  const BrowserState& state = BrowserRoleState();
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context, "settings",
                                 state.settings, nullptr));
}

// The view as a child window of the parent at the given rectangle.
HWND PlaceAsChild(const CefWindowInfo& info, GtkWidget* view) {
  RECT rect;
  // For x=10, y=20, width=300, height=200 the rectangle spans 10 to 310 across and 20 to 220 down.
  rect.left = info.x, rect.top = info.y;
  rect.right = info.x + info.width, rect.bottom = info.y + info.height;
  // WS_CHILD is always added to the caller's style.
  return CreateChildWindow(info.parent_window, view, rect, info.style | WS_CHILD);
}

// The view in a top-level window of its own (pop-ups, no parent).
GtkWidget* PlaceInOwnWindow(const CefWindowInfo& info, GtkWidget* view) {
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::string title = info.window_name.ToString();
  gtk_window_set_title(GTK_WINDOW(toplevel), title.c_str());
  // A width or height of zero or less falls back to 800 or 600 pixels.
  gtk_window_set_default_size(GTK_WINDOW(toplevel), info.width > 0 ? info.width : 800,
                              info.height > 0 ? info.height : 600);
  gtk_container_add(GTK_CONTAINER(toplevel), view);
  gtk_widget_show_all(toplevel);
  return toplevel;
}

// The spare page's view, once: the first browser shares its web process.
WebKitWebView* TakeSpare() {
  // Cleared at once, so only the first caller gets the view and its reference; later calls return
  // null.
  WebKitWebView* spare = BrowserRoleState().spare;
  BrowserRoleState().spare = nullptr;
  return spare;
}

}  // namespace

void StartSpareWebProcess() {
  BrowserState& state = BrowserRoleState();
  // While a spare exists, a second call starts nothing.
  if (state.spare) return;
  // The sunk reference belongs to the state until TakeSpare hands it on.
  state.spare = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context, "settings", state.settings, nullptr)));
  // A blank page, which needs no network: WebKit starts a process for it at once.
  webkit_web_view_load_uri(state.spare, "about:blank");
}

void ConnectViewSignals(WebKitWebView* view) {
  for (const ViewSignal& signal : kViewSignals)
    g_signal_connect(view, signal.name, signal.handler, signal.data);
}

void DisconnectViewSignals(WebKitWebView* view) {
  // Matches by handler function alone, so each handler in the table is removed from the view,
  // including both fullscreen connections that share OnFullscreen.
  for (const ViewSignal& signal : kViewSignals)
    g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(signal.handler), nullptr);
}

CefRefPtr<BrowserImpl> MakeBrowser(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                   WebKitWebView* related, bool popup) {
  GtkWidget* view = NewView(related);
  // Sinks the floating reference so the view survives being added to a container and lives until
  // BrowserImpl holds it.
  g_object_ref_sink(view);
  // Only a browser that is not a pop-up and has a parent window becomes a child window; any other
  // gets a top-level window, and hwnd stays null.
  HWND hwnd = info.parent_window && !popup ? PlaceAsChild(info, view) : nullptr;
  GtkWidget* toplevel = hwnd ? nullptr : PlaceInOwnWindow(info, view);
  CefRefPtr<BrowserImpl> browser =
      new BrowserImpl(WEBKIT_WEB_VIEW(view), client, popup, toplevel, hwnd);
  g_object_unref(view);  // the container and the browser hold it now
  ConnectViewSignals(browser->view());
  // This entry is how FromView and OnViewDestroyed find the browser from inside signal handlers.
  Browsers()[browser->view()] = browser;
  return browser;
}

}  // namespace cef_internal

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> request_context) {
  (void)settings, (void)request_context;
  using cef_internal::Role;
  // No browser is made when this process is not in the browser role or no client is given;
  // settings and request_context are not used.
  if (cef_internal::CurrentRole() != Role::kBrowser || !client) return false;
  // A spare page, when there is one, becomes the related view, so the first browser reuses its web
  // process.
  WebKitWebView* spare = cef_internal::TakeSpare();
  CefRefPtr<cef_internal::BrowserImpl> browser =
      cef_internal::MakeBrowser(window_info, client, spare, false);
  // The browser's page now holds the process; the blank page goes.
  if (spare) g_object_unref(spare);
  // An empty URL leaves the view blank; a load starts before the client hears of the browser
  // through NotifyCreated.
  if (!url.empty()) webkit_web_view_load_uri(browser->view(), url.ToString().c_str());
  browser->NotifyCreated();
  return true;
}
