// State of the browser role: what every web view shares, and the open
// browsers by their views. Everything runs on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <vector>

#include "include/cef_app.h"

namespace cef_internal {

class BrowserImpl;

struct BrowserState {
  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
  CefRefPtr<CefApp> app;
  std::vector<CefString> cookieable_schemes;
  // A page that starts a web process when the browser starts, so that the
  // process loads while the program builds its windows; the first browser
  // takes over its process.
  WebKitWebView* spare = nullptr;
};

BrowserState& BrowserRoleState();

std::map<WebKitWebView*, CefRefPtr<BrowserImpl>>& Browsers();
// The browser of `view` while it is open, else null.
BrowserImpl* FromView(WebKitWebView* view);

}  // namespace cef_internal
