// File choosers: the client's dialog handler may answer them itself;
// otherwise WebKit shows its own.
#include "src/browser_role/browser_impl.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/view_signals.h"
#include "src/internal.h"

namespace cef_internal {

namespace {

// Holds a reference on the chooser request and answers it at most once. done_ guards Continue,
// Cancel and the destructor, so whichever comes first wins.
class FileDialogCallbackImpl : public CefFileDialogCallback {
 public:
  explicit FileDialogCallbackImpl(WebKitFileChooserRequest* request)
      : request_(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))) {}
  // A chooser that its handler dropped unanswered is cancelled.
  ~FileDialogCallbackImpl() override {
    if (!done_) webkit_file_chooser_request_cancel(request_);
    g_object_unref(request_);
  }

  void Continue(int selected_accept_filter, const std::vector<CefString>& file_paths) override;
  void Cancel() override;
  // The handler declined: WebKit's own chooser answers the request.
  void LeaveToWebKit() { done_ = true; }

 private:
  WebKitFileChooserRequest* request_;
  bool done_ = false;
  IMPLEMENT_REFCOUNTING(FileDialogCallbackImpl);
};

void FileDialogCallbackImpl::Continue(int selected_accept_filter,
                                      const std::vector<CefString>& file_paths) {
  (void)selected_accept_filter;
  if (done_) return;
  done_ = true;
  // The std::string copies must outlive raw, because raw holds pointers into them that form the
  // NULL-terminated array WebKit reads.
  std::vector<std::string> paths;
  for (const auto& path : file_paths) paths.push_back(path.ToString());
  std::vector<const gchar*> raw;
  for (const auto& path : paths) raw.push_back(path.c_str());
  // The terminator; an empty file_paths gives an array that holds only this entry.
  raw.push_back(nullptr);
  webkit_file_chooser_request_select_files(request_, raw.data());
}

void FileDialogCallbackImpl::Cancel() {
  if (done_) return;
  done_ = true;
  webkit_file_chooser_request_cancel(request_);
}

// WebKit's accept list is NULL-terminated and may be absent, in which case there are no filters.
std::vector<CefString> AcceptFilters(WebKitFileChooserRequest* request) {
  std::vector<CefString> filters;
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
    for (; *types; ++types) filters.push_back(FromUtf8(*types));
  return filters;
}

CefString DefaultFilePath(WebKitFileChooserRequest* request) {
  const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request);
  // Only the first file already selected becomes the default path; with none selected it is empty.
  return FromUtf8(selected ? *selected : nullptr);
}

}  // namespace

gboolean OnFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  BrowserImpl* browser = FromView(view);
  auto handler = browser ? browser->client()->GetDialogHandler() : nullptr;
  if (!handler) return FALSE;
  cef_file_dialog_mode_t mode = webkit_file_chooser_request_get_select_multiple(request)
                                    ? FILE_DIALOG_OPEN_MULTIPLE
                                    : FILE_DIALOG_OPEN;
  // Created before the call so the handler can keep it and answer after it returns.
  CefRefPtr<FileDialogCallbackImpl> callback = new FileDialogCallbackImpl(request);
  bool handled = handler->OnFileDialog(browser, mode, CefString(), DefaultFilePath(request),
                                       AcceptFilters(request), 0, callback.get());
  // Marking it done stops the destructor from cancelling a request that WebKit is about to show
  // itself.
  if (!handled) callback->LeaveToWebKit();
  // TRUE tells WebKit the request is handled here, so it shows no chooser of its own.
  return handled ? TRUE : FALSE;
}

}  // namespace cef_internal
