/*
 * Exposes WebKit's cookie manager through CefCookieManager. Public methods check their input on
 * the calling thread and hand the work to the main thread through OnMainThread. WebKit's
 * asynchronous results come back in OnCookieAdded and OnCookiesRead, which call the client's
 * callbacks and visitors. Cookies convert between CefCookie and SoupCookie, by way of CookieFields
 * when setting. SetGlobalCookieManager installs the instance that GetGlobalManager returns.
 */
#include "src/browser_role/cookie_manager.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "src/browser_role/browser_state.h"
#include "src/browser_role/main_thread.h"
#include "src/internal.h"

namespace cef_internal {

namespace {

// Null until SetGlobalCookieManager runs; allocated once and never freed.
CefRefPtr<CookieManagerImpl>& GlobalCookieManager() {
  static auto* manager = new CefRefPtr<CookieManagerImpl>();
  return *manager;
}

std::string HostOf(const std::string& url, std::string* scheme) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::string();
  const char* host = g_uri_get_host(uri);
  std::string out = host ? host : "";
  const char* uri_scheme = g_uri_get_scheme(uri);
  *scheme = uri_scheme ? uri_scheme : "";
  g_uri_unref(uri);
  return out;
}

// The host is the domain or lies below it.
bool DomainMatches(const std::string& host, std::string domain) {
  // A leading dot is dropped, and the match then ignores ASCII case. For host "a.b.com" and domain
  // ".b.com", the suffix "b.com" is preceded by a dot, so it matches; "ab.com" does not, because
  // the character before the suffix is 'a'.
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  if (g_ascii_strcasecmp(host.c_str(), domain.c_str()) == 0) return true;
  return host.size() > domain.size() &&
         g_ascii_strcasecmp(host.c_str() + host.size() - domain.size(), domain.c_str()) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// A cookie as it is handed to the main thread.
struct CookieFields {
  std::string name, value, domain, path;
  bool secure = false, httponly = false, has_expires = false;
  double expires = 0;
};

// False when the cookie cannot be stored for `url`: not an http(s) URL, no
// name, or a domain the URL's host is not part of.
bool FieldsFor(const std::string& url, const CefCookie& cookie, CookieFields* out) {
  std::string scheme;
  std::string host = HostOf(url, &scheme);
  if (host.empty() || (scheme != "http" && scheme != "https") || cookie.name.empty()) return false;
  out->domain = CefString(cookie.domain).ToString();
  // Without a domain, the cookie belongs to the URL's host alone.
  if (out->domain.empty())
    out->domain = host;
  else if (!DomainMatches(host, out->domain))
    return false;
  out->path = CefString(cookie.path).ToString();
  if (out->path.empty()) out->path = "/";
  out->name = CefString(cookie.name).ToString();
  out->value = CefString(cookie.value).ToString();
  out->secure = cookie.secure != 0;
  out->httponly = cookie.httponly != 0;
  // A failed time conversion leaves the cookie as a session cookie.
  out->has_expires = cookie.has_expires && cef_time_to_doublet(&cookie.expires, &out->expires);
  // Beyond the store's range a persistent cookie keeps the latest time
  // rather than becoming a session cookie.
  if (out->has_expires) out->expires = std::min(std::max(out->expires, 0.0), kCefTimeLatest);
  return true;
}

SoupCookie* NewSoupCookie(const CookieFields& fields) {
  // A max-age of -1 makes a session cookie unless an expiry is set below. The caller owns the
  // returned cookie.
  SoupCookie* cookie = soup_cookie_new(fields.name.c_str(), fields.value.c_str(),
                                       fields.domain.c_str(), fields.path.c_str(), -1);
  soup_cookie_set_secure(cookie, fields.secure);
  soup_cookie_set_http_only(cookie, fields.httponly);
  if (fields.has_expires) {
    // The expiry is cut to whole seconds; if GLib cannot build the time, the cookie stays a
    // session cookie.
    if (GDateTime* when = g_date_time_new_from_unix_utc(static_cast<gint64>(fields.expires))) {
      soup_cookie_set_expires(cookie, when);
      g_date_time_unref(when);
    }
  }
  return cookie;
}

CefCookie FromSoup(SoupCookie* c) {
  CefCookie out;
  out.name = FromUtf8(soup_cookie_get_name(c)).ToWString();
  out.value = FromUtf8(soup_cookie_get_value(c)).ToWString();
  out.domain = FromUtf8(soup_cookie_get_domain(c)).ToWString();
  out.path = FromUtf8(soup_cookie_get_path(c)).ToWString();
  out.secure = soup_cookie_get_secure(c);
  out.httponly = soup_cookie_get_http_only(c);
  // A cookie without an expiry keeps has_expires unset.
  if (GDateTime* expires = soup_cookie_get_expires(c)) {
    out.has_expires = 1;
    cef_time_from_doublet(static_cast<double>(g_date_time_to_unix(expires)), &out.expires);
  }
  return out;
}

// Deletes the visited cookies of one name (every name when empty) and
// reports how many.
class CookieDeleter : public CefCookieVisitor {
 public:
  CookieDeleter(const std::string& name, CefRefPtr<CefDeleteCookiesCallback> callback)
      : name_(name), callback_(callback) {}
  // Matching cookies are marked for deletion, which OnCookiesRead carries out. On the last cookie
  // of the list (count is 0-based) the callback gets the number marked. Returning true keeps the
  // walk going.
  bool Visit(const CefCookie& cookie, int count, int total, bool& delete_cookie) override {
    if (name_.empty() || CefString(cookie.name).ToString() == name_) {
      delete_cookie = true;
      ++deleted_;
    }
    if (count + 1 == total && callback_) callback_->OnComplete(deleted_);
    return true;
  }

 private:
  std::string name_;
  int deleted_ = 0;
  CefRefPtr<CefDeleteCookiesCallback> callback_;
  IMPLEMENT_REFCOUNTING(CookieDeleter);
};

void OnCookieAdded(GObject* source, GAsyncResult* result, gpointer data) {
  // The heap copy of the callback that AddCookie made; it is deleted here once the result is
  // reported.
  auto* callback = static_cast<CefRefPtr<CefSetCookieCallback>*>(data);
  gboolean ok =
      webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  if (*callback) (*callback)->OnComplete(ok);
  delete callback;
}

}  // namespace

// Passed through WebKit's asynchronous read. self keeps this manager and its WebKit manager alive
// until OnCookiesRead runs, and all picks the finish call that matches the start call.
struct CookieManagerImpl::VisitState {
  CefRefPtr<CookieManagerImpl> self;
  CefRefPtr<CefCookieVisitor> visitor;
  bool all;
};

// Takes a reference on WebKit's manager, which the destructor releases.
CookieManagerImpl::CookieManagerImpl(WebKitCookieManager* manager)
    : manager_(WEBKIT_COOKIE_MANAGER(g_object_ref(manager))) {}

CookieManagerImpl::~CookieManagerImpl() { g_object_unref(manager_); }

void CookieManagerImpl::SetSupportedSchemes(const std::vector<CefString>& schemes,
                                            CefRefPtr<CefCompletionCallback> callback) {
  // WebKit stores cookies of http and https; other schemes keep none.
  BrowserRoleState().cookieable_schemes = schemes;
  // Only stores the list; the callback then runs on the main thread.
  if (callback) OnMainThread([callback] { callback->OnComplete(); });
}

bool CookieManagerImpl::SetCookie(const CefString& url, const CefCookie& cookie,
                                  CefRefPtr<CefSetCookieCallback> callback) {
  CookieFields fields;
  // A cookie that cannot be stored fails here on the calling thread, before anything is queued.
  if (!FieldsFor(url.ToString(), cookie, &fields)) return false;
  CefRefPtr<CookieManagerImpl> self = this;
  // The fields are copied into the task, so the caller's cookie need not outlive the call; self
  // keeps this manager alive until the task runs.
  OnMainThread([self, fields, callback] { self->AddCookie(NewSoupCookie(fields), callback); });
  return true;
}

void CookieManagerImpl::AddCookie(SoupCookie* cookie, CefRefPtr<CefSetCookieCallback> callback) {
  // The callback is boxed on the heap so it can pass through WebKit's user data; OnCookieAdded
  // deletes it.
  webkit_cookie_manager_add_cookie(manager_, cookie, nullptr, OnCookieAdded,
                                   new CefRefPtr<CefSetCookieCallback>(callback));
  soup_cookie_free(cookie);
}

bool CookieManagerImpl::VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) {
  return Visit(std::string(), visitor);
}

