// A page of a web view in this web process: the renderer's side of a
// browser, with the frames it has seen.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <map>

#include "include/cef_browser.h"
#include "src/renderer_role/renderer_frame.h"

namespace cef_internal {

class RBrowser : public CefBrowser {
 public:
  explicit RBrowser(WebKitWebPage* page) : page_(page), id_(webkit_web_page_get_id(page)) {}

  WebKitWebPage* page() const { return page_; }
  guint64 page_id() const { return id_; }
  // WebKit's page is gone.
  void Detach() { page_ = nullptr; }
  std::map<int64_t, CefRefPtr<RFrame>>& frames() { return frames_; }
  // The frame's record; a new one (with a new id) when `create` is set.
  CefRefPtr<RFrame> FrameFor(WebKitFrame* frame, bool create);

  // Navigation belongs to the browser process; here it does nothing.
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  int GetIdentifier() override { return static_cast<int>(id_); }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return false; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override;
  bool SendProcessMessage(cef_process_id_t target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  WebKitWebPage* page_;
  guint64 id_;
  std::map<int64_t, CefRefPtr<RFrame>> frames_;
  IMPLEMENT_REFCOUNTING(RBrowser);
};

}  // namespace cef_internal
