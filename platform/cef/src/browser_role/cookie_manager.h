// The browser's one cookie store over WebKit's cookie manager.
#pragma once

#include <webkit2/webkit2.h>

#include "include/cef_cookie.h"

namespace cef_internal {

class CookieManagerImpl : public CefCookieManager {
 public:
  explicit CookieManagerImpl(WebKitCookieManager* manager);
  ~CookieManagerImpl() override;

  void SetSupportedSchemes(const std::vector<CefString>& schemes,
                           CefRefPtr<CefCompletionCallback> callback) override;
  bool SetCookie(const CefString& url, const CefCookie& cookie,
                 CefRefPtr<CefSetCookieCallback> callback) override;
  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override;
  bool VisitUrlCookies(const CefString& url, bool includeHttpOnly,
                       CefRefPtr<CefCookieVisitor> visitor) override;
  bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override;
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override;

 private:
  struct VisitState;
  // Hands the cookies of `url` (all cookies when empty) to the visitor on
  // the main thread, deleting those it asks to delete.
  bool Visit(const std::string& url, CefRefPtr<CefCookieVisitor> visitor);
  static void OnCookiesRead(GObject* source, GAsyncResult* result, gpointer data);
  void AddCookie(SoupCookie* cookie, CefRefPtr<CefSetCookieCallback> callback);

  WebKitCookieManager* manager_;
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

// Made by CefInitialize; null before.
void SetGlobalCookieManager(WebKitCookieManager* manager);

}  // namespace cef_internal
