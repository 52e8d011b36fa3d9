// The browser role over WebKitGTK: start-up, browsers (web views) and the
// delivery of their events to the client's handlers. Everything runs on the
// main thread, which is also the kit's UI thread.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "src/internal.h"
#include "win32/base/module.h"
#include "win32/window/window.h"
#include "win32/window/window_host.h"

namespace {

// ---------------------------------------------------------------------------
// State of the browser role

struct BrowserState {
  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
  CefRefPtr<CefApp> app;
  std::vector<CefString> cookieable_schemes;
};

// The state is allocated on first use and never freed, so signal callbacks that run late in the
// process still reach a live object. CefInitialize fills it once; a non-null context is also how a
// second CefInitialize call is refused.
BrowserState& State() {
  static BrowserState* state = new BrowserState();
  return *state;
}

// ---------------------------------------------------------------------------
// Small records

class RequestImpl : public CefRequest {
 public:
  // A writable snapshot of one navigation or resource request for the request handler. The callers
  // in this file read nothing back after the handler returns, so changes a handler makes to the
  // URL or method stay in this object.
  RequestImpl(const std::string& url, const std::string& method, cef_transition_type_t tt)
      : url_(url), method_(method), transition_(tt) {}
  bool IsReadOnly() override { return false; }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString& url) override { url_ = url; }
  CefString GetMethod() override { return method_; }
  void SetMethod(const CefString& method) override { method_ = method; }
  cef_transition_type_t GetTransitionType() override { return transition_; }

 private:
  CefString url_;
  CefString method_;
  cef_transition_type_t transition_;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

class BrowserImpl;

// Each browser exposes exactly one frame: it is main, focused, unnamed, has identifier 1 and no
// parent. GetMainFrame builds a new FrameImpl on every call, so compare frames by identifier, not
// by pointer. The strong reference to the browser keeps the browser alive for as long as the frame
// is held.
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
  int64_t GetIdentifier() override;
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  // The browser role has no script context; script values exist only in the renderer role.
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }

 private:
  CefRefPtr<BrowserImpl> browser_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

// Maps each attached web view to its browser. The map holds a strong reference, so a browser stays
// alive while it is registered. Attach inserts the entry and FinishClose erases it. Like State(),
// the map is heap-allocated and never freed.
std::map<WebKitWebView*, CefRefPtr<BrowserImpl>>& Browsers() {
  static auto* browsers = new std::map<WebKitWebView*, CefRefPtr<BrowserImpl>>();
  return *browsers;
}

// Browser ids start at 1 and only increase: the first browser gets 1, the second 2. Every caller
// runs on the main thread.
int NextBrowserId() {
  static int next = 0;
  return ++next;
}

// One browser: a WebKitWebView and the client that hears its events.
class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  // The browser takes its own reference on the view. MakeBrowser then drops the reference it took
  // while sinking the view, so the browser and the view's container end up as the owners.
  BrowserImpl(WebKitWebView* view, CefRefPtr<CefClient> client, bool popup, GtkWidget* toplevel,
              HWND hwnd)
      : id_(NextBrowserId()),
        view_(view),
        client_(client),
        popup_(popup),
        toplevel_(toplevel),
        hwnd_(hwnd) {
    g_object_ref(view_);
  }
  // This releases the reference taken in the constructor. After FinishClose the widget has been
  // destroyed, but the GObject stays valid until this point.
  ~BrowserImpl() override {
    if (view_) g_object_unref(view_);
  }

  WebKitWebView* view() const { return view_; }
  CefRefPtr<CefClient> client() const { return client_; }
  bool closed() const { return closed_; }
  void set_transition(cef_transition_type_t t) { transition_ = t; }
  cef_transition_type_t transition() const { return transition_; }
  // Returns a reference, so the signal handlers can both set and test the flag. ReportLoadError
  // sets it and WEBKIT_LOAD_STARTED clears it.
  bool& load_failed() { return load_failed_; }

  void Attach();
  void NotifyCreated();
  void FinishClose();

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return id_; }
  // The cast picks the CefBrowser base subobject. BrowserImpl has two bases, so comparing a plain
  // `this` with a CefBrowser pointer would compare the wrong addresses.
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && static_cast<CefBrowser*>(this) == that.get();
  }
  bool IsPopup() override { return popup_; }
  // Each navigation method checks closed_ first. After FinishClose the view widget has been
  // destroyed, even though this object may still be referenced.
  bool CanGoBack() override { return !closed_ && webkit_web_view_can_go_back(view_); }
  void GoBack() override {
    if (!closed_) webkit_web_view_go_back(view_);
  }
  bool CanGoForward() override { return !closed_ && webkit_web_view_can_go_forward(view_); }
  void GoForward() override {
    if (!closed_) webkit_web_view_go_forward(view_);
  }
  bool IsLoading() override { return !closed_ && webkit_web_view_is_loading(view_); }
  void Reload() override {
    if (!closed_) webkit_web_view_reload(view_);
  }
  void ReloadIgnoreCache() override {
    if (!closed_) webkit_web_view_reload_bypass_cache(view_);
  }
  void StopLoad() override {
    if (!closed_) webkit_web_view_stop_loading(view_);
  }
  CefRefPtr<CefFrame> GetMainFrame() override { return new FrameImpl(this); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  // Only identifier 1 resolves, to match FrameImpl::GetIdentifier and GetFrameIdentifiers. Any
  // other value gives null.
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override {
    return identifier == 1 ? GetMainFrame() : nullptr;
  }
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override { identifiers = {1}; }
  // Only the renderer is a valid target. The message becomes a WebKit user message for this view's
  // web process, sent with no reply callback. True means the message was handed to WebKit, not
  // that the page received it.
  bool SendProcessMessage(cef_process_id_t target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    if (closed_ || target_process != PID_RENDERER || !message) return false;
    webkit_web_view_send_message_to_page(view_, cef_internal::MessageToUser(message), nullptr,
                                         nullptr, nullptr);
    return true;
  }

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  // Asking for focus to be dropped (focus false) does nothing.
  void SetFocus(bool focus) override {
    if (!closed_ && focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
  void WasHidden(bool hidden) override { (void)hidden; }  // windowless rendering only
  // Only browsers embedded in a parent window have a handle; top-level and pop-up browsers return
  // null, and so does every browser after close.
  CefWindowHandle GetWindowHandle() override {
    return closed_ ? nullptr : hwnd_;
  }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  // Window info, client, settings and position are ignored. The inspector opens as WebKit's own.
  // Views made by NewView without a related view share State().settings, so turning on developer
  // extras here turns it on for all of them.
  void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings, const CefPoint& at) override {
    (void)window_info, (void)client, (void)settings, (void)at;
    if (closed_) return;
    WebKitSettings* s = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(s, TRUE);
    webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
    devtools_ = true;
  }
  // The call does nothing unless ShowDevTools ran first. The flag follows only these two calls.
  void CloseDevTools() override {
    if (closed_ || !devtools_) return;
    webkit_web_inspector_close(webkit_web_view_get_inspector(view_));
    devtools_ = false;
  }
  bool HasDevTools() override { return devtools_; }

 private:
  int id_;
  WebKitWebView* view_;
  CefRefPtr<CefClient> client_;
  bool popup_;
  GtkWidget* toplevel_;  // pop-ups: their own window
  HWND hwnd_;            // children of a parent window: the child window
  // Set once, in FinishClose. From then on every public method does nothing or returns an empty
  // result, and FromView stops finding the browser.
  bool closed_ = false;
  // Keeps a second CloseBrowser from queuing a second FinishCloseIdle before the first has run.
  bool close_posted_ = false;
  bool devtools_ = false;
  bool load_failed_ = false;
  // The transition OnDecidePolicy recorded for the next load. OnLoadChanged reports it at
  // WEBKIT_LOAD_STARTED and then resets it to TT_EXPLICIT.
  cef_transition_type_t transition_ = TT_EXPLICIT;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

bool FrameImpl::IsValid() { return !browser_->closed(); }
void FrameImpl::LoadURL(const CefString& url) {
  if (!browser_->closed()) webkit_web_view_load_uri(browser_->view(), url.ToString().c_str());
}
// An empty url means no base URI, so relative links in the HTML resolve against nothing.
void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  if (browser_->closed()) return;
  std::string base = url.ToString();
  webkit_web_view_load_html(browser_->view(), string_val.ToString().c_str(),
                            base.empty() ? nullptr : base.c_str());
}
// start_line is not used. An empty script_url passes no source URI. No result callback is given,
// so neither the script's result nor its exceptions come back.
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
int64_t FrameImpl::GetIdentifier() { return 1; }
// Returns empty text after close, and also while the view has no URI yet.
CefString FrameImpl::GetURL() {
  if (browser_->closed()) return CefString();
  const char* uri = webkit_web_view_get_uri(browser_->view());
  return CefString(std::string(uri ? uri : ""));
}
CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_.get(); }