bool CookieManagerImpl::VisitUrlCookies(const CefString& url, bool includeHttpOnly,
                                        CefRefPtr<CefCookieVisitor> visitor) {
  (void)includeHttpOnly;
  // includeHttpOnly has no effect, and an empty URL fails at once.
  if (url.empty()) return false;
  return Visit(url.ToString(), visitor);
}

bool CookieManagerImpl::DeleteCookies(const CefString& url, const CefString& cookie_name,
                                      CefRefPtr<CefDeleteCookiesCallback> callback) {
  // With a URL, only that URL's cookies are visited and deleted, limited by name when a name is
  // given.
  if (!url.empty()) return Visit(url.ToString(), new CookieDeleter(cookie_name, callback));
  OnMainThread([callback] {
    // With an empty URL, all cookie data of the shared web context is cleared, and the callback
    // receives -1 in place of a count.
    webkit_website_data_manager_clear(
        webkit_web_context_get_website_data_manager(BrowserRoleState().context),
        WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr, nullptr, nullptr);
    if (callback) callback->OnComplete(-1);
  });
  return true;
}

bool CookieManagerImpl::FlushStore(CefRefPtr<CefCompletionCallback> callback) {
  // Stores nothing; it only completes the callback on the main thread.
  if (callback) OnMainThread([callback] { callback->OnComplete(); });
  return true;
}

