// Downloads: the client's download handler decides whether and where a
// download goes (it starts only when the handler continues it) and hears
// its progress.
#include "src/browser_role/browser_impl.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/view_signals.h"
#include "src/internal.h"

namespace cef_internal {

namespace {

// One object serves as both the item and its callback, so OnDownloadUpdated passes the same
// pointer twice. It holds a reference on the WebKitDownload for its whole life, and its finish
// state is set by the download's signal handlers rather than read from WebKit.
class DownloadItemImpl : public CefDownloadItem, public CefDownloadItemCallback {
 public:
  enum State { kInProgress, kComplete, kCanceled };

  explicit DownloadItemImpl(WebKitDownload* download)
      : download_(WEBKIT_DOWNLOAD(g_object_ref(download))) {
    // Shared by every item in the process: the first item gets 1, the next 2, and so on.
    static uint32_t next = 0;
    id_ = ++next;
  }
  ~DownloadItemImpl() override { g_object_unref(download_); }

  void set_state(State state) { state_ = state; }
  void set_suggested(const std::string& name) { suggested_ = name; }

  bool IsValid() override { return true; }
  bool IsInProgress() override { return state_ == kInProgress; }
  bool IsComplete() override { return state_ == kComplete; }
  bool IsCanceled() override { return state_ == kCanceled; }
  int64_t GetReceivedBytes() override {
    return static_cast<int64_t>(webkit_download_get_received_data_length(download_));
  }
  int64_t GetTotalBytes() override {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    // -1 until a response has arrived; after that, the content length exactly as WebKit reports
    // it.
    return response ? static_cast<int64_t>(webkit_uri_response_get_content_length(response)) : -1;
  }
  int GetPercentComplete() override {
    // WebKit's estimate is a fraction from 0 to 1, so 0.42 gives 42; the cast truncates, so 0.999
    // gives 99.
    return static_cast<int>(webkit_download_get_estimated_progress(download_) * 100);
  }
  uint32_t GetId() override { return id_; }
  CefString GetURL() override;
  CefString GetFullPath() override;
  CefString GetSuggestedFileName() override { return suggested_; }
  CefString GetMimeType() override;

  void Cancel() override { webkit_download_cancel(download_); }
  void Pause() override {}
  void Resume() override {}

 private:
  WebKitDownload* download_;
  uint32_t id_ = 0;
  State state_ = kInProgress;
  std::string suggested_;
  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

CefString DownloadItemImpl::GetURL() {
  WebKitURIRequest* request = webkit_download_get_request(download_);
  return FromUtf8(request ? webkit_uri_request_get_uri(request) : nullptr);
}

CefString DownloadItemImpl::GetFullPath() {
  const char* destination = webkit_download_get_destination(download_);
  if (!destination) return CefString();
  // The destination is stored as a file URI and turned back into a path here; if the conversion
  // fails, the raw destination is returned instead.
  gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
  CefString out = FromUtf8(path ? path : destination);
  g_free(path);
  return out;
}

CefString DownloadItemImpl::GetMimeType() {
  WebKitURIResponse* response = webkit_download_get_response(download_);
  return FromUtf8(response ? webkit_uri_response_get_mime_type(response) : nullptr);
}

// Answered while the handler runs: where the download goes, if anywhere.
class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  // Only records the answer. OnDecideDestination reads it once OnBeforeDownload returns, so a
  // Continue made after that handler call changes nothing.
  void Continue(const CefString& download_path, bool show_dialog) override {
    (void)show_dialog;
    continued_ = true;
    path_ = download_path.ToString();
  }
  bool continued() const { return continued_; }
  const std::string& path() const { return path_; }

 private:
  bool continued_ = false;
  std::string path_;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

// One download of one browser, owned by the download's signal handlers.
struct DownloadState {
  // Keeps the browser alive for the whole download, so its client can still be reached even after
  // the browser closes.
  CefRefPtr<BrowserImpl> browser;
  CefRefPtr<DownloadItemImpl> item;

  CefRefPtr<CefDownloadHandler> Handler() const {
    // No handler once the browser is closed, so a closed browser hears no more events for its
    // downloads.
    return browser->closed() ? nullptr : browser->client()->GetDownloadHandler();
  }
};

void NotifyDownload(DownloadState* state) {
  if (auto handler = state->Handler())
    handler->OnDownloadUpdated(state->browser.get(), state->item.get(), state->item.get());
}

// The suggested name in the user's download folder.
std::string DefaultDownloadPath(const char* suggested) {
  // Falls back to the home folder when there is no download folder, and to the name "download"
  // when WebKit suggested no name.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gchar* joined =
      g_build_filename(dir ? dir : g_get_home_dir(), suggested ? suggested : "download", nullptr);
  std::string path = joined;
  g_free(joined);
  return path;
}

void SetDestination(WebKitDownload* download, const std::string& path) {
  // A path that cannot be made into a file URI leaves the destination unset.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) webkit_download_set_destination(download, uri);
  g_free(uri);
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  // Stored before the handler runs, so GetSuggestedFileName already answers inside
  // OnBeforeDownload.
  state->item->set_suggested(suggested ? suggested : "");
  CefRefPtr<BeforeDownloadCallbackImpl> callback = new BeforeDownloadCallbackImpl();
  if (auto handler = state->Handler())
    handler->OnBeforeDownload(state->browser.get(), state->item.get(), FromUtf8(suggested),
                              callback.get());
  // With no handler, or with one that did not call Continue during the call, the download is
  // cancelled.
  if (!callback->continued()) {
    webkit_download_cancel(download);  // nobody asked for it
    return TRUE;
  }
  // An empty path from Continue means the default: a suggested "a.pdf" goes to "a.pdf" in the
  // download folder.
  SetDestination(download,
                 callback->path().empty() ? DefaultDownloadPath(suggested) : callback->path());
  return TRUE;
}

void OnDownloadProgress(WebKitDownload*, guint64, gpointer data) {
  NotifyDownload(static_cast<DownloadState*>(data));
}

void OnDownloadFinished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  // A download that failed first stays cancelled; only one still in progress becomes complete.
  if (state->item->IsInProgress()) state->item->set_state(DownloadItemImpl::kComplete);
  NotifyDownload(state);
}

void OnDownloadFailed(WebKitDownload*, GError*, gpointer data) {
  // Sends no notification here; OnDownloadFinished, which runs afterwards, reports the cancelled
  // state.
  static_cast<DownloadState*>(data)->item->set_state(DownloadItemImpl::kCanceled);
}

// Destroy notify of the "finished" connection. It runs when that handler is disconnected or the
// download is destroyed, and it drops the state's browser and item references.
void FreeDownloadState(gpointer data, GClosure*) { delete static_cast<DownloadState*>(data); }

}  // namespace

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // A download that belongs to none of our views is cancelled at once.
  BrowserImpl* browser = view ? FromView(view) : nullptr;
  if (!browser) {
    webkit_download_cancel(download);
    return;
  }
  // A single state is shared by all four handlers; none of them frees it except through the
  // destroy notify below.
  auto* state = new DownloadState{browser, new DownloadItemImpl(download)};
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), state);
  g_signal_connect(download, "received-data", G_CALLBACK(OnDownloadProgress), state);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), state);
  // The last handler owns the state: "finished" follows "failed" as well.
  g_signal_connect_data(download, "finished", G_CALLBACK(OnDownloadFinished), state,
                        FreeDownloadState, static_cast<GConnectFlags>(0));
}

}  // namespace cef_internal
