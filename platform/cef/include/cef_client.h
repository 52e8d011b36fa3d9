// The browser client and the handler interfaces through which a browser's
// events reach it. Every default body does nothing and answers false or
// null, so a client overrides only what it cares about. Events arrive on the
// main thread (the one UI thread of this platform).
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_process_message.h"

// ---------------------------------------------------------------------------
// Callbacks and records handed to handlers

class CefRequestCallback : public virtual CefBaseRefCounted {
 public:
  // A pending yes-or-no decision that a handler settles after returning: Continue(allow) answers
  // it, and Cancel drops the request. OnBeforeResourceLoad, OnQuotaRequest and OnCertificateError
  // each hand one out.
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

class CefJSDialogCallback : public virtual CefBaseRefCounted {
 public:
  // Settles an alert, confirm, prompt or before-unload dialog that a handler took over by
  // answering true. success carries the user's choice, and user_input carries the text entered at
  // a prompt.
  virtual void Continue(bool success, const CefString& user_input) = 0;
};

class CefGeolocationCallback : public virtual CefBaseRefCounted {
 public:
  // Answers a geolocation request that the handler kept by returning true from
  // OnRequestGeolocationPermission.
  virtual void Continue(bool allow) = 0;
};

class CefFileDialogCallback : public virtual CefBaseRefCounted {
 public:
  // Settles a file chooser that the handler took over by answering true from OnFileDialog.
  // selected_accept_filter indexes the accept_filters it was offered, and file_paths may hold
  // several paths in FILE_DIALOG_OPEN_MULTIPLE mode; Cancel chooses nothing.
  virtual void Continue(int selected_accept_filter, const std::vector<CefString>& file_paths) = 0;
  virtual void Cancel() = 0;
};

// The state flags, byte counts and names describe one download as it stands at the moment of the
// event that hands it out.
class CefDownloadItem : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  virtual int64_t GetReceivedBytes() = 0;
  virtual int64_t GetTotalBytes() = 0;
  virtual int GetPercentComplete() = 0;
  virtual uint32_t GetId() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetFullPath() = 0;
  virtual CefString GetSuggestedFileName() = 0;
  virtual CefString GetMimeType() = 0;
};

class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
 public:
  // Starts the download into `download_path` (a full path; empty: the
  // suggested name in the user's download folder).
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

// Steers a download that has already started; it comes with each OnDownloadUpdated.
class CefDownloadItemCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Cancel() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

// Describes where the page's context menu was opened and on what. An object of this type reaches
// OnBeforeContextMenu, RunContextMenu and OnContextMenuCommand alike.
class CefContextMenuParams : public virtual CefBaseRefCounted {
 public:
  virtual int GetXCoord() = 0;
  virtual int GetYCoord() = 0;
  // An OR of cef_context_menu_type_flags_t bits, so test each kind on its own, for example flags &
  // CM_TYPEFLAG_LINK.
  virtual int GetTypeFlags() = 0;
  virtual CefString GetLinkUrl() = 0;
  virtual CefString GetPageUrl() = 0;
  virtual CefString GetFrameUrl() = 0;
  virtual CefString GetSelectionText() = 0;
  virtual bool IsEditable() = 0;
};

// Menu command ids of the built-in items.
enum cef_menu_id_t {
  // Built-in commands sit between 100 and 132; OnContextMenuCommand receives these ids, or a
  // client's own, as command_id.
  MENU_ID_BACK = 100,
  MENU_ID_FORWARD = 101,
  MENU_ID_RELOAD = 102,
  MENU_ID_RELOAD_NOCACHE = 103,
  MENU_ID_STOPLOAD = 104,
  MENU_ID_UNDO = 110,
  MENU_ID_REDO = 111,
  MENU_ID_CUT = 112,
  MENU_ID_COPY = 113,
  MENU_ID_PASTE = 114,
  MENU_ID_DELETE = 115,
  MENU_ID_SELECT_ALL = 116,
  MENU_ID_PRINT = 131,
  MENU_ID_VIEW_SOURCE = 132,
  // Bounds for a client's own items: 26500 to 28500 lies far above the built-in ids, so an id
  // taken from this range never equals one of them.
  MENU_ID_USER_FIRST = 26500,
  MENU_ID_USER_LAST = 28500,
};

