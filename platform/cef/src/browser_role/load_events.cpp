// Load start, end and error, the loading state and the end of a web
// process, for the client's load and request handlers.
#include "src/browser_role/browser_impl.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/error_codes.h"
#include "src/browser_role/view_signals.h"

namespace cef_internal {

namespace {

// 0 when the main resource has no response yet, such as a load that never got an answer from a
// server.
int MainResourceStatus(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

void ReportLoadStart(BrowserImpl* browser) {
  // Cleared at each load start, so an earlier failure does not hide this load's end.
  browser->load_failed() = false;
  if (auto handler = browser->client()->GetLoadHandler())
    handler->OnLoadStart(browser, browser->GetMainFrame(), browser->transition());
  // The transition set by OnDecidePolicy is reported once; a later load start reports TT_EXPLICIT
  // unless a new navigation decision sets it again.
  browser->set_transition(TT_EXPLICIT);
}

// A failed load has already been reported; its finish is no load end.
void ReportLoadEnd(BrowserImpl* browser) {
  if (browser->load_failed()) return;
  if (auto handler = browser->client()->GetLoadHandler())
    handler->OnLoadEnd(browser, browser->GetMainFrame(), MainResourceStatus(browser->view()));
}

void ReportLoadError(BrowserImpl* browser, int code, const std::string& text,
                     const std::string& uri) {
  // Marks the load as failed, so the finished event that follows reports no OnLoadEnd.
  browser->load_failed() = true;
  if (auto handler = browser->client()->GetLoadHandler())
    handler->OnLoadError(browser, browser->GetMainFrame(), static_cast<cef_errorcode_t>(code),
                         text, uri);
}

cef_termination_status_t TerminationStatus(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return TS_PROCESS_CRASHED;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return TS_PROCESS_OOM;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return TS_PROCESS_WAS_KILLED;
    default: return TS_ABNORMAL_TERMINATION;
  }
}

// Empty until CefSetTrustedAuthorities names a PEM file; while it is empty, TrustForHost trusts
// nothing.
std::string& TrustedAuthorities() {
  static std::string path;
  return path;
}

// True when `certificate` verifies, for the host of `uri`, against the
// configured authorities; it is then allowed for that host.
bool TrustForHost(WebKitWebView* view, const char* uri, GTlsCertificate* certificate) {
  const std::string& pem = TrustedAuthorities();
  if (pem.empty() || certificate == nullptr) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  bool trusted = false;
  const char* host = g_uri_get_host(parsed);
  // The PEM file is read again on each certificate error; there is no database when the URI has no
  // host or the file cannot be loaded.
  GTlsDatabase* database = host ? g_tls_file_database_new(pem.c_str(), nullptr) : nullptr;
  if (database != nullptr) {
    // g_uri_get_port returns -1 when the URI names no port, so 443 is used in that case.
    int port = g_uri_get_port(parsed) > 0 ? g_uri_get_port(parsed) : 443;
    GSocketConnectable* identity = g_network_address_new(host, static_cast<guint16>(port));
    GTlsCertificateFlags flags = g_tls_database_verify_chain(
        database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    // Any flag set, such as an unknown authority or a bad identity, means the certificate is not
    // trusted.
    trusted = flags == 0;
    g_object_unref(identity);
    g_object_unref(database);
  }
  if (trusted) {
    // The allowance goes to the web context, not to the view, so later loads through that context
    // accept this certificate for the host.
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host);
  }
  g_uri_unref(parsed);
  return trusted;
}

}  // namespace

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  BrowserImpl* browser = FromView(view);
  if (!browser) return;
  if (event == WEBKIT_LOAD_STARTED) ReportLoadStart(browser);
  if (event == WEBKIT_LOAD_FINISHED) ReportLoadEnd(browser);
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                      gpointer) {
  if (BrowserImpl* browser = FromView(view))
    ReportLoadError(browser, ErrorToCode(error), error ? error->message : "", uri ? uri : "");
  return TRUE;  // no error page of WebKit's own
}

gboolean OnLoadFailedTls(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                         GTlsCertificateFlags errors, gpointer) {
  // The load is retried only when the configured authorities vouch for the certificate; otherwise
  // the TLS flags are reported as a load error.
  if (uri != nullptr && TrustForHost(view, uri, certificate)) {
    // Trusted now for that host: the load starts again.
    webkit_web_view_load_uri(view, uri);
    return TRUE;
  }
  if (BrowserImpl* browser = FromView(view))
    ReportLoadError(browser, TlsFlagsToCode(errors), "certificate error", uri ? uri : "");
  // TRUE stops WebKit's own handling of the failure in this case too.
  return TRUE;
}

void OnLoadingChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  BrowserImpl* browser = FromView(view);
  if (!browser) return;
  if (auto handler = browser->client()->GetLoadHandler())
    handler->OnLoadingStateChange(browser, webkit_web_view_is_loading(view),
                                  webkit_web_view_can_go_back(view),
                                  webkit_web_view_can_go_forward(view));
}

void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                         gpointer) {
  BrowserImpl* browser = FromView(view);
  if (!browser) return;
  if (auto handler = browser->client()->GetRequestHandler())
    handler->OnRenderProcessTerminated(browser, TerminationStatus(reason));
}

}  // namespace cef_internal

// Stores only the path; the file itself is read at the next certificate error.
void CefSetTrustedAuthorities(const std::string& pem_file) { cef_internal::TrustedAuthorities() = pem_file; }
