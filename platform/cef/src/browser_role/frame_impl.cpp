/*
 * Implements the main frame's load, script and URL calls by forwarding them to the owning
 * browser's web view. Each of these calls first checks whether the browser is closed, and in that
 * case does nothing or returns an empty URL.
 */
#include "src/browser_role/frame_impl.h"

#include "src/browser_role/browser_impl.h"

namespace cef_internal {

bool FrameImpl::IsValid() { return !browser_->closed(); }

void FrameImpl::LoadURL(const CefString& url) {
  if (browser_->closed()) return;
  std::string target = url.ToString();
  // A file path is loaded as a file, as the browser library does with one.
  if (!target.empty() && target[0] == '/') {
    if (gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr)) {
      target = uri;
      g_free(uri);
    }
  }
  webkit_web_view_load_uri(browser_->view(), target.c_str());
}

void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  if (browser_->closed()) return;
  std::string base = url.ToString();
  // An empty url gives the HTML no base URI to resolve relative links against.
  webkit_web_view_load_html(browser_->view(), string_val.ToString().c_str(),
                            base.empty() ? nullptr : base.c_str());
}

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url,
                                  int start_line) {
  (void)start_line;
  if (browser_->closed()) return;
  std::string script = code.ToString();
  std::string source = script_url.ToString();
  webkit_web_view_evaluate_javascript(browser_->view(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr,
                                      source.empty() ? nullptr : source.c_str(), nullptr, nullptr,
                                      nullptr);
}

CefString FrameImpl::GetURL() {
  if (browser_->closed()) return CefString();
  const char* uri = webkit_web_view_get_uri(browser_->view());
  return CefString(std::string(uri ? uri : ""));
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_.get(); }

}  // namespace cef_internal