// Every signal handler starts here. It gives null both for views never attached and for browsers
// already closed, so events that arrive after close are dropped. The pointer it returns stays
// valid because the Browsers() map holds a reference.
BrowserImpl* FromView(WebKitWebView* view) {
  auto it = Browsers().find(view);
  return it == Browsers().end() || it->second->closed() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------------------
// Error codes: WebKit's and GLib's errors in the library's numbering

int TlsFlagsToCode(GTlsCertificateFlags flags) {
  // The flags are checked in this order and the first match wins. For example, flags with both
  // UNKNOWN_CA and EXPIRED set give ERR_CERT_AUTHORITY_INVALID. Flags that match none of these,
  // including zero, give ERR_CERT_INVALID.
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return ERR_CERT_AUTHORITY_INVALID;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return ERR_CERT_COMMON_NAME_INVALID;
  if (flags & (G_TLS_CERTIFICATE_NOT_ACTIVATED | G_TLS_CERTIFICATE_EXPIRED))
    return ERR_CERT_DATE_INVALID;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return ERR_CERT_REVOKED;
  return ERR_CERT_INVALID;
}

// Maps WebKit, GIO, resolver, TLS and soup errors to the library's error codes. Each domain is
// compared as a quark, except the soup one, which is matched by name below. A null error, an
// unknown domain or an unknown code gives ERR_FAILED.
int ErrorToCode(const GError* error) {
  if (error == nullptr) return ERR_FAILED;
  const char* domain = g_quark_to_string(error->domain);
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED: return ERR_ABORTED;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return ERR_UNKNOWN_URL_SCHEME;
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return ERR_FILE_NOT_FOUND;
      case WEBKIT_NETWORK_ERROR_TRANSPORT: return ERR_CONNECTION_FAILED;
      default: return ERR_FAILED;
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR) {
    switch (error->code) {
      case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE: return ERR_ABORTED;
      case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI: return ERR_INVALID_URL;
      case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT: return ERR_UNSAFE_PORT;
      default: return ERR_FAILED;
    }
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED: return ERR_ABORTED;
      case G_IO_ERROR_NOT_FOUND: return ERR_FILE_NOT_FOUND;
      case G_IO_ERROR_PERMISSION_DENIED: return ERR_ACCESS_DENIED;
      case G_IO_ERROR_TIMED_OUT: return ERR_TIMED_OUT;
      case G_IO_ERROR_CONNECTION_REFUSED: return ERR_CONNECTION_REFUSED;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return ERR_ADDRESS_UNREACHABLE;
      case G_IO_ERROR_CONNECTION_CLOSED: return ERR_CONNECTION_CLOSED;
      case G_IO_ERROR_INVALID_ARGUMENT: return ERR_INVALID_ARGUMENT;
      case G_IO_ERROR_NOT_SUPPORTED: return ERR_NOT_IMPLEMENTED;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_NOT_ALLOWED: return ERR_TUNNEL_CONNECTION_FAILED;
      case G_IO_ERROR_PARTIAL_INPUT: return ERR_EMPTY_RESPONSE;
      default: return ERR_FAILED;
    }
  }
  // Every resolver error code counts as a name that could not be resolved.
  if (error->domain == G_RESOLVER_ERROR) return ERR_NAME_NOT_RESOLVED;
  if (error->domain == G_TLS_ERROR) {
    switch (error->code) {
      case G_TLS_ERROR_BAD_CERTIFICATE: return ERR_CERT_INVALID;
      case G_TLS_ERROR_CERTIFICATE_REQUIRED: return ERR_SSL_CLIENT_AUTH_CERT_NEEDED;
      case G_TLS_ERROR_UNAVAILABLE: return ERR_NO_SSL_VERSIONS_ENABLED;
      default: return ERR_SSL_PROTOCOL_ERROR;
    }
  }
  // Matched by the quark's name text rather than its value; the domain string was fetched above
  // for this one test.
  if (domain != nullptr && std::strcmp(domain, "soup-session-error-quark") == 0) {
    switch (error->code) {
      case 2:  // too many redirects
      case 3: return ERR_TOO_MANY_REDIRECTS;
      case 5: return ERR_UNSAFE_REDIRECT;  // redirect to a bad URI
      case 1: return ERR_INVALID_CHUNKED_ENCODING;
      default: return ERR_INVALID_RESPONSE;
    }
  }
  return ERR_FAILED;
}

// ---------------------------------------------------------------------------
// Callbacks handed to handlers

class QuotaOrRequestCallback : public CefRequestCallback {
 public:
  void Continue(bool allow) override { (void)allow; }
  void Cancel() override {}
  IMPLEMENT_REFCOUNTING(QuotaOrRequestCallback);
};

// Answers one WebKit file-chooser request. The done_ flag makes only the first Continue or Cancel
// take effect. If the callback is released without either, the destructor cancels the request, so
// WebKit is not left waiting for an answer.
class FileDialogCallbackImpl : public CefFileDialogCallback {
 public:
  explicit FileDialogCallbackImpl(WebKitFileChooserRequest* request) : request_(request) {
    g_object_ref(request_);
  }
  ~FileDialogCallbackImpl() override {
    if (!done_) webkit_file_chooser_request_cancel(request_);
    g_object_unref(request_);
  }
  // Builds the null-terminated array of C strings that WebKit expects. `raw` points into `paths`,
  // so `paths` must outlive the call. An empty file_paths list yields an array holding only the
  // terminator.
  void Continue(int selected_accept_filter, const std::vector<CefString>& file_paths) override {
    (void)selected_accept_filter;
    if (done_) return;
    done_ = true;
    std::vector<std::string> paths;
    for (const auto& p : file_paths) paths.push_back(p.ToString());
    std::vector<const gchar*> raw;
    for (const auto& p : paths) raw.push_back(p.c_str());
    raw.push_back(nullptr);
    webkit_file_chooser_request_select_files(request_, raw.data());
  }
  void Cancel() override {
    if (done_) return;
    done_ = true;
    webkit_file_chooser_request_cancel(request_);
  }

 private:
  WebKitFileChooserRequest* request_;
  bool done_ = false;
  IMPLEMENT_REFCOUNTING(FileDialogCallbackImpl);
};

// One object serves as both the download item and its callback: NotifyDownload passes it twice.
// Ids come from a static counter, so the first download gets 1.
class DownloadItemImpl : public CefDownloadItem, public CefDownloadItemCallback {
 public:
  explicit DownloadItemImpl(WebKitDownload* download) : download_(download) {
    g_object_ref(download_);
    static uint32_t next = 0;
    id_ = ++next;
  }
  ~DownloadItemImpl() override { g_object_unref(download_); }

  WebKitDownload* download() const { return download_; }
  void set_state(int s) { state_ = s; }
  void set_suggested(const std::string& s) { suggested_ = s; }

