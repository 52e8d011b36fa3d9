// The web-view control: holds a browser, hears every browser event as the
// browser client's delegate and hands it to the callbacks windows set, owns
// the browser-side end of the script bridge, queues loads that arrive before
// the browser exists, and shows the program's own page when a load fails.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/BrowserHandler.h"
#include "browser/CefJSBridge.h"
#include "kit/ui/control.h"

namespace ui {

// Being both a Control and the handler's HandlerDelegate, one object sits in the layout tree and
// also receives every browser event through the overrides below. The public callback members start
// as empty std::function objects until a window assigns them.
class CefControlBase : public Control, public nim_cef::BrowserHandler::HandlerDelegate {
 public:
  using BeforeContextMenuCallback =
      std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                         CefRefPtr<CefContextMenuParams>, CefRefPtr<CefMenuModel>)>;
  using ContextMenuCommandCallback =
      std::function<bool(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                         CefRefPtr<CefContextMenuParams>, int, cef_event_flags_t)>;
  using TitleChangeCallback = std::function<void(CefRefPtr<CefBrowser>, const std::wstring&)>;
  using FullscreenChangeCallback = std::function<void(CefRefPtr<CefBrowser>, bool)>;
  using BeforeResourceLoadCallback =
      std::function<cef_return_value_t(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        CefRefPtr<CefRequest>, CefRefPtr<CefRequestCallback>)>;
  using UrlChangeCallback =
      std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const std::wstring&)>;
  using MainUrlChangeCallback = std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                   const CefString&, const CefString&)>;
  using BeforePopupCallback =
      std::function<bool(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const std::wstring&)>;
  using LoadingStateCallback = std::function<void(CefRefPtr<CefBrowser>, bool, bool, bool)>;
  using LoadStartCallback = std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int)>;
  using LoadEndCallback = std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int)>;
  using LoadErrorCallback =
      std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t,
                         const CefString&, const CefString&)>;
  using BrowserCallback = std::function<void(CefRefPtr<CefBrowser>)>;
  using BeforeBrowseCallback = std::function<bool(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                  CefRefPtr<CefRequest>, bool)>;
  using ProtocolExecutionCallback =
      std::function<void(CefRefPtr<CefBrowser>, const CefString&, bool&)>;
  using BeforeDownloadCallback =
      std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString&,
                         CefRefPtr<CefBeforeDownloadCallback>)>;
  using DownloadUpdatedCallback =
      std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                         CefRefPtr<CefDownloadItemCallback>)>;
  using FileDialogCallback =
      std::function<bool(CefRefPtr<CefBrowser>, cef_file_dialog_mode_t, const CefString&,
                         const CefString&, const std::vector<CefString>&, int,
                         CefRefPtr<CefFileDialogCallback>)>;
  using DevToolsVisibleCallback = std::function<void(bool)>;

  CefControlBase();
  // The destructor overrides Control's virtual one, so deleting the control through a Control
  // pointer still runs the web view's own cleanup.
  ~CefControlBase() override;

  // Navigation; before the browser exists the request waits for it.
  void LoadURL(const CefString& url);
  // The page text goes in html and url gives the address it is shown under, so the page is reached
  // by an address rather than only by its markup.
  void LoadString(const CefString& html, const CefString& url);
  void Refresh();
  // The result is a reference-counted CEF pointer, so a caller that keeps it holds the browser
  // object alive for as long as it keeps it.
  CefRefPtr<CefBrowser> GetBrowser();
  // False unless the browser exists; false also for a name already taken.
  bool RegisterCppFunc(const std::wstring& function_name, nim_cef::CppFunction function,
                       bool global_function = false);
  bool TryCloseBrowser();
  // The browser-side bridge (for a peer that calls page functions).
  std::shared_ptr<nim_cef::CefJSBridge> GetBridge() const { return js_bridge_; }

  // The slot only forwards to the virtual ReCreateBrowser, whose base version does nothing, so
  // unless a subclass overrides ReCreateBrowser the slot has no effect.
  virtual void ReCreateBrowserSlot() { ReCreateBrowser(); }
  // The view to host the tools is a UI kit Control, and the bool tells the caller whether
  // attaching took place.
  virtual bool AttachDevTools(Control* view);
  virtual void DetachDevTools();
  // The base version only reads devtools_attached_, so a subclass that tracks attachment elsewhere
  // must override this as well.
  virtual bool IsAttachedDevTools() const { return devtools_attached_; }
  virtual void ReCreateBrowser() {}

  // This is static and takes no browser, so it works on plain wide text without a control
  // instance.
  static std::wstring StripUrlFragment(const std::wstring& url);
  // The load-error page.
  static void LoadErrorPage(CefRefPtr<CefFrame> frame, int error_code,
                            const std::string& error_text);
  // Like the other error-page helpers, it is static and touches no member state, so it can run
  // while the browser is being torn down.
  static std::string GetErrorName(int error_code);
  // The arguments are the raw data and its MIME type, so the caller chooses how the result is
  // interpreted when it is loaded.
  static std::string MakeDataUri(const std::string& data, const std::string& mime_type);
  // It takes the same code and text as LoadErrorPage but returns the page as a string instead of
  // loading it into a frame.
  static std::string BuildErrorPage(int error_code, const std::string& error_text);

  // The twenty event callbacks windows may set.
  BeforeContextMenuCallback before_context_menu_callback;
  // It returns bool, matching OnContextMenuCommand's result, so the callback can report whether it
  // handled the command.
  ContextMenuCommandCallback context_menu_command_callback;
  TitleChangeCallback title_change_callback;
  FullscreenChangeCallback fullscreen_change_callback;
  BeforeResourceLoadCallback before_resource_load_callback;
  // Unlike MainUrlChangeCallback, this one gets the address already turned into a wide string.
  UrlChangeCallback url_change_callback;
  MainUrlChangeCallback main_url_change_callback;
  // The callback sees only the target URL as a wide string, not the window info, client, settings
  // or script-access out-parameters that OnBeforePopup receives.
  BeforePopupCallback before_popup_callback;
  // The three bools arrive in the order isLoading, canGoBack, canGoForward, as in
  // OnLoadingStateChange.
  LoadingStateCallback loading_state_callback;
  LoadStartCallback load_start_callback;
  LoadEndCallback load_end_callback;
  // The callback gets the error code, the error text and the failed URL, the same values
  // OnLoadError receives.
  LoadErrorCallback load_error_callback;
  // After-create and before-close share one signature that takes only the browser.
  BrowserCallback after_created_callback;
  BrowserCallback before_close_callback;
  BeforeBrowseCallback before_browse_callback;
  // The bool& is the handler's allow_os_execution, and whatever the callback writes to it is the
  // answer.
  ProtocolExecutionCallback protocol_execution_callback;
  BeforeDownloadCallback before_download_callback;
  DownloadUpdatedCallback download_updated_callback;
  FileDialogCallback file_dialog_callback;
  // The callback gets only the new visibility and no browser, unlike every other callback here.
  DevToolsVisibleCallback devtools_visible_callback;

  // HandlerDelegate
  void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
               const std::vector<CefRect>& dirty_rects, const void* buffer, int width,
               int height) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
  void UpdateWindowPos() override;
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id,
                            cef_event_flags_t event_flags) override;
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                            bool canGoForward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   cef_transition_type_t transition_type) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                 int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   cef_errorcode_t errorCode, const CefString& errorText,
                   const CefString& failedUrl) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const CefString& target_url, const CefString& target_frame_name,
                     cef_window_open_disposition_t target_disposition, bool user_gesture,
                     const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request, bool is_redirect) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                           bool& allow_os_execution) override;
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefRequest> request,
                                          CefRefPtr<CefRequestCallback> callback) override;
  // Together with kDeathReloadGap and last_death_reload_, this is where an ended web process is
  // handled.
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 cef_termination_status_t status) override;
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                    const CefString& title, const CefString& default_file_path,
                    const std::vector<CefString>& accept_filters, int selected_accept_filter,
                    CefRefPtr<CefFileDialogCallback> callback) override;
  // The parameters match CefJSBridge::ExecuteCppFunction: name, parameter list, page callback id
  // and browser.
  bool OnExecuteCppFunc(const CefString& function_name, CefRefPtr<CefListValue> params,
                        int js_callback_id, CefRefPtr<CefBrowser> browser) override;
  // The parameters match CefJSBridge::ExecuteCppCallback: the native callback id and the answer's
  // JSON text.
  bool OnExecuteCppCallbackFunc(int cpp_callback_id, const CefString& json_string) override;

 protected:
  // The handler is CEF reference-counted and may outlive the control while the browser still holds
  // it.
  CefRefPtr<nim_cef::BrowserHandler> browser_handler_;
  // Because the bridge is a shared_ptr, a copy returned by GetBridge keeps it alive after the
  // control is gone.
  std::shared_ptr<nim_cef::CefJSBridge> js_bridge_;
  std::wstring main_frame_url_;
  bool devtools_attached_ = false;
  bool close_guard_flag_ = false;
  int cpp_function_thread_ = -1;

 public:
  // A web process that ends within this time of the last reload it caused
  // is not replaced by another one.
  static constexpr std::chrono::seconds kDeathReloadGap{10};

 private:
  // It stays empty until the first reload after a web process ends. A steady_clock time point is
  // used, so changes to the wall clock cannot shrink or stretch the gap.
  std::optional<std::chrono::steady_clock::time_point> last_death_reload_;
};

}  // namespace ui
