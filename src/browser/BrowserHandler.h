// The browser client of the embedded browsers: answers what the browser
// needs answered, forwards page-visible events to its delegate as weak tasks
// on the UI thread, keeps its browsers, and routes the renderer's bridge
// messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "include/cef_client.h"
#include "kit/nbase/callback_list.h"
#include "kit/nbase/weak_callback.h"

namespace nim_cef {

// One reference-counted object serves as every handler CEF asks this client for; its
// SupportWeakCallback base lets tasks bound to the handler be dropped once it is gone.
class BrowserHandler : public nbase::SupportWeakCallback,
                       public CefClient,
                       public CefLifeSpanHandler,
                       public CefRenderHandler,
                       public CefContextMenuHandler,
                       public CefDisplayHandler,
                       public CefDragHandler,
                       public CefGeolocationHandler,
                       public CefJSDialogHandler,
                       public CefKeyboardHandler,
                       public CefLoadHandler,
                       public CefRequestHandler,
                       public CefDownloadHandler,
                       public CefDialogHandler {
 public:
  // What the handler reports to its owner (the web-view control).
  class HandlerDelegate : public virtual nbase::SupportWeakCallback {
   public:
    // Delivered on the UI thread as a posted task; dirty_rects lists the changed areas of a width
    // by height image.
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                         const std::vector<CefRect>& dirty_rects, const void* buffer, int width,
                         int height) = 0;
    // OnPopupShow(false) means the select popup is hidden; OnPopupSize gives its rectangle within
    // the view.
    virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) = 0;
    virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) = 0;
    virtual void UpdateWindowPos() = 0;
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params,
                                     CefRefPtr<CefMenuModel> model) = 0;
    virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefContextMenuParams> params, int command_id,
                                      cef_event_flags_t event_flags) = 0;
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 const CefString& url) = 0;
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) = 0;
    virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) = 0;
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading,
                                      bool canGoBack, bool canGoForward) = 0;
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             cef_transition_type_t transition_type) = 0;
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           int httpStatusCode) = 0;
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             cef_errorcode_t errorCode, const CefString& errorText,
                             const CefString& failedUrl) = 0;
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const CefString& target_url, const CefString& target_frame_name,
                               cef_window_open_disposition_t target_disposition,
                               bool user_gesture, const CefPopupFeatures& popupFeatures,
                               CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                               CefBrowserSettings& settings, bool* no_javascript_access) = 0;
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) = 0;
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool is_redirect) = 0;
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                     bool& allow_os_execution) = 0;
    virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                    CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefRequest> request,
                                                    CefRefPtr<CefRequestCallback> callback) = 0;
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                           cef_termination_status_t status) = 0;
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefDownloadItem> download_item,
                                  const CefString& suggested_name,
                                  CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefDownloadItem> download_item,
                                   CefRefPtr<CefDownloadItemCallback> callback) = 0;
    virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                              const CefString& title, const CefString& default_file_path,
                              const std::vector<CefString>& accept_filters,
                              int selected_accept_filter,
                              CefRefPtr<CefFileDialogCallback> callback) = 0;
    // Reached for a renderer bridge message asking to run a registered native function;
    // CefControlBase hands the name, params, js_callback_id and browser on to its bridge.
    virtual bool OnExecuteCppFunc(const CefString& function_name, CefRefPtr<CefListValue> params,
                                  int js_callback_id, CefRefPtr<CefBrowser> browser) = 0;
    // Carries a page's JSON answer for the native callback cpp_callback_id; CefControlBase runs it
    // on the thread of the latest native call when one is recorded.
    virtual bool OnExecuteCppCallbackFunc(int cpp_callback_id, const CefString& json_string) = 0;

   protected:
    // Protected, so no one deletes a delegate through this interface; the handler keeps only a raw
    // pointer, which the owner must clear with SetHandlerDelegate(nullptr) before it goes, as
    // CefControlBase's destructor does.
    ~HandlerDelegate() override = default;
  };

  BrowserHandler();
  ~BrowserHandler() override;

  // Non-owning; the owning control sets it back to nullptr when it is destroyed.
  void SetHostWindow(HWND hwnd) { hwnd_ = hwnd; }
  // Stores a raw, non-owning pointer; nullptr stops later events from reaching the old owner,
  // while tasks already posted are dropped through the delegate's weak flag.
  void SetHandlerDelegate(HandlerDelegate* handler) { handle_delegate_ = handler; }
  // Null until a browser of this handler exists, which is why CefControlBase queues loads and
  // devtools with AddAfterCreateTask when it gets null.
  CefRefPtr<CefBrowser> GetBrowser() { return browser_; }
  CefRefPtr<CefBrowserHost> GetBrowserHost();
  // Queues a task for when the next browser of this handler exists; the
  // closure returned takes it out again.
  nbase::StdClosure AddAfterCreateTask(const nbase::StdClosure& cb);
  // The last "FocusedNodeChanged" value.
  bool IsEditableFocused() const { return is_focus_oneditable_field_; }

  // CefClient
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  // Each getter returns this, so CEF sends every listed kind of callback to this same object.
  CefRefPtr<CefDialogHandler> GetDialogHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  // Returning nullptr for find and focus makes CEF use its default behaviour for them.
  CefRefPtr<CefFindHandler> GetFindHandler() override { return nullptr; }
  CefRefPtr<CefFocusHandler> GetFocusHandler() override { return nullptr; }
  // Handles the renderer's bridge messages; "FocusedNodeChanged" sets the flag IsEditableFocused
  // returns. A true result tells CEF the message was handled.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefLifeSpanHandler
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const CefString& target_url, const CefString& target_frame_name,
                     cef_window_open_disposition_t target_disposition, bool user_gesture,
                     const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* no_javascript_access) override;
  // CEF calls this once for each new browser whose client is this handler.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  // Returning false lets CEF carry on closing the browser; true means the client takes over the
  // close.
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  // The last callback CEF makes for a browser; CEF expects references held to it to be released by
  // the end of this call.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefRenderHandler
  bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  // Maps a point in view coordinates to screen coordinates, returning false when it cannot.
  bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX,
                      int& screenY) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
  // CEF's buffer holds width*height*4 bytes of BGRA pixels and is valid only during this call,
  // e.g. 800 by 600 gives 1,920,000 bytes; the posted event reads the shared paint_buffer_ rather
  // than that pointer. RectList is a std::vector<CefRect>, the delegate's type.
  void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
               const RectList& dirtyRects, const void* buffer, int width, int height) override;
  void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor,
                      cef_cursor_type_t type, const CefCursorInfo& custom_cursor_info) override;

  // CefContextMenuHandler
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  // A true result tells CEF the command was handled; false leaves it to CEF's default handling.
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id,
                            cef_event_flags_t event_flags) override;

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
  // A true result stops the message from going to the console output.
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message,
                        const CefString& source, int line) override;

  // CefJSDialogHandler
  bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                  cef_jsdialog_type_t dialog_type, const CefString& message_text,
                  const CefString& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                  bool& suppress_message) override;

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                            bool canGoForward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   cef_transition_type_t transition_type) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                 int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   cef_errorcode_t errorCode, const CefString& errorText,
                   const CefString& failedUrl) override;

  // CefRequestHandler
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request, bool is_redirect) override;
  // RV_CONTINUE lets the request go on, RV_CANCEL stops it, and RV_CONTINUE_ASYNC holds it until
  // callback->Continue is called.
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefRequest> request,
                                          CefRefPtr<CefRequestCallback> callback) override;
  // Returning true keeps the quota request open until callback->Continue grants or denies it;
  // false refuses it at once. new_size is the requested size in bytes.
  bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                      int64_t new_size, CefRefPtr<CefRequestCallback> callback) override;
  // Setting allow_os_execution to true hands a URL of an unknown scheme to the operating system.
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                           bool& allow_os_execution) override;
  // The page's render process has ended; CefControlBase reloads the page or shows its load-error
  // page.
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 cef_termination_status_t status) override;

  // CefDownloadHandler
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  // download_item reports progress, and callback can cancel, pause or resume the download.
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // CefDialogHandler
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                    const CefString& title, const CefString& default_file_path,
                    const std::vector<CefString>& accept_filters, int selected_accept_filter,
                    CefRefPtr<CefFileDialogCallback> callback) override;

  // The paint buffer (for tests of its growth).
  size_t PaintBufferSize() const { return paint_buffer_ ? paint_buffer_->size() : 0; }

 private:
  // Like BeforeCloseOnUi, it has the step signature PostToSelf takes, so it can run as a UI-thread
  // task that is dropped once this handler is gone.
  void AfterCreatedOnUi(CefRefPtr<CefBrowser> browser);
  void BeforeCloseOnUi(CefRefPtr<CefBrowser> browser);
  // Posts `fn(delegate)` to the UI thread, guarded by the delegate's flag.
  template <typename F>
  void PostToDelegate(F&& fn);
  // Posts `step(browser)` to the UI thread, guarded by this handler's flag.
  void PostToSelf(void (BrowserHandler::*step)(CefRefPtr<CefBrowser>),
                  CefRefPtr<CefBrowser> browser);

  // The browser GetBrowser returns, null until one is created.
  CefRefPtr<CefBrowser> browser_;
  // Each CefRefPtr here keeps its browser object alive until it is removed from the list.
  std::vector<CefRefPtr<CefBrowser>> browser_list_;
  HWND hwnd_ = nullptr;
  HandlerDelegate* handle_delegate_ = nullptr;
  // Zero-initialized, so it reads as an empty rectangle until set.
  RECT rect_cef_control_{};
  // Shared with posted paint events, so that a late event never reads a
  // buffer that is gone.
  std::shared_ptr<std::string> paint_buffer_;
  // False until the first "FocusedNodeChanged" message arrives.
  bool is_focus_oneditable_field_ = false;
  // The closures queued by AddAfterCreateTask; each can be taken out through the closure
  // AddAfterCreateTask returned, which CefControlBase ignores in all its calls.
  nbase::UnregistedCallbackList<nbase::StdClosure> task_list_after_created_;

  // CEF's macro gives the class AddRef and Release, so it is deleted when its last CefRefPtr goes;
  // create it with new and hold it in a CefRefPtr, as AttachDevTools does.
  IMPLEMENT_REFCOUNTING(BrowserHandler);
};

}  // namespace nim_cef