  bool IsValid() override { return true; }
  bool IsInProgress() override { return state_ == 0; }
  bool IsComplete() override { return state_ == 1; }
  bool IsCanceled() override { return state_ == 2; }
  int64_t GetReceivedBytes() override {
    return static_cast<int64_t>(webkit_download_get_received_data_length(download_));
  }
  // Gives -1 while no response has arrived; after that, whatever content length the response
  // reports.
  int64_t GetTotalBytes() override {
    WebKitURIResponse* r = webkit_download_get_response(download_);
    return r ? static_cast<int64_t>(webkit_uri_response_get_content_length(r)) : -1;
  }
  // The estimate is a fraction from 0 to 1; it is scaled and truncated, so 0.456 becomes 45.
  int GetPercentComplete() override {
    return static_cast<int>(webkit_download_get_estimated_progress(download_) * 100);
  }
  uint32_t GetId() override { return id_; }
  CefString GetURL() override {
    WebKitURIRequest* r = webkit_download_get_request(download_);
    const char* uri = r ? webkit_uri_request_get_uri(r) : nullptr;
    return CefString(std::string(uri ? uri : ""));
  }
  // The destination is kept as a URI. It is converted to a local filename; if that conversion
  // fails, the URI is returned as it is.
  CefString GetFullPath() override {
    const char* dest = webkit_download_get_destination(download_);
    if (!dest) return CefString();
    gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
    CefString out(std::string(path ? path : dest));
    g_free(path);
    return out;
  }
  CefString GetSuggestedFileName() override { return suggested_; }
  CefString GetMimeType() override {
    WebKitURIResponse* r = webkit_download_get_response(download_);
    const char* mime = r ? webkit_uri_response_get_mime_type(r) : nullptr;
    return CefString(std::string(mime ? mime : ""));
  }
  void Cancel() override { webkit_download_cancel(download_); }
  void Pause() override {}
  void Resume() override {}

 private:
  WebKitDownload* download_;
  uint32_t id_ = 0;
  int state_ = 0;  // 0 in progress, 1 complete, 2 cancelled or failed
  std::string suggested_;
  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

// This callback is used synchronously: OnDecideDestination reads continued_ and path_ as soon as
// OnBeforeDownload returns. A handler must therefore call Continue before it returns, or the
// download is cancelled.
class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  void Continue(const CefString& download_path, bool show_dialog) override {
    (void)show_dialog;
    continued_ = true;
    path_ = download_path.ToString();
  }
  bool continued_ = false;
  std::string path_;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  // Every menu carries CM_TYPEFLAG_PAGE. A link adds CM_TYPEFLAG_LINK and the link URL. An image
  // and other media both set CM_TYPEFLAG_MEDIA. Selection and editable areas add their own flags.
  ContextMenuParamsImpl(WebKitHitTestResult* hit, const std::string& page_url, int x, int y)
      : page_url_(page_url), x_(x), y_(y) {
    flags_ = CM_TYPEFLAG_PAGE;
    if (webkit_hit_test_result_context_is_link(hit)) {
      flags_ |= CM_TYPEFLAG_LINK;
      const char* link = webkit_hit_test_result_get_link_uri(hit);
      link_url_ = link ? link : "";
    }
    if (webkit_hit_test_result_context_is_image(hit) || webkit_hit_test_result_context_is_media(hit))
      flags_ |= CM_TYPEFLAG_MEDIA;
    if (webkit_hit_test_result_context_is_selection(hit)) flags_ |= CM_TYPEFLAG_SELECTION;
    if (webkit_hit_test_result_context_is_editable(hit)) flags_ |= CM_TYPEFLAG_EDITABLE;
  }
  int GetXCoord() override { return x_; }
  int GetYCoord() override { return y_; }
  int GetTypeFlags() override { return flags_; }
  CefString GetLinkUrl() override { return link_url_; }
  CefString GetPageUrl() override { return page_url_; }
  // A browser has only the one frame, so the frame URL is the page URL.
  CefString GetFrameUrl() override { return page_url_; }
  CefString GetSelectionText() override { return CefString(); }
  bool IsEditable() override { return (flags_ & CM_TYPEFLAG_EDITABLE) != 0; }

 private:
  std::string page_url_;
  std::string link_url_;
  int x_, y_;
  int flags_ = 0;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// The built-in items that map to command ids, and how to run them when the
// handler leaves a command to the library.
struct StockItem {
  WebKitContextMenuAction action;
  int id;
};
// The WebKit stock actions that get library command ids. OnContextMenu gives any other action id
// 0. Reload-without-cache, undo and redo are not listed here; they reach RunStockCommand only when
// a handler adds them itself.
const StockItem kStockItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, MENU_ID_BACK},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, MENU_ID_FORWARD},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, MENU_ID_RELOAD},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, MENU_ID_STOPLOAD},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, MENU_ID_CUT},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, MENU_ID_COPY},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, MENU_ID_PASTE},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, MENU_ID_DELETE},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, MENU_ID_SELECT_ALL},
};

// Runs a command the handler did not handle itself. Ids it does not list do nothing. Delete is
// passed by its editing command name, as a literal string.
void RunStockCommand(WebKitWebView* view, int id) {
  switch (id) {
    case MENU_ID_BACK: webkit_web_view_go_back(view); break;
    case MENU_ID_FORWARD: webkit_web_view_go_forward(view); break;
    case MENU_ID_RELOAD: webkit_web_view_reload(view); break;
    case MENU_ID_RELOAD_NOCACHE: webkit_web_view_reload_bypass_cache(view); break;
    case MENU_ID_STOPLOAD: webkit_web_view_stop_loading(view); break;
    case MENU_ID_UNDO: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO); break;
    case MENU_ID_REDO: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO); break;
    case MENU_ID_CUT: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT); break;
    case MENU_ID_COPY: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY); break;
    case MENU_ID_PASTE: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE); break;
    case MENU_ID_DELETE: webkit_web_view_execute_editing_command(view, "Delete"); break;
    case MENU_ID_SELECT_ALL:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    default: break;
  }
}

// The handler's view of a context menu. Id -1 is a separator and id 0 is a WebKit item with no
// command id. Each item that has an original holds a GObject reference, which Clear, RemoveAt and
// the destructor release.
class MenuModelImpl : public CefMenuModel {
 public:
  struct Item {
    int id;
    std::wstring label;
    WebKitContextMenuItem* original;  // kept as is when it has no command id
  };
  ~MenuModelImpl() override {
    for (auto& item : items_)
      if (item.original) g_object_unref(item.original);
  }
  // The extra reference keeps a WebKit item alive after OnContextMenu empties WebKit's menu, until
  // the item is appended again.
  void AddOriginal(int id, const std::wstring& label, WebKitContextMenuItem* original) {
    if (original) g_object_ref(original);
    items_.push_back({id, label, original});
  }
  std::vector<Item>& items() { return items_; }

  bool Clear() override {
    for (auto& item : items_)
      if (item.original) g_object_unref(item.original);
    items_.clear();
    return true;
  }
  int GetCount() override { return static_cast<int>(items_.size()); }
  bool AddSeparator() override {
    items_.push_back({-1, L"", nullptr});
    return true;
  }
  bool AddItem(int command_id, const CefString& label) override {
    items_.push_back({command_id, label.ToWString(), nullptr});
    return true;
  }
  // Removes only the first item with this id. An id that is not present gives index -1, so
  // RemoveAt returns false.
  bool Remove(int command_id) override { return RemoveAt(GetIndexOf(command_id)); }
  bool RemoveAt(int index) override {
    if (index < 0 || index >= GetCount()) return false;
    if (items_[index].original) g_object_unref(items_[index].original);
    items_.erase(items_.begin() + index);
    return true;
  }
  int GetCommandIdAt(int index) override {
    return index >= 0 && index < GetCount() ? items_[index].id : -1;
  }
  CefString GetLabelAt(int index) override {
    return index >= 0 && index < GetCount() ? CefString(items_[index].label) : CefString();
  }
  int GetIndexOf(int command_id) override {
    for (int i = 0; i < GetCount(); ++i)
      if (items_[i].id == command_id) return i;
    return -1;
  }