// A context menu's item list, which OnBeforeContextMenu may change. Items are addressed by command
// id (Remove, GetIndexOf) or by position (RemoveAt, GetCommandIdAt, GetLabelAt), and GetIndexOf
// maps an id to the position the index methods take. Clear leaves the model empty, and an empty
// model shows no menu.
class CefMenuModel : public virtual CefBaseRefCounted {
 public:
  virtual bool Clear() = 0;
  virtual int GetCount() = 0;
  virtual bool AddSeparator() = 0;
  virtual bool AddItem(int command_id, const CefString& label) = 0;
  virtual bool Remove(int command_id) = 0;
  virtual bool RemoveAt(int index) = 0;
  virtual int GetCommandIdAt(int index) = 0;
  virtual CefString GetLabelAt(int index) = 0;
  virtual int GetIndexOf(int command_id) = 0;
};

// These interfaces have no methods here: they give the handler signatures below their types, and
// objects of them can only be passed along or held.
class CefDragData : public virtual CefBaseRefCounted {};
class CefAccessibilityHandler : public virtual CefBaseRefCounted {};
class CefResourceHandler : public virtual CefBaseRefCounted {};
class CefResponse : public virtual CefBaseRefCounted {};
class CefResponseFilter : public virtual CefBaseRefCounted {};
class CefAuthCallback : public virtual CefBaseRefCounted {};
class CefSSLInfo : public virtual CefBaseRefCounted {};
class CefX509Certificate : public virtual CefBaseRefCounted {};
class CefSelectClientCertificateCallback : public virtual CefBaseRefCounted {};
// Defaults to 1, the value that GetScreenInfo's caller gets when a handler leaves it untouched.
struct CefScreenInfo {
  float device_scale_factor = 1;
};
struct CefKeyEvent {
  int type = 0;
  uint32_t modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
};
struct CefCursorInfo {
  CefPoint hotspot;
};
using CefEventHandle = void*;

// DRAG_OPERATION_EVERY sets all 32 bits, so it contains any single operation bit.
enum cef_drag_operations_mask_t { DRAG_OPERATION_NONE = 0, DRAG_OPERATION_EVERY = 0xFFFFFFFF };
enum cef_text_input_mode_t { CEF_TEXT_INPUT_MODE_DEFAULT = 0 };
enum cef_urlrequest_status_t { UR_UNKNOWN = 0, UR_SUCCESS, UR_IO_PENDING, UR_CANCELED, UR_FAILED };

// ---------------------------------------------------------------------------
// Handlers

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  // Asked before a page opens a new window. Answer true to cancel it; with
  // false a pop-up browser with `client` is created in a window of its own.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             const CefString& target_url, const CefString& target_frame_name,
                             cef_window_open_disposition_t target_disposition, bool user_gesture,
                             const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                             bool* no_javascript_access) {
    (void)browser, (void)frame, (void)target_url, (void)target_frame_name;
    (void)target_disposition, (void)user_gesture, (void)popupFeatures, (void)windowInfo;
    (void)client, (void)settings, (void)no_javascript_access;
    // False lets the pop-up open. windowInfo, client and settings arrive by reference, so the
    // handler can change where the pop-up goes and which client serves it before it is created.
    return false;
  }
  // CreateBrowser works asynchronously, so this is the first point at which the new browser exists
  // and can be kept.
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) {
    (void)browser;
    return false;
  }
  // Follows CloseBrowser. Any CefRefPtr the client still holds to the browser keeps the object
  // counted until that pointer is dropped.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

