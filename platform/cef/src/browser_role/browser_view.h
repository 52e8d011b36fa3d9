// Creating a browser: its web view, placed as a child of the parent window
// or in a window of its own, with its signals connected.
#pragma once

#include <webkit2/webkit2.h>

#include "include/cef_client.h"

namespace cef_internal {

class BrowserImpl;

// `related`: the view whose web process a pop-up shares.
CefRefPtr<BrowserImpl> MakeBrowser(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                   WebKitWebView* related, bool popup);

// Starts a web process now, for the first browser to take over.
void StartSpareWebProcess();

void ConnectViewSignals(WebKitWebView* view);
void DisconnectViewSignals(WebKitWebView* view);

}  // namespace cef_internal
