// A frame of a page in this web process, with its current script context.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include "include/cef_browser.h"
#include "src/renderer_role/v8_context.h"

namespace cef_internal {

class RFrame : public CefFrame {
 public:
  RFrame(WebKitFrame* frame, guint64 page_id, int64_t id);

  WebKitFrame* webkit() const { return frame_; }
  // WebKit's frame is gone.
  void Detach() { frame_ = nullptr; }
  CefRefPtr<RContext>& context() { return context_; }

  bool IsValid() override { return frame_ != nullptr; }
  // Navigation and documents go through the frame's own script.
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return main_; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return CefString(); }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return context_.get(); }

 private:
  WebKitFrame* frame_;
  guint64 page_id_;
  int64_t id_;
  bool main_;
  CefRefPtr<RContext> context_;
  IMPLEMENT_REFCOUNTING(RFrame);
};

}  // namespace cef_internal