 private:
  std::vector<Item> items_;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

// The data bound to one menu action. It is owned by the signal connection and freed by
// FreeMenuCommand when that connection goes away. Its browser reference keeps the browser alive
// while the menu exists.
struct MenuCommand {
  CefRefPtr<BrowserImpl> browser;
  CefRefPtr<CefContextMenuParams> params;
  int id;
};

// Runs when a rebuilt menu item is chosen. A closed browser ignores it. Otherwise the handler's
// OnContextMenuCommand goes first, and the stock command runs only when the handler returns false
// or there is no handler.
void OnMenuAction(GSimpleAction*, GVariant*, gpointer data) {
  auto* command = static_cast<MenuCommand*>(data);
  BrowserImpl* browser = command->browser.get();
  if (browser->closed()) return;
  bool handled = false;
  if (auto handler = browser->client()->GetContextMenuHandler())
    handled = handler->OnContextMenuCommand(browser, browser->GetMainFrame(), command->params,
                                            command->id, EVENTFLAG_NONE);
  if (!handled) RunStockCommand(browser->view(), command->id);
}

void FreeMenuCommand(gpointer data, GClosure*) { delete static_cast<MenuCommand*>(data); }

// ---------------------------------------------------------------------------
// Signal handlers of a web view

CefRefPtr<CefLoadHandler> LoadHandler(BrowserImpl* b) { return b->client()->GetLoadHandler(); }

// On start, the failure flag is cleared and the transition OnDecidePolicy recorded is reported. It
// is then reset, so a later load with no policy decision reports TT_EXPLICIT. On finish, OnLoadEnd
// is skipped when an error was already reported for this load. Other load events are ignored.
void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return;
  auto handler = LoadHandler(b);
  if (event == WEBKIT_LOAD_STARTED) {
    b->load_failed() = false;
    if (handler) handler->OnLoadStart(b, b->GetMainFrame(), b->transition());
    b->set_transition(TT_EXPLICIT);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (b->load_failed()) return;
    // The status stays 0 when there is no main resource or response, for example for HTML loaded
    // from a string.
    int status = 0;
    if (WebKitWebResource* res = webkit_web_view_get_main_resource(view)) {
      if (WebKitURIResponse* r = webkit_web_resource_get_response(res))
        status = static_cast<int>(webkit_uri_response_get_status_code(r));
    }
    if (handler) handler->OnLoadEnd(b, b->GetMainFrame(), status);
  }
}

// Marks the load as failed, so the WEBKIT_LOAD_FINISHED that follows the failure does not also
// send OnLoadEnd.
void ReportLoadError(BrowserImpl* b, int code, const std::string& text, const std::string& uri) {
  b->load_failed() = true;
  if (auto handler = LoadHandler(b))
    handler->OnLoadError(b, b->GetMainFrame(), static_cast<cef_errorcode_t>(code), text, uri);
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return TRUE;
  ReportLoadError(b, ErrorToCode(error), error ? error->message : "", uri ? uri : "");
  return TRUE;  // no error page of WebKit's own
}

// Returning TRUE stops WebKit from going on to emit load-failed for the same error, so the client
// hears of it only once, through the TLS code.
gboolean OnLoadFailedTls(WebKitWebView* view, gchar* uri, GTlsCertificate*,
                         GTlsCertificateFlags errors, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return TRUE;
  ReportLoadError(b, TlsFlagsToCode(errors), "certificate error", uri ? uri : "");
  return TRUE;
}

void OnUriChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return;
  if (auto handler = b->client()->GetDisplayHandler()) {
    const char* uri = webkit_web_view_get_uri(view);
    handler->OnAddressChange(b, b->GetMainFrame(), CefString(std::string(uri ? uri : "")));
  }
}

void OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return;
  if (auto handler = b->client()->GetDisplayHandler()) {
    const char* title = webkit_web_view_get_title(view);
    handler->OnTitleChange(b, CefString(std::string(title ? title : "")));
  }
}

void OnLoadingChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return;
  if (auto handler = LoadHandler(b))
    handler->OnLoadingStateChange(b, webkit_web_view_is_loading(view),
                                  webkit_web_view_can_go_back(view),
                                  webkit_web_view_can_go_forward(view));
}

// Attach passes a non-null data pointer only for enter-fullscreen, so the test tells entering from
// leaving. FALSE lets WebKit carry out the change itself.
gboolean OnFullscreen(WebKitWebView* view, gpointer data) {
  BrowserImpl* b = FromView(view);
  if (b) {
    if (auto handler = b->client()->GetDisplayHandler())
      handler->OnFullscreenModeChange(b, data != nullptr);
  }
  return FALSE;
}

// Schemes that WebKit loads itself. Any other scheme goes to OnProtocolExecution; for example,
// "mailto:a@b" is not in this set.
bool SchemeIsLoadable(const std::string& scheme) {
  static const std::set<std::string> kLoadable = {"http", "https", "file", "data",
                                                  "about", "blob", "webkit", "resource"};
  return kLoadable.count(scheme) != 0;
}

// Back and forward navigation is reported as explicit plus the forward-back flag. Navigation types
// not listed, such as "other", count as explicit.
cef_transition_type_t TransitionOf(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return TT_LINK;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return TT_FORM_SUBMIT;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return TT_RELOAD;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return static_cast<cef_transition_type_t>(TT_EXPLICIT | TT_FORWARD_BACK_FLAG);
    default: return TT_EXPLICIT;
  }
}

// Only navigation actions are handled here; other decision types fall through to WebKit's default
// (FALSE). OnBeforeBrowse returning true blocks the navigation. Without a request handler, neither
// check runs. A navigation that is allowed stores its transition for the next load start.
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri_c = webkit_uri_request_get_uri(request);
  std::string uri = uri_c ? uri_c : "";
  const char* method = webkit_uri_request_get_http_method(request);
  cef_transition_type_t transition = TransitionOf(action);
  if (auto handler = b->client()->GetRequestHandler()) {
    CefRefPtr<CefRequest> req = new RequestImpl(uri, method ? method : "GET", transition);
    if (handler->OnBeforeBrowse(b, b->GetMainFrame(), req, webkit_navigation_action_is_redirect(action))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // g_uri_parse_scheme gives null for text without a valid scheme, such as a relative reference.
    // The scheme is then empty and the navigation passes through.
    gchar* scheme = g_uri_parse_scheme(uri.c_str());
    std::string s = scheme ? scheme : "";
    g_free(scheme);
    if (!s.empty() && !SchemeIsLoadable(s)) {
      bool allow = false;
      handler->OnProtocolExecution(b, uri, allow);
      // The page never loads such a URI: it is ignored whether or not the handler allowed the
      // system's default application to open it.
      if (allow) g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  b->set_transition(transition);
  return FALSE;
}

// This runs for every resource, subresources included. The handler's answer can stop only the main
// document; RV_CANCEL for a subresource has no effect.
void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                           WebKitURIRequest* request, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return;
  auto handler = b->client()->GetRequestHandler();
  if (!handler) return;
  const char* uri = webkit_uri_request_get_uri(request);
  const char* method = webkit_uri_request_get_http_method(request);
  CefRefPtr<CefRequest> req = new RequestImpl(uri ? uri : "", method ? method : "GET", TT_EXPLICIT);
  CefRefPtr<CefRequestCallback> callback = new QuotaOrRequestCallback();
  cef_return_value_t answer = handler->OnBeforeResourceLoad(b, b->GetMainFrame(), req, callback);
  // Only the document itself can still be stopped at this point.
  if (answer == RV_CANCEL && resource == webkit_web_view_get_main_resource(view))
    webkit_web_view_stop_loading(view);
}

// Crashes, memory-limit kills and API termination map to their own statuses; any other reason
// counts as abnormal termination.
void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return;
  cef_termination_status_t status = TS_ABNORMAL_TERMINATION;
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) status = TS_PROCESS_CRASHED;
  else if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) status = TS_PROCESS_OOM;
  else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) status = TS_PROCESS_WAS_KILLED;
  if (auto handler = b->client()->GetRequestHandler()) handler->OnRenderProcessTerminated(b, status);
}

gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return TRUE;
  // Holds the browser across the client call, so it stays alive even if the client's work ends up
  // removing it from Browsers(). TRUE marks the message as handled, with no reply.
  CefRefPtr<CefBrowser> keep = b;
  b->client()->OnProcessMessageReceived(b, PID_RENDERER, cef_internal::MessageFromUser(message));
  return TRUE;
}

// FALSE, with no dialog handler, leaves the chooser to WebKit. The handler gets an empty title,
// the first preselected file as the default path, the request's MIME types as filters, and filter
// index 0.
gboolean OnFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return FALSE;
  auto handler = b->client()->GetDialogHandler();
  if (!handler) return FALSE;
  cef_file_dialog_mode_t mode = webkit_file_chooser_request_get_select_multiple(request)
                                    ? FILE_DIALOG_OPEN_MULTIPLE
                                    : FILE_DIALOG_OPEN;
  std::vector<CefString> filters;
  // WebKit's MIME type list is null-terminated; a missing list leaves the filters empty.
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
    for (; *types; ++types) filters.push_back(CefString(std::string(*types)));
  std::string default_path;
  if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request))
    if (*selected) default_path = *selected;
  CefRefPtr<CefFileDialogCallback> callback = new FileDialogCallbackImpl(request);
  return handler->OnFileDialog(b, mode, CefString(), default_path, filters, 0, callback) ? TRUE
                                                                                         : FALSE;
}

