// A page's request for a new window: the client's life-span handler may
// cancel it; otherwise the pop-up becomes a browser of its own window.
#include "src/browser_role/browser_impl.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/browser_view.h"
#include "src/browser_role/request.h"
#include "src/browser_role/view_signals.h"

namespace cef_internal {

namespace {

// Link clicks are reported to the handler as a new foreground tab; every other navigation type,
// such as a script's window.open, is reported as a pop-up.
cef_window_open_disposition_t DispositionOf(WebKitNavigationAction* action) {
  bool link = webkit_navigation_action_get_navigation_type(action) ==
              WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  return link ? WOD_NEW_FOREGROUND_TAB : WOD_NEW_POPUP;
}

// What the handler may change before the pop-up is made.
struct PopupRequest {
  // OnBeforePopup receives these members by reference and may rewrite any of them before the
  // pop-up is made; no_javascript_access is written through a pointer.
  CefPopupFeatures features;
  CefWindowInfo info;
  CefRefPtr<CefClient> client;
  CefBrowserSettings settings;
  bool no_javascript_access = false;
};

// Returns true only when the client has a life-span handler and its OnBeforePopup returns true, so
// a client without a handler never cancels. A null frame name from WebKit is passed on as an empty
// string.
bool PopupCancelled(BrowserImpl* browser, WebKitNavigationAction* action, PopupRequest& popup) {
  auto handler = browser->client()->GetLifeSpanHandler();
  if (!handler) return false;
  const char* frame_name = webkit_navigation_action_get_frame_name(action);
  std::string target = UriOf(webkit_navigation_action_get_request(action));
  return handler->OnBeforePopup(browser, browser->GetMainFrame(), CefString(target),
                                CefString(std::string(frame_name ? frame_name : "")),
                                DispositionOf(action),
                                webkit_navigation_action_is_user_gesture(action), popup.features,
                                popup.info, popup.client, popup.settings,
                                &popup.no_javascript_access);
}

}  // namespace

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  BrowserImpl* browser = FromView(view);
  if (!browser) return nullptr;
  // The pop-up starts with the opener's client. If the handler cancels or clears popup.client, the
  // null return tells WebKit that no window is made.
  PopupRequest popup;
  popup.client = browser->client();
  if (PopupCancelled(browser, action, popup) || !popup.client) return nullptr;
  CefRefPtr<BrowserImpl> created = MakeBrowser(popup.info, popup.client, view, true);
  // The creation notice goes out before WebKit receives the new view's widget.
  created->NotifyCreated();
  return GTK_WIDGET(created->view());
}

}  // namespace cef_internal
