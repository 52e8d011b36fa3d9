/*
 * Implements the browser callbacks for the client's web views and passes them on to a
 * HandlerDelegate. Most display, load and paint events are posted to the UI thread as weak
 * callbacks, so they are dropped if the delegate is gone; geometry, request, menu and dialog
 * questions are answered at once on the calling thread. Every created browser is kept in
 * browser_list_, with browser_ the newest one shown, and closing it brings back the one before.
 * Renderer messages carry focus changes, page function calls that must come from a platform page,
 * and the results of C++ callbacks.
 */
#include "browser/BrowserHandler.h"

#include <cstring>

#include "browser/CefJSBridge.h"
#include "browser/CefManager.h"
#include "kit/nbase/thread_registry.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/PlatformPages.h"
#include "utils/UiThreadId.h"
#include "win32/window/window.h"

namespace nim_cef {

namespace {
// Storage quota requests above 20 MiB are denied in OnQuotaRequest.
constexpr int64_t kMaxQuotaBytes = 20 * 1024 * 1024;
}  // namespace

BrowserHandler::BrowserHandler() = default;
BrowserHandler::~BrowserHandler() = default;

template <typename F>
void BrowserHandler::PostToDelegate(F&& fn) {
  // The delegate is read when the event arrives; with none the event is dropped, and the weak
  // callback skips the task if the delegate is gone by the time the UI thread runs it.
  HandlerDelegate* delegate = handle_delegate_;
  if (!delegate) return;
  nbase::ThreadRegistry::PostTo(
      kUiThreadId, delegate->ToWeakCallback([delegate, fn]() { fn(delegate); }));
}

void BrowserHandler::PostToSelf(void (BrowserHandler::*step)(CefRefPtr<CefBrowser>),
                                CefRefPtr<CefBrowser> browser) {
  // Tied to the handler's own weak flag, so a step posted before the handler dies does not run
  // after it.
  BrowserHandler* self = this;
  nbase::ThreadRegistry::PostTo(
      kUiThreadId, ToWeakCallback([self, step, browser]() { (self->*step)(browser); }));
}

CefRefPtr<CefBrowserHost> BrowserHandler::GetBrowserHost() {
  // Null until the first browser has been created on the UI thread.
  return browser_ ? browser_->GetHost() : nullptr;
}

nbase::StdClosure BrowserHandler::AddAfterCreateTask(const nbase::StdClosure& cb) {
  // These tasks run once, on the UI thread, after the next browser is created.
  return task_list_after_created_.AddCallback(cb);
}

// ---------------------------------------------------------------------------
// Bridge messages

namespace {

// A call counts only when the browser's page, as this process knows it,
// and the calling frame, as the renderer names it, are both the
// platform's. The renderer refuses foreign frames itself; this holds when
// it does not.
bool FromPlatformPage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args) {
  CefRefPtr<CefFrame> main = browser ? browser->GetMainFrame() : nullptr;
  std::string page = main ? main->GetURL().ToString() : std::string();
  // Entry 3 is the frame URL the renderer reported; any other type is treated as an empty URL.
  std::string frame = args->GetType(3) == VTYPE_STRING ? args->GetString(3).ToString() : std::string();
  if (IsPlatformPage(page) && IsPlatformPage(frame)) return true;
  // The function name is copied into a 65-byte buffer for the warning, so the log line stays
  // bounded however long the name is.
  char function[65];
  CopyUtf8Bounded(args->GetString(0).ToString(), function, sizeof(function));
  QLOG_A(LOG_LEVEL_WARNING, "page function %s refused: the page (%s) or its frame (%s) is not the platform's",
         function, PageOriginForLog(page).c_str(), PageOriginForLog(frame).c_str());
  return false;
}

}  // namespace