// The handler gets a null callback, so it must decide synchronously. suppress answers the dialog
// without showing anything; handled means the handler showed it; FALSE leaves the dialog to
// WebKit. Only prompts carry default text.
gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return FALSE;
  auto handler = b->client()->GetJSDialogHandler();
  if (!handler) return FALSE;
  cef_jsdialog_type_t type = JSDIALOGTYPE_ALERT;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: type = JSDIALOGTYPE_CONFIRM; break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: type = JSDIALOGTYPE_PROMPT; break;
    default: break;
  }
  bool suppress = false;
  const char* uri = webkit_web_view_get_uri(view);
  const char* text = webkit_script_dialog_get_message(dialog);
  const char* def = type == JSDIALOGTYPE_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog)
                                                : "";
  bool handled = handler->OnJSDialog(b, CefString(std::string(uri ? uri : "")), type,
                                     CefString(std::string(text ? text : "")),
                                     CefString(std::string(def ? def : "")), nullptr, suppress);
  if (suppress) return TRUE;  // answered as cancelled
  return handled ? TRUE : FALSE;
}

// The label a WebKit stock item gets in the model. Id 0 gets empty text, but such items keep their
// original WebKit item and label when the menu is rebuilt.
const char* StockLabel(int id) {
  switch (id) {
    case MENU_ID_BACK: return "Back";
    case MENU_ID_FORWARD: return "Forward";
    case MENU_ID_RELOAD: return "Reload";
    case MENU_ID_RELOAD_NOCACHE: return "Reload";
    case MENU_ID_STOPLOAD: return "Stop";
    case MENU_ID_UNDO: return "Undo";
    case MENU_ID_REDO: return "Redo";
    case MENU_ID_CUT: return "Cut";
    case MENU_ID_COPY: return "Copy";
    case MENU_ID_PASTE: return "Paste";
    case MENU_ID_DELETE: return "Delete";
    case MENU_ID_SELECT_ALL: return "Select All";
    default: return "";
  }
}

// Mirrors WebKit's menu into a model, lets OnBeforeContextMenu edit it, and rebuilds WebKit's menu
// from the result. An empty model suppresses the menu (TRUE). Otherwise FALSE lets WebKit show the
// rebuilt menu.
gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                       WebKitHitTestResult* hit, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return FALSE;
  auto handler = b->client()->GetContextMenuHandler();
  if (!handler) return FALSE;
  double x = 0, y = 0;
  // Without an event, for example a keyboard-invoked menu, the position is 0,0.
  if (event) gdk_event_get_coords(event, &x, &y);
  const char* uri = webkit_web_view_get_uri(view);
  CefRefPtr<CefContextMenuParams> params =
      new ContextMenuParamsImpl(hit, uri ? uri : "", static_cast<int>(x), static_cast<int>(y));
  CefRefPtr<MenuModelImpl> model = new MenuModelImpl();
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      model->AddSeparator();
      continue;
    }
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    int id = 0;  // 0: a WebKit item without a command id of its own
    // The last matching entry wins; each action appears at most once in the table.
    for (const auto& stock : kStockItems)
      if (stock.action == action) id = stock.id;
    model->AddOriginal(id, CefUtf8ToWide(StockLabel(id)), item);
  }
  handler->OnBeforeContextMenu(b, b->GetMainFrame(), params, model.get());
  if (model->GetCount() == 0) return TRUE;  // no menu at all

  // Rebuild the menu from the model. Items with a command id go through the
  // handler's OnContextMenuCommand; WebKit's other items stay as they are.
  std::vector<WebKitContextMenuItem*> rebuilt;
  for (auto& item : model->items()) {
    if (item.id == -1) {
      rebuilt.push_back(webkit_context_menu_item_new_separator());
    } else if (item.id == 0) {
      // Re-appending the original item works because the model still holds a reference to it after
      // remove_all below.
      if (item.original) rebuilt.push_back(item.original);  // the model keeps its reference
    } else {
      // Each command item gets its own action, named from its id; for example, id 100 gives
      // "cef-menu-100". Its MenuCommand is freed when the connection is destroyed.
      std::string name = "cef-menu-" + std::to_string(item.id);
      GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
      g_signal_connect_data(action, "activate", G_CALLBACK(OnMenuAction),
                            new MenuCommand{b, params, item.id}, FreeMenuCommand,
                            static_cast<GConnectFlags>(0));
      std::string label = CefWideToUtf8(item.label);
      rebuilt.push_back(
          webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr));
      // Drops the local reference; the menu item now holds the action.
      g_object_unref(action);
    }
  }
  // The menu must be emptied before appending, or WebKit's items would appear twice. Originals
  // survive the removal through the model, which lives until the function returns.
  webkit_context_menu_remove_all(menu);
  for (auto* item : rebuilt) webkit_context_menu_append(menu, item);
  return FALSE;
}

// ---------------------------------------------------------------------------
// Downloads

struct DownloadState {
  // Shared by the four signal handlers of one download. Its browser reference keeps the browser
  // object alive for as long as the download's handlers are connected.
  CefRefPtr<BrowserImpl> browser;
  CefRefPtr<DownloadItemImpl> item;
};

void NotifyDownload(DownloadState* state) {
  if (state->browser->closed()) return;
  if (auto handler = state->browser->client()->GetDownloadHandler())
    handler->OnDownloadUpdated(state->browser.get(), state->item.get(), state->item.get());
}

// The handler must call Continue synchronously, or the download is cancelled. An empty path means
// the user's download directory plus the suggested name: for example, "a.zip" with downloads in
// /home/u/Downloads gives /home/u/Downloads/a.zip, set as a file URI. TRUE tells WebKit the
// destination has been decided.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  state->item->set_suggested(suggested ? suggested : "");
  auto handler = state->browser->closed() ? nullptr : state->browser->client()->GetDownloadHandler();
  CefRefPtr<BeforeDownloadCallbackImpl> callback = new BeforeDownloadCallbackImpl();
  if (handler)
    handler->OnBeforeDownload(state->browser.get(), state->item.get(),
                              CefString(std::string(suggested ? suggested : "")), callback.get());
  if (!callback->continued_) {
    webkit_download_cancel(download);  // nobody asked for it
    return TRUE;
  }
  std::string path = callback->path_;
  if (path.empty()) {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // Falls back to the home directory when no download directory is known, and to the name
    // "download" when WebKit suggests none.
    gchar* joined = g_build_filename(dir ? dir : g_get_home_dir(), suggested ? suggested : "download",
                                     nullptr);
    path = joined;
    g_free(joined);
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // g_filename_to_uri accepts only absolute paths; for a relative path no destination is set.
  if (uri) webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void OnDownloadProgress(WebKitDownload*, guint64, gpointer data) {
  NotifyDownload(static_cast<DownloadState*>(data));
}

// Because "finished" follows "failed", a failed download keeps state 2 here and is reported once,
// through this notification.
void OnDownloadFinished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  if (state->item->IsInProgress()) state->item->set_state(1);
  NotifyDownload(state);
}

// Records the failure only; the client is told when "finished" fires afterward.
void OnDownloadFailed(WebKitDownload*, GError*, gpointer data) {
  static_cast<DownloadState*>(data)->item->set_state(2);
}

void FreeDownloadState(gpointer data, GClosure*) { delete static_cast<DownloadState*>(data); }

// Downloads with no view, or whose view is not an open browser, are cancelled at once. The other
// downloads get a state object shared by all their signal handlers.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  BrowserImpl* b = view ? FromView(view) : nullptr;
  if (!b) {
    webkit_download_cancel(download);
    return;
  }
  auto* state = new DownloadState{b, new DownloadItemImpl(download)};
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), state);
  g_signal_connect(download, "received-data", G_CALLBACK(OnDownloadProgress), state);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), state);
  // Last handler owns the state: "finished" follows "failed" as well.
  g_signal_connect_data(download, "finished", G_CALLBACK(OnDownloadFinished), state,
                        FreeDownloadState, static_cast<GConnectFlags>(0));
}