// An empty url means every cookie. Returns false only for a null visitor; the read itself happens
// later on the main thread.
bool CookieManagerImpl::Visit(const std::string& url, CefRefPtr<CefCookieVisitor> visitor) {
  if (!visitor) return false;
  CefRefPtr<CookieManagerImpl> self = this;
  OnMainThread([self, visitor, url] {
    auto* state = new VisitState{self, visitor, url.empty()};
    if (url.empty())
      webkit_cookie_manager_get_all_cookies(self->manager_, nullptr, OnCookiesRead, state);
    else
      webkit_cookie_manager_get_cookies(self->manager_, url.c_str(), nullptr, OnCookiesRead, state);
  });
  return true;
}

void CookieManagerImpl::OnCookiesRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<VisitState*>(data);
  auto* manager = WEBKIT_COOKIE_MANAGER(source);
  GList* cookies = state->all ? webkit_cookie_manager_get_all_cookies_finish(manager, result, nullptr)
                              : webkit_cookie_manager_get_cookies_finish(manager, result, nullptr);
  // When the read fails, the list is null, total is 0 and the visitor is never called.
  int total = static_cast<int>(g_list_length(cookies));
  int count = 0;
  for (GList* l = cookies; l; l = l->next, ++count) {
    auto* cookie = static_cast<SoupCookie*>(l->data);
    bool delete_cookie = false;
    // count runs from 0 to total - 1. A false from the visitor ends the walk, but only after any
    // deletion it asked for on that cookie.
    bool go_on = state->visitor->Visit(FromSoup(cookie), count, total, delete_cookie);
    if (delete_cookie)
      webkit_cookie_manager_delete_cookie(state->self->manager_, cookie, nullptr, nullptr, nullptr);
    if (!go_on) break;
  }
  // The visitor saw converted copies, so the list and each SoupCookie in it are freed here.
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  delete state;
}

void SetGlobalCookieManager(WebKitCookieManager* manager) {
  // Replaces any earlier instance, so GetGlobalManager returns whichever one was set last.
  GlobalCookieManager() = new CookieManagerImpl(manager);
}

}  // namespace cef_internal

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  // Null until SetGlobalCookieManager has run; the callback is queued only when a manager exists.
  CefRefPtr<cef_internal::CookieManagerImpl> manager = cef_internal::GlobalCookieManager();
  if (manager && callback) cef_internal::OnMainThread([callback] { callback->OnComplete(); });
  return manager.get();
}