bool BrowserHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                              cef_process_id_t source_process,
                                              CefRefPtr<CefProcessMessage> message) {
  (void)source_process;
  std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  if (name == kFocusedNodeChangedMessage) {
    // Only the flag is stored; the message counts as handled.
    is_focus_oneditable_field_ = args->GetBool(0);
    return true;
  }
  if (name == kCallCppFunctionMessage) {
    CefString function_name = args->GetString(0);
    CefRefPtr<CefListValue> params =
        args->GetType(1) == VTYPE_LIST ? args->GetList(1) : CefRefPtr<CefListValue>();
    int js_callback_id = args->GetInt(2);
    // Refused calls are still reported as handled.
    if (!FromPlatformPage(browser, args)) return true;
    if (handle_delegate_ && params)
      handle_delegate_->OnExecuteCppFunc(function_name, params, js_callback_id, browser);
    return true;
  }
  if (name == kExecuteCppCallbackMessage) {
    CefString json = args->GetString(0);
    int cpp_callback_id = args->GetInt(1);
    if (handle_delegate_) handle_delegate_->OnExecuteCppCallbackFunc(cpp_callback_id, json);
    // Unlike the two messages above, this one is reported as not handled after the delegate has
    // seen it.
    return false;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Life span

bool BrowserHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString& target_url, const CefString& target_frame_name,
                                   cef_window_open_disposition_t target_disposition,
                                   bool user_gesture, const CefPopupFeatures& popupFeatures,
                                   CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                                   CefBrowserSettings& settings, bool* no_javascript_access) {
  // Returning true cancels the popup, and every path does, so no popup window ever opens; with no
  // browser or an empty URL nothing is loaded either.
  if (!browser_ || target_url.empty()) return true;
  // When the delegate refuses, the target is dropped; otherwise it is loaded in the current main
  // frame instead of a new window.
  if (handle_delegate_ &&
      !handle_delegate_->OnBeforePopup(browser, frame, target_url, target_frame_name,
                                       target_disposition, user_gesture, popupFeatures, windowInfo,
                                       client, settings, no_javascript_access))
    return true;
  if (CefRefPtr<CefFrame> main = browser_->GetMainFrame()) main->LoadURL(target_url);
  return true;
}

void BrowserHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  // The browser thread only posts; the list and browser_ are changed on the UI thread.
  PostToSelf(&BrowserHandler::AfterCreatedOnUi, browser);
}

void BrowserHandler::AfterCreatedOnUi(CefRefPtr<CefBrowser> browser) {
  // Holds a reference so the handler outlives this step even if a delegate callback releases it.
  CefRefPtr<BrowserHandler> keep = this;
  browser_list_.push_back(browser);
  // The previously shown browser is hidden but kept in the list; the new one becomes browser_.
  if (browser_) browser_->GetHost()->WasHidden(true);
  browser_ = browser;
  CefManager::GetInstance()->AddBrowserCount();
  if (handle_delegate_) handle_delegate_->OnAfterCreated(browser);
  // In windowed mode the delegate positions the new browser's window.
  if (!CefManager::GetInstance()->IsEnableOffsetRender() && handle_delegate_)
    handle_delegate_->UpdateWindowPos();
  // TakeAll empties the list, so each queued task runs once.
  for (auto& task : task_list_after_created_.TakeAll()) {
    if (task) task();
  }
}

bool BrowserHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  (void)browser;
  // False lets the browser's standard close go ahead.
  return false;
}

void BrowserHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  PostToSelf(&BrowserHandler::BeforeCloseOnUi, browser);
}

void BrowserHandler::BeforeCloseOnUi(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<BrowserHandler> keep = this;
  // The count drops for every closed browser, found in the list or not.
  CefManager::GetInstance()->SubBrowserCount();
  for (auto it = browser_list_.begin(); it != browser_list_.end(); ++it) {
    if (!(*it)->IsSame(browser)) continue;
    // Checked before erasing, while the iterator is still valid.
    bool was_main = browser_ && (*it)->IsSame(browser_);
    browser_list_.erase(it);
    if (was_main) {
      // When the shown browser closes, the newest remaining one is shown again and reloaded; with
      // none left browser_ becomes null.
      browser_ = browser_list_.empty() ? nullptr : browser_list_.back();
      if (browser_) {
        browser_->GetHost()->WasHidden(false);
        browser_->Reload();
      }
    }
    break;
  }
  // The delegate hears of the close after the list is updated.
  if (handle_delegate_) handle_delegate_->OnBeforeClose(browser);
}

// ---------------------------------------------------------------------------
// Geometry (windowless rendering only; windowed views place themselves)