// ---------------------------------------------------------------------------
// Creation and closing

GtkWidget* NewView(WebKitWebView* related);
// OnViewDestroyed and OnCreate are used by Attach and FinishClose before their definitions.
void OnViewDestroyed(GtkWidget* view, gpointer);
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer);

// Every handler is connected with null data and finds its browser through FromView. FinishClose
// disconnects them again by function. Registering in Browsers() comes last, and the map's
// reference keeps the browser alive from then on.
void BrowserImpl::Attach() {
  GObject* v = G_OBJECT(view_);
  g_signal_connect(v, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(v, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(v, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedTls), nullptr);
  g_signal_connect(v, "notify::uri", G_CALLBACK(OnUriChanged), nullptr);
  g_signal_connect(v, "notify::title", G_CALLBACK(OnTitleChanged), nullptr);
  g_signal_connect(v, "notify::is-loading", G_CALLBACK(OnLoadingChanged), nullptr);
  g_signal_connect(v, "enter-fullscreen", G_CALLBACK(OnFullscreen), GINT_TO_POINTER(1));
  g_signal_connect(v, "leave-fullscreen", G_CALLBACK(OnFullscreen), nullptr);
  g_signal_connect(v, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(v, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), nullptr);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(OnProcessTerminated), nullptr);
  g_signal_connect(v, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
  g_signal_connect(v, "run-file-chooser", G_CALLBACK(OnFileChooser), nullptr);
  g_signal_connect(v, "script-dialog", G_CALLBACK(OnScriptDialog), nullptr);
  g_signal_connect(v, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  g_signal_connect(v, "create", G_CALLBACK(OnCreate), nullptr);
  g_signal_connect(v, "destroy", G_CALLBACK(OnViewDestroyed), nullptr);
  Browsers()[view_] = this;
}

// Balances the AddRef in NotifyCreated. OnAfterCreated is skipped when the browser closed before
// the idle ran.
gboolean NotifyCreatedIdle(gpointer data) {
  auto* b = static_cast<BrowserImpl*>(data);
  if (!b->closed()) {
    if (auto handler = b->client()->GetLifeSpanHandler()) handler->OnAfterCreated(b);
  }
  b->Release();
  return G_SOURCE_REMOVE;
}

// Delays OnAfterCreated to an idle callback, so it runs after the current call returns. The added
// reference keeps the browser alive until that callback.
void BrowserImpl::NotifyCreated() {
  AddRef();
  g_idle_add_full(G_PRIORITY_DEFAULT, NotifyCreatedIdle, this, nullptr);
}

gboolean FinishCloseIdle(gpointer data) {
  auto* b = static_cast<BrowserImpl*>(data);
  b->FinishClose();
  b->Release();
  return G_SOURCE_REMOVE;
}

// force_close is not used. The close runs from an idle callback, and close_posted_ makes repeated
// calls queue only one. The added reference keeps the browser alive until FinishCloseIdle releases
// it.
void BrowserImpl::CloseBrowser(bool force_close) {
  (void)force_close;
  if (closed_ || close_posted_) return;
  close_posted_ = true;
  AddRef();
  g_idle_add_full(G_PRIORITY_DEFAULT, FinishCloseIdle, this, nullptr);
}

// Tells the client, then takes the view down. Runs once, whether the close
// was asked for or the view's window went away first.
void BrowserImpl::FinishClose() {
  // OnBeforeClose runs before closed_ is set, so the handler can still use the browser. `keep`
  // holds the browser through the final erase, which may drop the map's last reference.
  if (closed_) return;
  CefRefPtr<BrowserImpl> keep = this;
  if (auto handler = client_->GetLifeSpanHandler()) handler->OnBeforeClose(this);
  closed_ = true;
  // OnViewDestroyed is disconnected before the widget is destroyed, so the destruction below does
  // not re-enter this method.
  g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(OnViewDestroyed), nullptr);
  for (auto fn : {reinterpret_cast<gpointer>(OnLoadChanged), reinterpret_cast<gpointer>(OnLoadFailed),
                  reinterpret_cast<gpointer>(OnLoadFailedTls), reinterpret_cast<gpointer>(OnUriChanged),
                  reinterpret_cast<gpointer>(OnTitleChanged), reinterpret_cast<gpointer>(OnLoadingChanged),
                  reinterpret_cast<gpointer>(OnFullscreen), reinterpret_cast<gpointer>(OnDecidePolicy),
                  reinterpret_cast<gpointer>(OnResourceLoadStarted),
                  reinterpret_cast<gpointer>(OnProcessTerminated), reinterpret_cast<gpointer>(OnUserMessage),
                  reinterpret_cast<gpointer>(OnFileChooser), reinterpret_cast<gpointer>(OnScriptDialog),
                  reinterpret_cast<gpointer>(OnContextMenu), reinterpret_cast<gpointer>(OnCreate)}) {
    g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, fn, nullptr);
  }
  // An embedded browser is taken down through its child window. Otherwise the pop-up's own window,
  // or the bare view, is destroyed. The in-destruction check covers the case where this call came
  // from the view's own destroy signal.
  if (hwnd_ && IsWindow(hwnd_)) {
    DestroyWindow(hwnd_);
  } else {
    GtkWidget* widget = toplevel_ ? toplevel_ : GTK_WIDGET(view_);
    if (!gtk_widget_in_destruction(widget)) gtk_widget_destroy(widget);
  }
  Browsers().erase(view_);
}

// Handles a view destroyed from outside a CloseBrowser call, for example when the user closes a
// pop-up window. The local reference keeps the browser alive through FinishClose.
void OnViewDestroyed(GtkWidget* view, gpointer) {
  auto it = Browsers().find(WEBKIT_WEB_VIEW(view));
  if (it == Browsers().end()) return;
  CefRefPtr<BrowserImpl> b = it->second;
  b->FinishClose();
}

// A related view is created with the opener's view as its relation. Otherwise the view uses the
// context and settings CefInitialize made.
GtkWidget* NewView(WebKitWebView* related) {
  GtkWidget* view = related ? webkit_web_view_new_with_related_view(related)
                            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                      State().context, "settings", State().settings,
                                                      nullptr));
  return view;
}

// The view's floating reference is sunk first. A view is embedded in a child window only when
// there is a parent window, the browser is not a pop-up, and the child window could be created.
// Otherwise it gets a top-level window, whose size falls back per side: for example, width 0 and
// height 500 give 800 by 500.
CefRefPtr<BrowserImpl> MakeBrowser(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                   WebKitWebView* related, bool popup) {
  GtkWidget* view = NewView(related);
  g_object_ref_sink(view);
  GtkWidget* toplevel = nullptr;
  HWND hwnd = nullptr;
  if (info.parent_window && !popup) {
    RECT rect;
    rect.left = info.x, rect.top = info.y;
    rect.right = info.x + info.width, rect.bottom = info.y + info.height;
    hwnd = CreateChildWindow(info.parent_window, view, rect, info.style | WS_CHILD);
  }
  if (!hwnd) {
    toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    std::string title = info.window_name.ToString();
    gtk_window_set_title(GTK_WINDOW(toplevel), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(toplevel), info.width > 0 ? info.width : 800,
                                info.height > 0 ? info.height : 600);
    gtk_container_add(GTK_CONTAINER(toplevel), view);
    gtk_widget_show_all(toplevel);
  }
  CefRefPtr<BrowserImpl> b = new BrowserImpl(WEBKIT_WEB_VIEW(view), client, popup, toplevel, hwnd);
  g_object_unref(view);  // the container and the browser hold it now
  b->Attach();
  return b;
}