// Windowless rendering only; windowed browsers (the only kind here) never
// call it for painting.
class CefRenderHandler : public virtual CefBaseRefCounted {
 public:
  using RectList = std::vector<CefRect>;
  virtual CefRefPtr<CefAccessibilityHandler> GetAccessibilityHandler() { return nullptr; }
  // The defaults answer false and leave their out parameters untouched.
  virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
    (void)browser, (void)rect;
    return false;
  }
  // Pure, like OnPaint below: every render handler must define both, even though windowed browsers
  // never paint through them.
  virtual bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) = 0;
  virtual bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX,
                              int& screenY) {
    (void)browser, (void)viewX, (void)viewY, (void)screenX, (void)screenY;
    return false;
  }
  virtual bool GetScreenInfo(CefRefPtr<CefBrowser> browser, CefScreenInfo& screen_info) {
    (void)browser, (void)screen_info;
    return false;
  }
  virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) { (void)browser, (void)show; }
  virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {
    (void)browser, (void)rect;
  }
  virtual void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                       const RectList& dirtyRects, const void* buffer, int width, int height) = 0;
  virtual void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor,
                              cef_cursor_type_t type, const CefCursorInfo& custom_cursor_info) {
    (void)browser, (void)cursor, (void)type, (void)custom_cursor_info;
  }
  virtual bool StartDragging(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> drag_data,
                             cef_drag_operations_mask_t allowed_ops, int x, int y) {
    (void)browser, (void)drag_data, (void)allowed_ops, (void)x, (void)y;
    return false;
  }
  virtual void UpdateDragCursor(CefRefPtr<CefBrowser> browser,
                                cef_drag_operations_mask_t operation) {
    (void)browser, (void)operation;
  }
  virtual void OnScrollOffsetChanged(CefRefPtr<CefBrowser> browser, double x, double y) {
    (void)browser, (void)x, (void)y;
  }
  virtual void OnImeCompositionRangeChanged(CefRefPtr<CefBrowser> browser,
                                            const CefRect& selected_range,
                                            const RectList& character_bounds) {
    (void)browser, (void)selected_range, (void)character_bounds;
  }
};

class CefContextMenuHandler : public virtual CefBaseRefCounted {
 public:
  // Before the page's context menu shows; a model left empty shows none.
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefContextMenuParams> params,
                                   CefRefPtr<CefMenuModel> model) {
    (void)browser, (void)frame, (void)params, (void)model;
  }
  // The default answers false; a handler that answers true shows the menu itself.
  virtual bool RunContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefContextMenuParams> params,
                              CefRefPtr<CefMenuModel> model) {
    (void)browser, (void)frame, (void)params, (void)model;
    return false;
  }
  // A chosen item; true when handled (the built-in action is skipped).
  virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefContextMenuParams> params, int command_id,
                                    cef_event_flags_t event_flags) {
    (void)browser, (void)frame, (void)params, (void)command_id, (void)event_flags;
    return false;
  }
  virtual void OnContextMenuDismissed(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
    (void)browser, (void)frame;
  }
};

// Events about what a browser shows: its address, title, icons, full-screen state, tooltip, status
// line and console output.
class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const CefString& url) {
    (void)browser, (void)frame, (void)url;
  }
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
    (void)browser, (void)title;
  }
  virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser,
                                  const std::vector<CefString>& icon_urls) {
    (void)browser, (void)icon_urls;
  }
  virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {
    (void)browser, (void)fullscreen;
  }
  // text arrives by reference and can be changed in place.
  virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) {
    (void)browser, (void)text;
    return false;
  }
  virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) {
    (void)browser, (void)value;
  }
  // True keeps the message out of the browser library's own log.
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message,
                                const CefString& source, int line) {
    (void)browser, (void)message, (void)source, (void)line;
    return false;
  }
};

class CefDragHandler : public virtual CefBaseRefCounted {
 public:
  virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                           cef_drag_operations_mask_t mask) {
    (void)browser, (void)dragData, (void)mask;
    return false;
  }
  virtual void OnDraggableRegionsChanged(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

class CefGeolocationHandler : public virtual CefBaseRefCounted {
 public:
  // request_id identifies the same request again in OnCancelGeolocationPermission; a handler that
  // answers true settles it through the callback.
  virtual bool OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser,
                                              const CefString& requesting_url, int request_id,
                                              CefRefPtr<CefGeolocationCallback> callback) {
    (void)browser, (void)requesting_url, (void)request_id, (void)callback;
    return false;
  }
  virtual void OnCancelGeolocationPermission(CefRefPtr<CefBrowser> browser, int request_id) {
    (void)browser, (void)request_id;
  }
};

