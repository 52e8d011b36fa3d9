// The browser's start in a web process: a web process hosts pages and
// never the browser, so the start fails there and there is no cookie store.
// The renderer module links these in place of the browser role, which keeps
// GTK windows, downloads and the browser's WebKit side out of every page's
// process.
#include "include/cef_app.h"
#include "include/cef_cookie.h"

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  (void)args, (void)settings, (void)application, (void)windows_sandbox_info;
  return false;
}

void CefShutdown() {}

void CefSetTrustedAuthorities(const std::string& pem_file) { (void)pem_file; }

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  (void)callback;
  return nullptr;
}
