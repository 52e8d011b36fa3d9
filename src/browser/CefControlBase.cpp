/*
 * Implements the web-view control's side of the browser: it loads URLs and HTML, registers native
 * functions with the script bridge, opens and closes developer tools, and answers the
 * BrowserHandler's delegate calls. Most delegate calls hand their arguments to the matching user
 * callback when one is set and fall back to the browser's default result otherwise. Work asked for
 * before the browser exists is queued on the handler with AddAfterCreateTask as weak callbacks
 * that repeat the same method later. Failed loads and repeated renderer deaths end in a UTF-8
 * error page loaded as a base64 data URI, and native-callback results go to the thread of the
 * latest native call when one is recorded.
 */
#include "browser/CefControlBase.h"

#include <chrono>
#include <cstdio>

#include "include/cef_parser.h"
#include "kit/nbase/thread_registry.h"
#include "log/loguru2.h"
#include "utils/TextConvert.h"
#include "utils/UiThreadId.h"

namespace ui {

namespace {
// Turns a termination status into the phrase used in the two log lines of
// OnRenderProcessTerminated; any status not listed logs as "abnormal end".
const char* TerminationName(cef_termination_status_t status) {
  switch (status) {
    case TS_PROCESS_WAS_KILLED: return "killed";
    case TS_PROCESS_CRASHED: return "crashed";
    case TS_PROCESS_OOM: return "out of memory";
    default: return "abnormal end";
  }
}
}  // namespace

CefControlBase::CefControlBase() = default;

// BrowserHandler is reference counted and can outlive this control, so both back-pointers are
// cleared here; tasks already posted to the delegate rely on its weak flag instead.
CefControlBase::~CefControlBase() {
  // No later event of the browser may reach this control.
  if (browser_handler_) {
    browser_handler_->SetHostWindow(nullptr);
    browser_handler_->SetHandlerDelegate(nullptr);
  }
}

// With a browser the URL goes straight to its main frame, and nothing happens if there is none;
// before the browser exists the call is queued on the handler and simply repeated once it is
// created.
void CefControlBase::LoadURL(const CefString& url) {
  if (!browser_handler_) return;
  if (CefRefPtr<CefBrowser> browser = browser_handler_->GetBrowser()) {
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(url);
    return;
  }
  // The url is copied into the lambda because the reference will be gone by the time the queued
  // task runs; ToWeakCallback drops the task if this control has been destroyed first.
  CefString copy = url;
  browser_handler_->AddAfterCreateTask(ToWeakCallback([this, copy]() { LoadURL(copy); }));
}

void CefControlBase::LoadString(const CefString& html, const CefString& url) {
  if (!browser_handler_) return;
  if (CefRefPtr<CefBrowser> browser = browser_handler_->GetBrowser()) {
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadString(html, url);
    return;
  }
  // Same queuing as LoadURL; both strings are copied for the same reason.
  CefString html_copy = html, url_copy = url;
  browser_handler_->AddAfterCreateTask(
      ToWeakCallback([this, html_copy, url_copy]() { LoadString(html_copy, url_copy); }));
}

// Does nothing while no browser exists; unlike LoadURL it is not queued.
void CefControlBase::Refresh() {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->Reload();
}

CefRefPtr<CefBrowser> CefControlBase::GetBrowser() {
  return browser_handler_ ? browser_handler_->GetBrowser() : nullptr;
}

// Fails with false until the browser exists and a bridge is set. The wide name is converted to
// UTF-8; a global function is registered with no browser, any other one is tied to the current
// browser.
bool CefControlBase::RegisterCppFunc(const std::wstring& function_name,
                                     nim_cef::CppFunction function, bool global_function) {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser || !js_bridge_) return false;
  CefString name(WideToUtf8(function_name));
  return js_bridge_->RegisterCppFunction(name, std::move(function),
                                         global_function ? nullptr : browser);
}

bool CefControlBase::TryCloseBrowser() { return false; }

// With no browser yet, the attach is queued on the handler and, when that task runs, posted again
// to the UI thread as a weak call with a null view; true is returned in both cases.
bool CefControlBase::AttachDevTools(Control* view) {
  (void)view;
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser) {
    if (browser_handler_) {
      browser_handler_->AddAfterCreateTask(ToWeakCallback([this]() {
        nbase::ThreadRegistry::PostTo(kUiThreadId,
                                      ToWeakCallback([this]() { AttachDevTools(nullptr); }));
      }));
    }
    return true;
  }
  // The tools get a window of 900 by 700 and their own fresh BrowserHandler as client, with no
  // host window or delegate set on it; devtools_visible_callback then reports true.
  CefWindowInfo info;
  info.window_name = "cef_devtools";
  info.style = 0x16cf0000;
  info.width = 900;
  info.height = 700;
  CefBrowserSettings settings;
  CefRefPtr<nim_cef::BrowserHandler> client = new nim_cef::BrowserHandler();
  browser->GetHost()->ShowDevTools(info, client.get(), settings, CefPoint());
  devtools_attached_ = true;
  if (devtools_visible_callback) devtools_visible_callback(true);
  return true;
}