class CefJSDialogHandler : public virtual CefBaseRefCounted {
 public:
  // False lets the library show its own alert, confirm and prompt dialogs.
  virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                          cef_jsdialog_type_t dialog_type, const CefString& message_text,
                          const CefString& default_prompt_text,
                          CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message) {
    (void)browser, (void)origin_url, (void)dialog_type, (void)message_text;
    (void)default_prompt_text, (void)callback, (void)suppress_message;
    return false;
  }
  // The before-unload counterpart of OnJSDialog: is_reload tells a reload apart from leaving the
  // page, and a handler that answers true settles it through the callback.
  virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& message_text,
                                    bool is_reload, CefRefPtr<CefJSDialogCallback> callback) {
    (void)browser, (void)message_text, (void)is_reload, (void)callback;
    return false;
  }
  virtual void OnResetDialogState(CefRefPtr<CefBrowser> browser) { (void)browser; }
  virtual void OnDialogClosed(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // Called before the page gets the key; is_keyboard_shortcut is an out parameter for marking the
  // key as a shortcut.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                             CefEventHandle os_event, bool* is_keyboard_shortcut) {
    (void)browser, (void)event, (void)os_event, (void)is_keyboard_shortcut;
    return false;
  }
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                          CefEventHandle os_event) {
    (void)browser, (void)event, (void)os_event;
    return false;
  }
};

class CefLoadHandler : public virtual CefBaseRefCounted {
 public:
  // canGoBack and canGoForward come with each loading change, so navigation buttons can be updated
  // here without asking the browser.
  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading,
                                    bool canGoBack, bool canGoForward) {
    (void)browser, (void)isLoading, (void)canGoBack, (void)canGoForward;
  }
  // transition_type may carry flags above its low byte; mask it with TT_SOURCE_MASK before
  // comparing it to TT_LINK and the like.
  virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           cef_transition_type_t transition_type) {
    (void)browser, (void)frame, (void)transition_type;
  }
  virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         int httpStatusCode) {
    (void)browser, (void)frame, (void)httpStatusCode;
  }
  // errorCode is a negative cef_errorcode_t, for example ERR_NAME_NOT_RESOLVED (-105) when the
  // host name cannot be resolved.
  virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           cef_errorcode_t errorCode, const CefString& errorText,
                           const CefString& failedUrl) {
    (void)browser, (void)frame, (void)errorCode, (void)errorText, (void)failedUrl;
  }
};

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  // True cancels the navigation.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request, bool is_redirect) {
    (void)browser, (void)frame, (void)request, (void)is_redirect;
    return false;
  }
  virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                const CefString& target_url,
                                cef_window_open_disposition_t target_disposition,
                                bool user_gesture) {
    (void)browser, (void)frame, (void)target_url, (void)target_disposition, (void)user_gesture;
    return false;
  }
  // RV_CONTINUE, the default, lets the load go on, and RV_CANCEL stops it; RV_CONTINUE_ASYNC keeps
  // the load waiting until the callback's Continue or Cancel.
  virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                  CefRefPtr<CefFrame> frame,
                                                  CefRefPtr<CefRequest> request,
                                                  CefRefPtr<CefRequestCallback> callback) {
    (void)browser, (void)frame, (void)request, (void)callback;
    return RV_CONTINUE;
  }
  // Null, the default, lets the request load normally.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                           CefRefPtr<CefFrame> frame,
                                                           CefRefPtr<CefRequest> request) {
    (void)browser, (void)frame, (void)request;
    return nullptr;
  }
  // new_url arrives by reference, so the handler can rewrite the redirect target in place.
  virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, CefString& new_url) {
    (void)browser, (void)frame, (void)request, (void)new_url;
  }
  virtual bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request,
                                  CefRefPtr<CefResponse> response) {
    (void)browser, (void)frame, (void)request, (void)response;
    return false;
  }
  virtual CefRefPtr<CefResponseFilter> GetResourceResponseFilter(
      CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
      CefRefPtr<CefResponse> response) {
    (void)browser, (void)frame, (void)request, (void)response;
    return nullptr;
  }
  // status says how the load ended, for example UR_SUCCESS or UR_FAILED, and received counts the
  // bytes taken in.
  virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request,
                                      CefRefPtr<CefResponse> response,
                                      cef_urlrequest_status_t status, int64_t received) {
    (void)browser, (void)frame, (void)request, (void)response, (void)status, (void)received;
  }
  virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  bool isProxy, const CefString& host, int port,
                                  const CefString& realm, const CefString& scheme,
                                  CefRefPtr<CefAuthCallback> callback) {
    (void)browser, (void)frame, (void)isProxy, (void)host, (void)port, (void)realm;
    (void)scheme, (void)callback;
    return false;
  }
  // The page asks for more storage; call the callback's Continue and answer
  // true, or answer false to keep the default.
  virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                              int64_t new_size, CefRefPtr<CefRequestCallback> callback) {
    (void)browser, (void)origin_url, (void)new_size, (void)callback;
    return false;
  }
  // A URL of a scheme the browser cannot load; set allow_os_execution to let
  // the system open it.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                   bool& allow_os_execution) {
    (void)browser, (void)url, (void)allow_os_execution;
  }
  // cert_error is one of the ERR_CERT_ codes in the -200 range; a handler that answers true
  // decides through callback->Continue.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error,
                                  const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                  CefRefPtr<CefRequestCallback> callback) {
    (void)browser, (void)cert_error, (void)request_url, (void)ssl_info, (void)callback;
    return false;
  }
  virtual bool OnSelectClientCertificate(
      CefRefPtr<CefBrowser> browser, bool isProxy, const CefString& host, int port,
      const std::vector<CefRefPtr<CefX509Certificate>>& certificates,
      CefRefPtr<CefSelectClientCertificateCallback> callback) {
    (void)browser, (void)isProxy, (void)host, (void)port, (void)certificates, (void)callback;
    return false;
  }
  virtual void OnPluginCrashed(CefRefPtr<CefBrowser> browser, const CefString& plugin_path) {
    (void)browser, (void)plugin_path;
  }
  virtual void OnRenderViewReady(CefRefPtr<CefBrowser> browser) { (void)browser; }
  // status tells how the renderer ended, for example TS_PROCESS_CRASHED or TS_PROCESS_OOM.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                         cef_termination_status_t status) {
    (void)browser, (void)status;
  }
};

