// Requests as the client's navigation and resource hooks see them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "include/cef_browser.h"

namespace cef_internal {

// A snapshot of WebKit's request: URL, method and the navigation's kind.
CefRefPtr<CefRequest> NewRequest(WebKitURIRequest* request, cef_transition_type_t transition);

std::string UriOf(WebKitURIRequest* request);

}  // namespace cef_internal