// Acts only when tools were attached and the browser still exists, then clears the flag and
// reports false to devtools_visible_callback.
void CefControlBase::DetachDevTools() {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!devtools_attached_ || !browser) return;
  browser->GetHost()->CloseDevTools();
  devtools_attached_ = false;
  if (devtools_visible_callback) devtools_visible_callback(false);
}

std::wstring CefControlBase::StripUrlFragment(const std::wstring& url) {
  size_t hash = url.find(L'#');
  return hash == std::wstring::npos ? url : url.substr(0, hash);
}

// ---------------------------------------------------------------------------
// Delegate operations

void CefControlBase::OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t,
                             const std::vector<CefRect>&, const void*, int, int) {}
void CefControlBase::OnPopupShow(CefRefPtr<CefBrowser>, bool) {}
void CefControlBase::OnPopupSize(CefRefPtr<CefBrowser>, const CefRect&) {}

void CefControlBase::UpdateWindowPos() { PlaceAt(CurrentRect(true)); }

void CefControlBase::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefContextMenuParams> params,
                                         CefRefPtr<CefMenuModel> model) {
  if (before_context_menu_callback) before_context_menu_callback(browser, frame, params, model);
}

// No callback means false, which leaves the command to CEF's default handling.
bool CefControlBase::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefContextMenuParams> params, int command_id,
                                          cef_event_flags_t event_flags) {
  return context_menu_command_callback &&
         context_menu_command_callback(browser, frame, params, command_id, event_flags);
}

// url_change_callback hears every frame's change. For the main frame the stored URL is replaced by
// the frame's own URL, and main_url_change_callback fires only when the part before '#' differs:
// "a.html#x" to "a.html#y" stays silent, "a.html" to "b.html" fires with old and new.
void CefControlBase::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     const CefString& url) {
  if (url_change_callback) url_change_callback(browser, frame, url.ToWString());
  if (frame && frame->IsMain()) {
    std::wstring old_url = main_frame_url_;
    main_frame_url_ = frame->GetURL().ToWString();
    if (main_url_change_callback &&
        StripUrlFragment(old_url) != StripUrlFragment(main_frame_url_))
      main_url_change_callback(browser, frame, old_url, main_frame_url_);
  }
}

void CefControlBase::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  if (title_change_callback) title_change_callback(browser, title.ToWString());
}

void CefControlBase::OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {
  if (fullscreen_change_callback) fullscreen_change_callback(browser, fullscreen);
}

void CefControlBase::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading,
                                          bool canGoBack, bool canGoForward) {
  if (loading_state_callback) loading_state_callback(browser, isLoading, canGoBack, canGoForward);
}

void CefControlBase::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 cef_transition_type_t transition_type) {
  if (load_start_callback) load_start_callback(browser, frame, transition_type);
}

void CefControlBase::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               int httpStatusCode) {
  if (load_end_callback) load_end_callback(browser, frame, httpStatusCode);
}

// The user callback sees every error, ERR_ABORTED included, but an aborted load gets no error page
// in the frame.
void CefControlBase::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 cef_errorcode_t errorCode, const CefString& errorText,
                                 const CefString& failedUrl) {
  if (load_error_callback) load_error_callback(browser, frame, errorCode, errorText, failedUrl);
  if (errorCode == ERR_ABORTED) return;
  LoadErrorPage(frame, errorCode, errorText.ToString());
}

// A popup with an empty target URL, or with no callback set, returns false, which lets CEF go on
// creating it; a true from the callback cancels it.
bool CefControlBase::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString& target_url, const CefString&,
                                   cef_window_open_disposition_t, bool, const CefPopupFeatures&,
                                   CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&,
                                   bool*) {
  if (before_popup_callback && !target_url.empty())
    return before_popup_callback(browser, frame, target_url.ToWString());
  return false;
}

void CefControlBase::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  if (after_created_callback) after_created_callback(browser);
}

void CefControlBase::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  if (before_close_callback) before_close_callback(browser);
}

// Without a callback, false lets the navigation proceed; a true from the callback cancels it.
bool CefControlBase::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool is_redirect) {
  return before_browse_callback && before_browse_callback(browser, frame, request, is_redirect);
}

void CefControlBase::OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                         bool& allow_os_execution) {
  if (protocol_execution_callback) protocol_execution_callback(browser, url, allow_os_execution);
}