// OnBeforeDownload is pure, so every download handler must define it, and it must call the
// callback's Continue to let a download begin.
class CefDownloadHandler : public virtual CefBaseRefCounted {
 public:
  // A download starts only when the callback's Continue is called.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefDownloadItem> download_item,
                                const CefString& suggested_name,
                                CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
  // Called again as a download runs; the callback can cancel, pause or resume it.
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefDownloadItem> download_item,
                                 CefRefPtr<CefDownloadItemCallback> callback) {
    (void)browser, (void)download_item, (void)callback;
  }
};

class CefDialogHandler : public virtual CefBaseRefCounted {
 public:
  // True: the handler answers through the callback; false shows the
  // library's own file chooser.
  virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                            const CefString& title, const CefString& default_file_path,
                            const std::vector<CefString>& accept_filters,
                            int selected_accept_filter, CefRefPtr<CefFileDialogCallback> callback) {
    (void)browser, (void)mode, (void)title, (void)default_file_path, (void)accept_filters;
    (void)selected_accept_filter, (void)callback;
    return false;
  }
};

// These interfaces are empty, so a client can only answer null or a bare object for them.
class CefFindHandler : public virtual CefBaseRefCounted {};
class CefFocusHandler : public virtual CefBaseRefCounted {};

// The root object a browser is created with. Each getter answers null by default, meaning there is
// no handler of that kind. A client class that also derives from a handler interface can answer
// this, and the returned CefRefPtr counts it as one more reference.
class CefClient : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
  virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
  virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
  virtual CefRefPtr<CefFindHandler> GetFindHandler() { return nullptr; }
  virtual CefRefPtr<CefFocusHandler> GetFocusHandler() { return nullptr; }
  virtual CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() { return nullptr; }
  virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
  // A message from a renderer; true when handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        cef_process_id_t source_process,
                                        CefRefPtr<CefProcessMessage> message) {
    (void)browser, (void)source_process, (void)message;
    // The default answers false, leaving the message unhandled.
    return false;
  }
};