bool BrowserHandler::GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
  (void)browser;
  RECT window_rect{};
  // The window's screen rectangle, converted to x, y, width and height.
  if (!GetWindowRect(hwnd_, &window_rect)) return false;
  rect = CefRect(window_rect.left, window_rect.top, window_rect.right - window_rect.left,
                 window_rect.bottom - window_rect.top);
  return true;
}

bool BrowserHandler::GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
  (void)browser;
  // With a delegate the view is the control's rectangle placed at 0,0; without one it is the
  // window's client area.
  if (handle_delegate_) {
    rect = CefRect(0, 0, rect_cef_control_.right - rect_cef_control_.left,
                   rect_cef_control_.bottom - rect_cef_control_.top);
    return true;
  }
  RECT client{};
  if (!GetClientRect(hwnd_, &client)) return false;
  rect = CefRect(0, 0, client.right, client.bottom);
  return true;
}

bool BrowserHandler::GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY,
                                    int& screenX, int& screenY) {
  (void)browser;
  // Fails once the window is destroyed, leaving the outputs untouched.
  if (!IsWindow(hwnd_)) return false;
  POINT point{viewX, viewY};
  ClientToScreen(hwnd_, &point);
  screenX = point.x;
  screenY = point.y;
  return true;
}

void BrowserHandler::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
  PostToDelegate([browser, show](HandlerDelegate* d) { d->OnPopupShow(browser, show); });
}

void BrowserHandler::OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {
  PostToDelegate([browser, rect](HandlerDelegate* d) { d->OnPopupSize(browser, rect); });
}

void BrowserHandler::OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                             const RectList& dirtyRects, const void* buffer, int width,
                             int height) {
  if (!handle_delegate_) return;
  // Four bytes per pixel: an 800 by 600 frame needs 1,920,000 bytes.
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (!paint_buffer_) paint_buffer_ = std::make_shared<std::string>();
  // The buffer only grows and is reused across frames; the pixels are copied because the browser's
  // buffer is only valid during this call.
  if (paint_buffer_->size() < n) paint_buffer_->resize(n + 1, '\0');
  // Copies nothing when the browser gives no buffer or a zero size.
  if (buffer && n) std::memcpy(&(*paint_buffer_)[0], buffer, n);
  // The posted task holds the shared buffer, so it stays alive until the delegate has painted.
  std::shared_ptr<std::string> pixels = paint_buffer_;
  RectList rects = dirtyRects;
  PostToDelegate([browser, type, rects, pixels, width, height](HandlerDelegate* d) {
    d->OnPaint(browser, type, rects, pixels->data(), width, height);
  });
}

void BrowserHandler::OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor,
                                    cef_cursor_type_t type,
                                    const CefCursorInfo& custom_cursor_info) {
  // The web view sets its own cursor on its own window.
  (void)browser, (void)cursor, (void)type, (void)custom_cursor_info;
}

// ---------------------------------------------------------------------------
// Context menu

void BrowserHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefContextMenuParams> params,
                                         CefRefPtr<CefMenuModel> model) {
  if (handle_delegate_) {
    handle_delegate_->OnBeforeContextMenu(browser, frame, params, model);
    return;
  }
  // Without a delegate, page and frame menus are emptied so none appears; other menu kinds keep
  // their items.
  if ((params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) != 0 &&
      model->GetCount() > 0)
    model->Clear();
}

bool BrowserHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefContextMenuParams> params, int command_id,
                                          cef_event_flags_t event_flags) {
  // Without a delegate the command is left to default handling.
  return handle_delegate_ &&
         handle_delegate_->OnContextMenuCommand(browser, frame, params, command_id, event_flags);
}

// ---------------------------------------------------------------------------
// Display

void BrowserHandler::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     const CefString& url) {
  PostToDelegate([browser, frame, url](HandlerDelegate* d) { d->OnAddressChange(browser, frame, url); });
}

void BrowserHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  PostToDelegate([browser, title](HandlerDelegate* d) { d->OnTitleChange(browser, title); });
}

void BrowserHandler::OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {
  PostToDelegate(
      [browser, fullscreen](HandlerDelegate* d) { d->OnFullscreenModeChange(browser, fullscreen); });
}

