/*
 * Holds the browser role's shared state and its map from views to browsers. Each is allocated once
 * on first use and never freed, so both stay valid through program exit.
 */
#include "src/browser_role/browser_state.h"

#include "src/browser_role/browser_impl.h"

namespace cef_internal {

BrowserState& BrowserRoleState() {
  static auto* state = new BrowserState();
  return *state;
}

std::map<WebKitWebView*, CefRefPtr<BrowserImpl>>& Browsers() {
  static auto* browsers = new std::map<WebKitWebView*, CefRefPtr<BrowserImpl>>();
  return *browsers;
}

BrowserImpl* FromView(WebKitWebView* view) {
  auto it = Browsers().find(view);
  // A closed browser that is still in the map counts as absent.
  return it == Browsers().end() || it->second->closed() ? nullptr : it->second.get();
}

}  // namespace cef_internal