// Answers WebKit's request for a new view. A handler returning true, or setting the client to
// null, blocks the pop-up. A link click counts as a foreground tab and anything else as a pop-up.
// The features, settings and no_js values are not read after the handler returns. The new view
// always goes into its own top-level window.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  BrowserImpl* b = FromView(view);
  if (!b) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* frame_name = webkit_navigation_action_get_frame_name(action);
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  cef_window_open_disposition_t disposition =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
          ? WOD_NEW_FOREGROUND_TAB
          : WOD_NEW_POPUP;
  CefPopupFeatures features;
  CefWindowInfo info;
  CefRefPtr<CefClient> client = b->client();
  CefBrowserSettings settings;
  bool no_js = false;
  auto handler = b->client()->GetLifeSpanHandler();
  if (handler && handler->OnBeforePopup(b, b->GetMainFrame(), CefString(std::string(target ? target : "")),
                                        CefString(std::string(frame_name ? frame_name : "")),
                                        disposition, gesture, features, info, client, settings, &no_js))
    return nullptr;
  if (!client) return nullptr;
  CefRefPtr<BrowserImpl> popup = MakeBrowser(info, client, view, true);
  popup->NotifyCreated();
  return GTK_WIDGET(popup->view());
}

// ---------------------------------------------------------------------------
// Cookies

class CookieManagerImpl;
// Null until CefInitialize stores the manager; never freed.
CefRefPtr<CookieManagerImpl>& GlobalCookieManager() {
  static auto* manager = new CefRefPtr<CookieManagerImpl>();
  return *manager;
}

// Queues fn on the default main context. GLib runs it at once when the caller already owns that
// context, so callbacks may complete before the calling method returns. The heap copy of fn is
// deleted by the destroy notify after it runs.
template <typename F>
void OnMainThread(F&& fn) {
  auto* task = new std::function<void()>(std::forward<F>(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string HostOf(const std::string& url, std::string* scheme) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::string();
  const char* host = g_uri_get_host(uri);
  std::string out = host ? host : "";
  if (scheme) *scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  g_uri_unref(uri);
  return out;
}

bool DomainMatches(const std::string& host, std::string domain) {
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  if (g_ascii_strcasecmp(host.c_str(), domain.c_str()) == 0) return true;
  return host.size() > domain.size() &&
         g_ascii_strcasecmp(host.c_str() + host.size() - domain.size(), domain.c_str()) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// Creation and last-access times stay all zero. The expiry is taken in whole seconds, so its
// milliseconds are 0.
CefCookie FromSoup(SoupCookie* c) {
  CefCookie out;
  out.name = CefUtf8ToWide(soup_cookie_get_name(c));
  out.value = CefUtf8ToWide(soup_cookie_get_value(c));
  out.domain = CefUtf8ToWide(soup_cookie_get_domain(c));
  out.path = CefUtf8ToWide(soup_cookie_get_path(c));
  out.secure = soup_cookie_get_secure(c);
  out.httponly = soup_cookie_get_http_only(c);
  if (GDateTime* expires = soup_cookie_get_expires(c)) {
    out.has_expires = 1;
    cef_time_from_doublet(static_cast<double>(g_date_time_to_unix(expires)), &out.expires);
  }
  return out;
}

class CookieManagerImpl : public CefCookieManager {
 public:
  explicit CookieManagerImpl(WebKitCookieManager* manager) : manager_(manager) {
    g_object_ref(manager_);
  }
  ~CookieManagerImpl() override { g_object_unref(manager_); }

  void SetSupportedSchemes(const std::vector<CefString>& schemes,
                           CefRefPtr<CefCompletionCallback> callback) override {
    // WebKit stores cookies of http and https; other schemes keep none.
    State().cookieable_schemes = schemes;
    if (callback) OnMainThread([callback] { callback->OnComplete(); });
  }

  // Validation runs on the calling thread and can fail synchronously. The cookie itself is built
  // and stored on the main thread from the captured copies. Returning true means only that the
  // work was queued; the callback later gets the store's result. An empty domain makes the cookie
  // host-only.
  bool SetCookie(const CefString& url, const CefCookie& cookie,
                 CefRefPtr<CefSetCookieCallback> callback) override {
    std::string scheme;
    std::string host = HostOf(url.ToString(), &scheme);
    if (host.empty() || (scheme != "http" && scheme != "https") || cookie.name.empty()) return false;
    std::string domain = CefWideToUtf8(cookie.domain);
    if (domain.empty()) domain = host;
    else if (!DomainMatches(host, domain)) return false;
    std::string path = CefWideToUtf8(cookie.path);
    if (path.empty()) path = "/";
    std::string name = CefWideToUtf8(cookie.name), value = CefWideToUtf8(cookie.value);
    bool secure = cookie.secure != 0, httponly = cookie.httponly != 0;
    double expires = 0;
    // Expiry is used only when the cookie has one and the time converts; a zero year or a failed
    // conversion leaves a session cookie.
    bool has_expires = cookie.has_expires && cef_time_to_doublet(&cookie.expires, &expires);
    CefRefPtr<CookieManagerImpl> self = this;
    OnMainThread([=] {
      // Max-age -1 makes a session cookie unless an expiry is set just below.
      SoupCookie* c = soup_cookie_new(name.c_str(), value.c_str(), domain.c_str(), path.c_str(), -1);
      soup_cookie_set_secure(c, secure);
      soup_cookie_set_http_only(c, httponly);
      if (has_expires) {
        GDateTime* when = g_date_time_new_from_unix_utc(static_cast<gint64>(expires));
        soup_cookie_set_expires(c, when);
        g_date_time_unref(when);
      }
      // The callback reference is held on the heap across the asynchronous call and freed in the
      // completion.
      auto* pending = new CefRefPtr<CefSetCookieCallback>(callback);
      webkit_cookie_manager_add_cookie(
          self->manager_, c, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* cb = static_cast<CefRefPtr<CefSetCookieCallback>*>(data);
            gboolean ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                  result, nullptr);
            if (*cb) (*cb)->OnComplete(ok);
            delete cb;
          },
          pending);
      soup_cookie_free(c);
    });
    return true;
  }

  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override {
    return Visit(std::string(), visitor);
  }
  bool VisitUrlCookies(const CefString& url, bool includeHttpOnly,
                       CefRefPtr<CefCookieVisitor> visitor) override {
    (void)includeHttpOnly;
    // An empty URL is refused here, because Visit treats an empty URL as "every cookie".
    if (url.empty()) return false;
    return Visit(url.ToString(), visitor);
  }
  bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override {
    // An empty URL clears every cookie in the data manager, and the callback gets -1 instead of a
    // count.
    if (url.empty()) {
      OnMainThread([callback] {
        webkit_website_data_manager_clear(
            webkit_web_context_get_website_data_manager(State().context), WEBKIT_WEBSITE_DATA_COOKIES,
            0, nullptr, nullptr, nullptr);
        if (callback) callback->OnComplete(-1);
      });
      return true;
    }
    std::string name = cookie_name.ToString();
    // Marks for deletion the cookies whose name matches (every cookie when the name is empty) and
    // reports the count when it reaches the last cookie.
    struct Deleter : CefCookieVisitor {
      std::string name;
      int deleted = 0;
      CefRefPtr<CefDeleteCookiesCallback> callback;
      bool Visit(const CefCookie& cookie, int count, int total, bool& del) override {
        if (name.empty() || CefWideToUtf8(cookie.name) == name) {
          del = true;
          ++deleted;
        }
        // count is zero-based, so count + 1 equals total only at the last cookie: with three
        // cookies, at count 2.
        if (count + 1 == total && callback) callback->OnComplete(deleted);
        return true;
      }
      IMPLEMENT_REFCOUNTING(Deleter);
    };
    CefRefPtr<Deleter> deleter = new Deleter();
    deleter->name = name;
    deleter->callback = callback;
    return Visit(url.ToString(), deleter.get());
  }
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
    if (callback) OnMainThread([callback] { callback->OnComplete(); });
    return true;
  }

 private:
  // Carries the manager, the visitor and the all-cookies choice through the asynchronous fetch;
  // the completion deletes it.
  struct VisitState {
    CefRefPtr<CookieManagerImpl> self;
    CefRefPtr<CefCookieVisitor> visitor;
    bool all;
  };
  // Returns true once the visit is queued; the visitor runs later, on the main thread. Each cookie
  // the visitor marks is deleted as it goes. Returning false stops the visit, but earlier
  // deletions stand.
  bool Visit(const std::string& url, CefRefPtr<CefCookieVisitor> visitor) {
    if (!visitor) return false;
    CefRefPtr<CookieManagerImpl> self = this;
    OnMainThread([self, visitor, url] {
      auto* state = new VisitState{self, visitor, url.empty()};
      auto done = [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* st = static_cast<VisitState*>(data);
        GList* cookies =
            st->all ? webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                   result, nullptr)
                    : webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                               result, nullptr);
        // The total is counted before the loop, so with three cookies the visitor sees count 0, 1
        // and 2, each with total 3.
        int total = static_cast<int>(g_list_length(cookies));
        int count = 0;
        for (GList* l = cookies; l; l = l->next, ++count) {
          auto* c = static_cast<SoupCookie*>(l->data);
          bool del = false;
          bool go_on = st->visitor->Visit(FromSoup(c), count, total, del);
          if (del) webkit_cookie_manager_delete_cookie(st->self->manager_, c, nullptr, nullptr, nullptr);
          if (!go_on) break;
        }
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        delete st;
      };
      if (url.empty())
        webkit_cookie_manager_get_all_cookies(self->manager_, nullptr, done, state);
      else
        webkit_cookie_manager_get_cookies(self->manager_, url.c_str(), nullptr, done, state);
    });
    return true;
  }

  WebKitCookieManager* manager_;
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