bool BrowserHandler::OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message,
                                      const CefString& source, int line) {
  (void)browser, (void)message, (void)source, (void)line;
  // True keeps page console messages out of the browser's own console output.
  return true;
}

bool BrowserHandler::OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                                cef_jsdialog_type_t dialog_type, const CefString& message_text,
                                const CefString& default_prompt_text,
                                CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message) {
  (void)browser, (void)origin_url, (void)dialog_type, (void)message_text;
  (void)default_prompt_text, (void)callback;
  suppress_message = false;
  // False lets the browser show its default JavaScript dialog.
  return false;
}

// ---------------------------------------------------------------------------
// Load

void BrowserHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading,
                                          bool canGoBack, bool canGoForward) {
  PostToDelegate([browser, isLoading, canGoBack, canGoForward](HandlerDelegate* d) {
    d->OnLoadingStateChange(browser, isLoading, canGoBack, canGoForward);
  });
}

void BrowserHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 cef_transition_type_t transition_type) {
  PostToDelegate([browser, frame, transition_type](HandlerDelegate* d) {
    d->OnLoadStart(browser, frame, transition_type);
  });
}

void BrowserHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               int httpStatusCode) {
  PostToDelegate([browser, frame, httpStatusCode](HandlerDelegate* d) {
    d->OnLoadEnd(browser, frame, httpStatusCode);
  });
}

void BrowserHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 cef_errorcode_t errorCode, const CefString& errorText,
                                 const CefString& failedUrl) {
  PostToDelegate([browser, frame, errorCode, errorText, failedUrl](HandlerDelegate* d) {
    d->OnLoadError(browser, frame, errorCode, errorText, failedUrl);
  });
}

// ---------------------------------------------------------------------------
// Requests

bool BrowserHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool is_redirect) {
  // Without a delegate navigation goes ahead; the delegate returns true to cancel it.
  return handle_delegate_ && handle_delegate_->OnBeforeBrowse(browser, frame, request, is_redirect);
}

cef_return_value_t BrowserHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                        CefRefPtr<CefFrame> frame,
                                                        CefRefPtr<CefRequest> request,
                                                        CefRefPtr<CefRequestCallback> callback) {
  if (!handle_delegate_) return RV_CONTINUE;
  return handle_delegate_->OnBeforeResourceLoad(browser, frame, request, callback);
}

bool BrowserHandler::OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                                    int64_t new_size, CefRefPtr<CefRequestCallback> callback) {
  (void)browser, (void)origin_url;
  // Sizes up to kMaxQuotaBytes are granted, larger ones refused, and the request counts as handled
  // either way.
  if (callback) callback->Continue(new_size <= kMaxQuotaBytes);
  return true;
}

void BrowserHandler::OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                         bool& allow_os_execution) {
  // Without a delegate allow_os_execution keeps the value the browser passed in.
  if (handle_delegate_) handle_delegate_->OnProtocolExecution(browser, url, allow_os_execution);
}

void BrowserHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                               cef_termination_status_t status) {
  PostToDelegate(
      [browser, status](HandlerDelegate* d) { d->OnRenderProcessTerminated(browser, status); });
}

// ---------------------------------------------------------------------------
// Downloads and file dialogs

void BrowserHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefDownloadItem> download_item,
                                      const CefString& suggested_name,
                                      CefRefPtr<CefBeforeDownloadCallback> callback) {
  // Without a delegate the callback is never continued, so the download does not proceed.
  if (handle_delegate_)
    handle_delegate_->OnBeforeDownload(browser, download_item, suggested_name, callback);
}

void BrowserHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefDownloadItem> download_item,
                                       CefRefPtr<CefDownloadItemCallback> callback) {
  if (handle_delegate_) handle_delegate_->OnDownloadUpdated(browser, download_item, callback);
}

bool BrowserHandler::OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                                  const CefString& title, const CefString& default_file_path,
                                  const std::vector<CefString>& accept_filters,
                                  int selected_accept_filter,
                                  CefRefPtr<CefFileDialogCallback> callback) {
  // False, as with no delegate, lets the browser show its default file dialog.
  return handle_delegate_ &&
         handle_delegate_->OnFileDialog(browser, mode, title, default_file_path, accept_filters,
                                        selected_accept_filter, callback);
}

}  // namespace nim_cef