// RV_CONTINUE lets the request go ahead unchanged when no callback is set.
cef_return_value_t CefControlBase::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                        CefRefPtr<CefFrame> frame,
                                                        CefRefPtr<CefRequest> request,
                                                        CefRefPtr<CefRequestCallback> callback) {
  if (before_resource_load_callback)
    return before_resource_load_callback(browser, frame, request, callback);
  return RV_CONTINUE;
}

// The page and its functions went with its web process: the page is loaded
// again in a new one (a load that fails shows the load-error page). A page
// whose process dies again soon after such a reload would start process
// after process: it gets the load-error page instead.
void CefControlBase::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status) {
  // The gap is measured from the last reload made here, not from the previous death. Example: a
  // reload at time t is recorded; a death before t plus kDeathReloadGap shows the error page and
  // keeps t, so a death after the gap has passed reloads again and records the new time.
  auto now = std::chrono::steady_clock::now();
  if (last_death_reload_ && now - *last_death_reload_ < kDeathReloadGap) {
    QLOG_A(LOG_LEVEL_ERROR, "web process of the page ended again (%s), showing the load-error page",
           TerminationName(status));
    if (browser) LoadErrorPage(browser->GetMainFrame(), ERR_FAILED, "the page's web process ended");
    return;
  }
  QLOG_A(LOG_LEVEL_ERROR, "web process of the page ended (%s), loading the page again", TerminationName(status));
  // With no browser nothing is reloaded and no time is recorded, so the next death is again
  // treated as a first one.
  if (!browser) return;
  last_death_reload_ = now;
  browser->Reload();
}

void CefControlBase::OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefDownloadItem> download_item,
                                      const CefString& suggested_name,
                                      CefRefPtr<CefBeforeDownloadCallback> callback) {
  if (before_download_callback)
    before_download_callback(browser, download_item, suggested_name, callback);
}

void CefControlBase::OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefDownloadItem> download_item,
                                       CefRefPtr<CefDownloadItemCallback> callback) {
  if (download_updated_callback) download_updated_callback(browser, download_item, callback);
}

// No callback means false, so CEF shows its default file dialog.
bool CefControlBase::OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                                  const CefString& title, const CefString& default_file_path,
                                  const std::vector<CefString>& accept_filters,
                                  int selected_accept_filter,
                                  CefRefPtr<CefFileDialogCallback> callback) {
  return file_dialog_callback && file_dialog_callback(browser, mode, title, default_file_path,
                                                      accept_filters, selected_accept_filter,
                                                      callback);
}

// Each call overwrites cpp_function_thread_ with the current thread, so callback results later go
// to the thread of the most recent native call.
bool CefControlBase::OnExecuteCppFunc(const CefString& function_name,
                                      CefRefPtr<CefListValue> params, int js_callback_id,
                                      CefRefPtr<CefBrowser> browser) {
  if (!js_bridge_) return false;
  cpp_function_thread_ = nbase::ThreadRegistry::CurrentThreadId();
  return js_bridge_->ExecuteCppFunction(function_name, params, js_callback_id, browser);
}

// When cpp_function_thread_ is -1 the callback runs at once on the current thread; otherwise it is
// posted to the recorded thread.
bool CefControlBase::OnExecuteCppCallbackFunc(int cpp_callback_id, const CefString& json_string) {
  if (!js_bridge_) return false;
  if (cpp_function_thread_ == -1) {
    js_bridge_->ExecuteCppCallback(cpp_callback_id, json_string);
  } else {
    // json_string is copied because the posted task runs after this call returns; js_bridge_ is
    // checked again when the task runs.
    CefString copy = json_string;
    // Weak: the task must not reach a control that is gone.
    nbase::ThreadRegistry::PostTo(cpp_function_thread_, ToWeakCallback([this, cpp_callback_id, copy]() {
                                    if (js_bridge_) js_bridge_->ExecuteCppCallback(cpp_callback_id, copy);
                                  }));
  }
  return false;
}

// ---------------------------------------------------------------------------
// The load-error page