// ---------------------------------------------------------------------------
// Start-up helpers

class SchemeRegistrarImpl : public CefSchemeRegistrar {
 public:
  // Every registration is refused, whatever its arguments.
  bool AddCustomScheme(const CefString&, bool, bool, bool, bool, bool, bool) override {
    return false;  // no custom schemes on this platform
  }
};

// Used to place the web extension directory next to this executable and to pass this executable's
// path to each web process.
std::string ExecutablePath() {
  char path[4096];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  return std::string(path, n);
}

#if defined(__SANITIZE_ADDRESS__)
// Declared only so their addresses can be given to dladdr, which names the library that defines
// each one.
extern "C" void __asan_init();
extern "C" void __ubsan_handle_add_overflow();

// The renderer module carries the same instrumentation as this program, but
// WebKit's web process is not instrumented: preload the sanitizer runtimes
// into the processes WebKit starts (they inherit our environment).
void PreloadSanitizerRuntimes() {
  // Only runtimes that come from shared libraries (".so" in the file name) are collected; a
  // runtime linked into the executable itself is skipped. Nothing changes when the list is already
  // present. Otherwise it goes in front of any existing value: for example, an existing "libx.so"
  // becomes "<asan>:<ubsan>:libx.so".
  std::string preload;
  for (void* symbol : {reinterpret_cast<void*>(&__asan_init),
                       reinterpret_cast<void*>(&__ubsan_handle_add_overflow)}) {
    Dl_info info{};
    if (dladdr(symbol, &info) && info.dli_fname && std::strstr(info.dli_fname, ".so")) {
      if (!preload.empty()) preload += ":";
      preload += info.dli_fname;
    }
  }
  if (preload.empty()) return;
  const char* existing = g_getenv("LD_PRELOAD");
  if (existing && std::strstr(existing, preload.c_str())) return;
  if (existing && *existing) preload += std::string(":") + existing;
  g_setenv("LD_PRELOAD", preload.c_str(), TRUE);
}
#endif

// Runs whenever WebKit starts a web process. It hands that process a dictionary holding this
// executable's path under kInitExecutable.
void OnInitializeWebExtensions(WebKitWebContext* context, gpointer) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", cef_internal::kInitExecutable,
                        g_variant_new_string(ExecutablePath().c_str()));
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_builder_end(&builder));
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points of the browser role

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> request_context) {
  (void)settings, (void)request_context;
  // Works only after CefInitialize has set the browser role, and only with a client. settings and
  // request_context are not used. An empty URL creates a browser that loads nothing.
  if (cef_internal::CurrentRole() != cef_internal::Role::kBrowser || !client) return false;
  CefRefPtr<BrowserImpl> b = MakeBrowser(window_info, client, nullptr, false);
  if (!url.empty()) webkit_web_view_load_uri(b->view(), url.ToString().c_str());
  b->NotifyCreated();
  return true;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  (void)args, (void)windows_sandbox_info;
  BrowserState& state = State();
  // Must run before any browser is created. The environment variables below are set before the web
  // context exists, so the processes WebKit starts inherit them.
  if (state.context) return false;  // once per process
  if (!gtk_init_check(nullptr, nullptr)) return false;

  CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine();
  if (application) application->OnBeforeCommandLineProcessing(CefString(), command_line);
  if (application) {
    SchemeRegistrarImpl registrar;
    application->OnRegisterCustomSchemes(&registrar);
  }

  int debug_port = settings.remote_debugging_port;
  if (command_line->HasSwitch("remote-debugging-port"))
    debug_port = std::atoi(command_line->GetSwitchValue("remote-debugging-port").ToString().c_str());
  if (debug_port > 0) {
    // WebKit's inspector server, reachable with a browser at this address.
    std::string address = "127.0.0.1:" + std::to_string(debug_port);
    g_setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), TRUE);
  }
#if defined(__SANITIZE_ADDRESS__)
  PreloadSanitizerRuntimes();
#endif

  std::string cache = settings.cache_path.ToString();
  // With a cache path, data and cache live under that directory, and cookies persist in an SQLite
  // store named "Cookies" there. Without one, everything is ephemeral.
  WebKitWebsiteDataManager* data_manager =
      cache.empty() ? webkit_website_data_manager_new_ephemeral()
                    : webkit_website_data_manager_new("base-data-directory", cache.c_str(),
                                                      "base-cache-directory", cache.c_str(), nullptr);
  state.context = webkit_web_context_new_with_website_data_manager(data_manager);
  WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(state.context);
  if (!cache.empty()) {
    gchar* store = g_build_filename(cache.c_str(), "Cookies", nullptr);
    webkit_cookie_manager_set_persistent_storage(cookies, store, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(store);
  }
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  // The context keeps the data manager; only the local reference is dropped.
  g_object_unref(data_manager);

  std::string log_file = settings.log_file.ToString();
  if (!log_file.empty()) {
    // Opening in append mode and closing at once only creates the log file when it is missing;
    // nothing is written.
    FILE* f = std::fopen(log_file.c_str(), "a");
    if (f) std::fclose(f);
  }

  std::string exe = ExecutablePath();
  gchar* exe_dir = g_path_get_dirname(exe.c_str());
  // The web extension module is looked up in a "cef" directory next to the executable: for
  // example, /opt/app/bin/client gives /opt/app/bin/cef.
  gchar* ext_dir = g_build_filename(exe_dir, "cef", nullptr);
  webkit_web_context_set_web_extensions_directory(state.context, ext_dir);
  g_free(ext_dir);
  g_free(exe_dir);
  g_signal_connect(state.context, "initialize-web-extensions",
                   G_CALLBACK(OnInitializeWebExtensions), nullptr);
  g_signal_connect(state.context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);

  state.settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(state.settings, TRUE);
  if (debug_port > 0) webkit_settings_set_enable_developer_extras(state.settings, TRUE);
  // Either switch turns hardware acceleration off for every view that uses these settings.
  if (command_line->HasSwitch("disable-gpu") || command_line->HasSwitch("disable-gpu-compositing"))
    webkit_settings_set_hardware_acceleration_policy(state.settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  state.app = application;
  GlobalCookieManager() = new CookieManagerImpl(cookies);
  // The role is set last, so a CreateBrowser call from OnContextInitialized below succeeds.
  cef_internal::SetRole(cef_internal::Role::kBrowser);
  if (application) {
    if (auto handler = application->GetBrowserProcessHandler()) handler->OnContextInitialized();
  }
  return true;
}

// Returns -1 when there is no --type switch, meaning the caller is the browser process and should
// go on to CefInitialize. The renderer type returns the renderer's result. Any other type returns
// 0 at once.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* windows_sandbox_info) {
  (void)args, (void)windows_sandbox_info;
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  if (!line->HasSwitch("type")) return -1;
  std::string type = line->GetSwitchValue("type").ToString();
  if (application) application->OnBeforeCommandLineProcessing(CefString(type), line);
  if (type == "renderer") return cef_internal::RunRenderer(application);
  return 0;
}

void CefShutdown() {}

// Null before CefInitialize, and then the callback is not called. Otherwise the callback is queued
// through OnMainThread.
CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  CefRefPtr<CookieManagerImpl> manager = GlobalCookieManager();
  if (manager && callback) OnMainThread([callback] { callback->OnComplete(); });
  return manager.get();
}

