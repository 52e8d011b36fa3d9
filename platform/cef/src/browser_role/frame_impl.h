// The main frame of a browser, as the browser process sees it: WebKit's API
// of the UI process reaches the view's main frame only.
#pragma once

#include "include/cef_browser.h"
#include "include/cef_v8.h"

namespace cef_internal {

class BrowserImpl;

class FrameImpl : public CefFrame {
 public:
  explicit FrameImpl(CefRefPtr<BrowserImpl> browser) : browser_(browser) {}

  bool IsValid() override;
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  int64_t GetIdentifier() override { return 1; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }

 private:
  CefRefPtr<BrowserImpl> browser_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

}  // namespace cef_internal
