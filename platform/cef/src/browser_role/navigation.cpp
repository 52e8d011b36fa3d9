// Navigation and resource loads: the client's request handler may cancel a
// navigation, decides on schemes WebKit cannot load, and sees every
// resource request.
#include <set>

#include "src/browser_role/browser_impl.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/request.h"
#include "src/browser_role/view_signals.h"

namespace cef_internal {

namespace {

// A mutable copy of a WebKit request's URL and method; setting them changes only this copy, never
// the load itself.
class RequestImpl : public CefRequest {
 public:
  RequestImpl(const std::string& url, const std::string& method, cef_transition_type_t tt)
      : url_(url), method_(method), transition_(tt) {}
  bool IsReadOnly() override { return false; }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString& url) override { url_ = url; }
  CefString GetMethod() override { return method_; }
  void SetMethod(const CefString& method) override { method_ = method; }
  cef_transition_type_t GetTransitionType() override { return transition_; }

 private:
  CefString url_;
  CefString method_;
  cef_transition_type_t transition_;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

// Resource loads are answered at once; a later answer has nothing to change.
class RequestCallbackImpl : public CefRequestCallback {
 public:
  void Continue(bool allow) override { (void)allow; }
  void Cancel() override {}
  IMPLEMENT_REFCOUNTING(RequestCallbackImpl);
};

// Schemes the view loads itself; any other non-empty scheme goes to ExecuteProtocol instead.
bool SchemeIsLoadable(const std::string& scheme) {
  static const std::set<std::string> kLoadable = {"http", "https", "file", "data",
                                                  "about", "blob", "webkit", "resource"};
  return kLoadable.count(scheme) != 0;
}

std::string SchemeOf(const std::string& uri) {
  // NULL for a string with no valid scheme, which gives an empty scheme that StopNavigation lets
  // the view load.
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  std::string out = scheme ? scheme : "";
  g_free(scheme);
  return out;
}

cef_transition_type_t TransitionOf(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return TT_LINK;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return TT_FORM_SUBMIT;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return TT_RELOAD;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      // A back or forward navigation is reported as an explicit load with the forward-back flag
      // added.
      return static_cast<cef_transition_type_t>(TT_EXPLICIT | TT_FORWARD_BACK_FLAG);
    default: return TT_EXPLICIT;
  }
}

// A scheme WebKit cannot load goes to the system only when the handler
// allows it; the view itself never loads it.
void ExecuteProtocol(BrowserImpl* browser, CefRefPtr<CefRequestHandler> handler,
                     const std::string& uri) {
  bool allow = false;
  handler->OnProtocolExecution(browser, uri, allow);
  // Launches nothing unless the handler set allow; a failure to launch is ignored.
  if (allow) g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

// True when the navigation must not go on in the view.
bool StopNavigation(BrowserImpl* browser, CefRefPtr<CefRequestHandler> handler,
                    WebKitNavigationAction* action, cef_transition_type_t transition) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  bool redirect = webkit_navigation_action_is_redirect(action);
  // When the handler returns true the navigation stops before its scheme is even looked at.
  if (handler->OnBeforeBrowse(browser, browser->GetMainFrame(), NewRequest(request, transition),
                              redirect))
    return true;
  std::string uri = UriOf(request);
  std::string scheme = SchemeOf(uri);
  if (scheme.empty() || SchemeIsLoadable(scheme)) return false;
  ExecuteProtocol(browser, handler, uri);
  return true;
}

}  // namespace

// An empty string for a null request or for a request with no URI.
std::string UriOf(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

CefRefPtr<CefRequest> NewRequest(WebKitURIRequest* request, cef_transition_type_t transition) {
  // The method defaults to GET when WebKit gives none.
  const char* method = webkit_uri_request_get_http_method(request);
  return new RequestImpl(UriOf(request), method ? method : "GET", transition);
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  BrowserImpl* browser = FromView(view);
  // Response and new-window decisions are left to WebKit's default handling.
  if (!browser || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  cef_transition_type_t transition = TransitionOf(action);
  auto handler = browser->client()->GetRequestHandler();
  if (handler && StopNavigation(browser, handler, action, transition)) {
    // Ignoring the decision keeps the view from loading the target at all.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Saved for ReportLoadStart, which passes it along with the next load start.
  browser->set_transition(transition);
  return FALSE;
}

void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                           WebKitURIRequest* request, gpointer) {
  BrowserImpl* browser = FromView(view);
  auto handler = browser ? browser->client()->GetRequestHandler() : nullptr;
  if (!handler) return;
  // The callback does nothing; only the handler's return value has an effect.
  CefRefPtr<CefRequestCallback> callback = new RequestCallbackImpl();
  cef_return_value_t answer = handler->OnBeforeResourceLoad(
      browser, browser->GetMainFrame(), NewRequest(request, TT_EXPLICIT), callback);
  // Only the document itself can still be stopped at this point.
  if (answer == RV_CANCEL && resource == webkit_web_view_get_main_resource(view))
    webkit_web_view_stop_loading(view);
}

}  // namespace cef_internal