std::string CefControlBase::GetErrorName(int error_code) {
  switch (error_code) {
#define ERROR_NAME(code) \
  case code:             \
    return #code;
    ERROR_NAME(ERR_NONE)
    ERROR_NAME(ERR_FAILED)
    ERROR_NAME(ERR_ABORTED)
    ERROR_NAME(ERR_INVALID_ARGUMENT)
    ERROR_NAME(ERR_INVALID_HANDLE)
    ERROR_NAME(ERR_FILE_NOT_FOUND)
    ERROR_NAME(ERR_TIMED_OUT)
    ERROR_NAME(ERR_FILE_TOO_BIG)
    ERROR_NAME(ERR_UNEXPECTED)
    ERROR_NAME(ERR_ACCESS_DENIED)
    ERROR_NAME(ERR_NOT_IMPLEMENTED)
    ERROR_NAME(ERR_CONNECTION_CLOSED)
    ERROR_NAME(ERR_CONNECTION_RESET)
    ERROR_NAME(ERR_CONNECTION_REFUSED)
    ERROR_NAME(ERR_CONNECTION_ABORTED)
    ERROR_NAME(ERR_CONNECTION_FAILED)
    ERROR_NAME(ERR_NAME_NOT_RESOLVED)
    ERROR_NAME(ERR_INTERNET_DISCONNECTED)
    ERROR_NAME(ERR_SSL_PROTOCOL_ERROR)
    ERROR_NAME(ERR_ADDRESS_INVALID)
    ERROR_NAME(ERR_ADDRESS_UNREACHABLE)
    ERROR_NAME(ERR_SSL_CLIENT_AUTH_CERT_NEEDED)
    ERROR_NAME(ERR_TUNNEL_CONNECTION_FAILED)
    ERROR_NAME(ERR_NO_SSL_VERSIONS_ENABLED)
    ERROR_NAME(ERR_SSL_VERSION_OR_CIPHER_MISMATCH)
    ERROR_NAME(ERR_SSL_RENEGOTIATION_REQUESTED)
    ERROR_NAME(ERR_CERT_COMMON_NAME_INVALID)
    ERROR_NAME(ERR_CERT_DATE_INVALID)
    ERROR_NAME(ERR_CERT_AUTHORITY_INVALID)
    ERROR_NAME(ERR_CERT_CONTAINS_ERRORS)
    ERROR_NAME(ERR_CERT_NO_REVOCATION_MECHANISM)
    ERROR_NAME(ERR_CERT_UNABLE_TO_CHECK_REVOCATION)
    ERROR_NAME(ERR_CERT_REVOKED)
    ERROR_NAME(ERR_CERT_INVALID)
    ERROR_NAME(ERR_CERT_END)
    ERROR_NAME(ERR_INVALID_URL)
    ERROR_NAME(ERR_DISALLOWED_URL_SCHEME)
    ERROR_NAME(ERR_UNKNOWN_URL_SCHEME)
    ERROR_NAME(ERR_TOO_MANY_REDIRECTS)
    ERROR_NAME(ERR_UNSAFE_REDIRECT)
    ERROR_NAME(ERR_UNSAFE_PORT)
    ERROR_NAME(ERR_INVALID_RESPONSE)
    ERROR_NAME(ERR_INVALID_CHUNKED_ENCODING)
    ERROR_NAME(ERR_METHOD_NOT_SUPPORTED)
    ERROR_NAME(ERR_UNEXPECTED_PROXY_AUTH)
    ERROR_NAME(ERR_EMPTY_RESPONSE)
    ERROR_NAME(ERR_RESPONSE_HEADERS_TOO_BIG)
    ERROR_NAME(ERR_CACHE_MISS)
    ERROR_NAME(ERR_INSECURE_RESPONSE)
#undef ERROR_NAME
    default:
      return "UNKNOWN";
  }
}

// The data is base64-encoded and that text is then URI-encoded with use_plus false before being
// placed after "data:<mime>;base64,".
std::string CefControlBase::MakeDataUri(const std::string& data, const std::string& mime_type) {
  std::string encoded =
      CefURIEncode(CefBase64Encode(data.data(), data.size()), false).ToString();
  return "data:" + mime_type + ";base64," + encoded;
}

namespace {

// Replaces the five HTML-special characters with entities so the error text cannot add markup:
// "a<b & c" becomes "a&lt;b &amp; c". The reserve only covers the unescaped length; escapes grow
// the string beyond it.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// The page is UTF-8 throughout and says so, so that its Chinese text and the
// error text (UTF-8 as well) both show correctly.
std::string CefControlBase::BuildErrorPage(int error_code, const std::string& error_text) {
  std::string page =
      "<html><head><meta charset=\"utf-8\"><title>加载网页失败</title></head>"
      "<body bgcolor=\"white\"><h3>当前网络异常，无法访问Quorvex平台，请更换稳定的网络重试</h3>";
  // Example: an unlisted code 12345 with error text "x<y" adds "Error: UNKNOWN (12345)" and then
  // "<br/>x&lt;y"; empty error text adds no second line.
  page += "<br/>Error: ";
  page += GetErrorName(error_code);
  page += " (" + std::to_string(error_code) + ")";
  if (!error_text.empty()) page += "<br/>" + HtmlEscape(error_text);
  page += "</body></html>";
  return page;
}

// A null frame loads nothing. The page goes in as a data URI with an explicit utf-8 charset rather
// than through LoadString.
void CefControlBase::LoadErrorPage(CefRefPtr<CefFrame> frame, int error_code,
                                   const std::string& error_text) {
  if (!frame) return;
  std::string uri = MakeDataUri(BuildErrorPage(error_code, error_text), "text/html;charset=utf-8");
  frame->LoadURL(CefString(uri));
}

}  // namespace ui
