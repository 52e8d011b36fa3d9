// The program's application object: adds the page extension "v8/extern",
// which defines the script object AppHost.
#pragma once

#include "browser/ClientApp.h"

class CefClientApp : public nim_cef::ClientApp {
 public:
  void OnWebKitInitialized() override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t source_process,
                                CefRefPtr<CefProcessMessage> message) override;
};

// The extension's script text.
extern const char kAppHostExtensionCode[];
