// End-to-end: downloads reaching the control's download callbacks and file
// choosers reaching its dialog callback, on the demo server's files page.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "demo_server.h"
#include "harness.h"

using harness::HostWindow;

namespace {

// What one download_updated call saw: the item's end flags, the bytes received so far and its
// destination path.
struct DownloadUpdate {
  bool complete;
  bool canceled;
  int64_t received;
  std::string path;
};

// What a dialog callback was given: the mode and the accept filters, as strings.
struct DialogCall {
  cef_file_dialog_mode_t mode;
  std::vector<std::string> filters;
};

// A file chooser window of WebKit's own, once it shows.
GtkWidget* VisibleFileChooser() {
  // If several visible choosers exist, the last one in the toplevel list wins.
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  }
  // Only the list is freed, since the list does not hold references to its widgets.
  g_list_free(toplevels);
  return found;
}

// Turns a JSON array of names into strings so it can be compared with the expected vectors.
std::vector<std::string> Strings(const Json::Value& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.asString());
  return out;
}

// Each case gets the server, the browser role, a fresh temporary folder and its own host window.
// TearDown destroys the window before it removes files.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(harness::StartBrowserRole());
    gchar* dir = g_dir_make_tmp("bridge-files-XXXXXX", nullptr);
    dir_ = dir;
    g_free(dir);
    host_ = std::make_unique<HostWindow>();
  }

  void TearDown() override {
    host_.reset();
    // Only paths recorded by TempFile are removed. g_rmdir only removes an empty folder, so any
    // other file left in it keeps the folder in place.
    for (const auto& path : made_) g_unlink(path.c_str());
    g_rmdir(dir_.c_str());
  }

  std::string Page() { return server_.base_url() + "/bridge/files.html"; }
  bool Open() { return host_->WaitForBrowser() && host_->LoadAndWait(Page()); }
  void Click(const std::string& id) {
    // Clicks the element with this id through script and returns without waiting for the effect.
    host_->RunScript("document.getElementById('" + id + "').click();");
  }

  // A path in the test's own folder, removed afterwards; with `content`
  // the file is written.
  std::string TempFile(const std::string& name, const char* content = nullptr) {
    // The path is recorded even when no file is written, so a download target created later is
    // removed too.
    std::string path = dir_ + "/" + name;
    made_.push_back(path);
    if (content) {
      // A length of -1 means the content is NUL-terminated.
      EXPECT_TRUE(g_file_set_contents(path.c_str(), content, -1, nullptr));
    }
    return path;
  }

  // Replaces any earlier download_updated callback and records every update in the order it
  // arrives.
  void RecordDownloadUpdates() {
    host_->control()->download_updated_callback =
        [this](CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
               CefRefPtr<CefDownloadItemCallback>) {
          updates_.push_back({item->IsComplete(), item->IsCanceled(), item->GetReceivedBytes(),
                              item->GetFullPath().ToString()});
        };
  }

  // Only the latest update decides: the wait is over once it is complete or canceled.
  bool WaitForDownloadEnd() {
    return harness::PumpUntil([this] {
      return !updates_.empty() && (updates_.back().complete || updates_.back().canceled);
    });
  }

  harness::DemoServer server_;
  std::string dir_;
  std::vector<std::string> made_;
  std::unique_ptr<HostWindow> host_;
  std::vector<DownloadUpdate> updates_;
};

TEST_F(FilesTest, ContinuedDownloadArrivesWhereTheCallbackSaid) {
  std::string target = TempFile("arrived.bin");
  std::vector<std::string> names, urls;
  host_->control()->before_download_callback =
      [&](CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& name,
          CefRefPtr<CefBeforeDownloadCallback> callback) {
        names.push_back(name.ToString());
        urls.push_back(item->GetURL().ToString());
        // The second argument false asks CEF not to show a save dialog, so the file goes straight
        // to `target`.
        callback->Continue(target, false);
      };
  RecordDownloadUpdates();
  ASSERT_TRUE(Open());
  Click("get");
  ASSERT_TRUE(WaitForDownloadEnd());

  // One click must produce exactly one before-download call.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "download.bin");
  EXPECT_EQ(urls[0], server_.base_url() + "/bridge/download.bin");
  std::string expected =
      harness::ReadFile(std::string(QUORVEX_SOURCE_DIR) + "/testing/pages/bridge/download.bin");
  // Without this check, an unreadable source file would compare equal to an empty download.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(harness::ReadFile(target), expected);
  const DownloadUpdate& last = updates_.back();
  EXPECT_TRUE(last.complete);
  // The final byte count must equal the source file's size.
  EXPECT_EQ(last.received, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(last.path, target);
  for (const auto& update : updates_) EXPECT_FALSE(update.canceled);
  // A download is no navigation: the page stays.
  EXPECT_EQ(host_->control()->GetBrowser()->GetMainFrame()->GetURL().ToString(), Page());
}

TEST_F(FilesTest, DownloadThatNobodyContinuesIsNotStarted) {
  // No before-download callback: the control leaves the download alone.
  RecordDownloadUpdates();
  ASSERT_TRUE(Open());
  Click("get");
  // The wait still succeeds here, because the last update ends in canceled.
  ASSERT_TRUE(WaitForDownloadEnd());
  for (const auto& update : updates_) {
    EXPECT_FALSE(update.complete);
    EXPECT_TRUE(update.path.empty());  // no destination was ever given
  }
  EXPECT_TRUE(updates_.back().canceled);
}

TEST_F(FilesTest, DialogCallbackAnswersWithTheFiles) {
  std::string a = TempFile("a.txt", "a"), b = TempFile("b.txt", "b");
  std::vector<DialogCall> calls;
  std::vector<CefString> answer;
  host_->control()->file_dialog_callback =
      [&](CefRefPtr<CefBrowser>, cef_file_dialog_mode_t mode, const CefString&, const CefString&,
          const std::vector<CefString>& filters, int, CefRefPtr<CefFileDialogCallback> callback) {
        DialogCall call{mode, {}};
        for (const auto& filter : filters) call.filters.push_back(filter.ToString());
        calls.push_back(call);
        // `answer` is captured by reference, so each case sets it before clicking and this call
        // hands back that case's paths.
        callback->Continue(0, answer);
        // Returning true claims the dialog, so WebKit does not show its own chooser.
        return true;
      };
  ASSERT_TRUE(Open());

  struct Case {
    const char* id;
    cef_file_dialog_mode_t mode;
    std::vector<std::string> filters;
    std::vector<std::string> paths;
    std::vector<std::string> names;
  };
  // "one" expects the page's accept list as its filters; "many" allows several files and has no
  // filters.
  const Case cases[] = {
      {"one", FILE_DIALOG_OPEN, {"text/plain", "image/png"}, {a}, {"a.txt"}},
      {"many", FILE_DIALOG_OPEN_MULTIPLE, {}, {a, b}, {"a.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    answer.assign(c.paths.begin(), c.paths.end());
    // Counts are taken before the click, so only this click's dialog call and report are checked.
    size_t before = calls.size();
    size_t from = host_->reports().size();
    Click(c.id);
    Json::Value files = host_->WaitReport("files", &from);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().mode, c.mode);
    EXPECT_EQ(calls.back().filters, c.filters);
    EXPECT_EQ(files["id"].asString(), c.id);
    // The page reports base names; for example, the path of a.txt in the temporary folder comes
    // back as "a.txt".
    EXPECT_EQ(Strings(files["names"]), c.names);
  }
}

TEST_F(FilesTest, ChooserTheCallbackCancelsOrDropsLeavesTheInputEmpty) {
  enum Answer { kCancel, kDrop };
  Answer answer = kCancel;
  int calls = 0;
  host_->control()->file_dialog_callback =
      [&](CefRefPtr<CefBrowser>, cef_file_dialog_mode_t, const CefString&, const CefString&,
          const std::vector<CefString>&, int, CefRefPtr<CefFileDialogCallback> callback) {
        ++calls;
        // In the kDrop case the callback is neither continued nor canceled.
        if (answer == kCancel) callback->Cancel();
        return true;  // kDrop: answered later, but the callback is let go
      };
  ASSERT_TRUE(Open());
  // The final cancel checks that a dropped callback still lets a later click reach the dialog
  // callback.
  for (Answer a : {kCancel, kDrop, kCancel}) {
    SCOPED_TRACE(a == kCancel ? "cancel" : "drop");
    answer = a;
    int before = calls;
    Click("one");
    // A chooser still open would keep WebKit from asking again.
    ASSERT_TRUE(harness::PumpUntil([&] { return calls == before + 1; }));
    // An empty input shows that nothing was chosen, whichever way the callback answered.
    EXPECT_EQ(host_->Eval("names('one').length")["value"].asInt(), 0);
  }
  size_t from = 0;
  // Scanning from 0 with a short timeout checks that no "files" report arrived at any point in
  // this test.
  EXPECT_TRUE(host_->WaitReport("files", &from, 200).isNull());
}

TEST_F(FilesTest, WithoutDialogCallbackWebKitsOwnChooserAnswers) {
  std::string chosen = TempFile("own.txt", "own");
  ASSERT_TRUE(Open());
  size_t from = host_->reports().size();
  Click("one");
  GtkWidget* chooser = nullptr;
  // The chooser is stored from inside the condition, so it is ready for use once the pump ends.
  ASSERT_TRUE(harness::PumpUntil([&] { return (chooser = VisibleFileChooser()) != nullptr; }));
  ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), chosen.c_str()));
  // The selection can show up only after later main-loop turns, so the test waits until the
  // chooser reports this file before accepting.
  ASSERT_TRUE(harness::PumpUntil([&] {
    gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    bool done = selected && chosen == selected;
    g_free(selected);
    return done;
  }));
  // Accepting the dialog hands the selection back to the page, which reports it as a "files"
  // report.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  Json::Value files = host_->WaitReport("files", &from);
  EXPECT_EQ(files["id"].asString(), "one");
  EXPECT_EQ(Strings(files["names"]), std::vector<std::string>{"own.txt"});
}

}  // namespace
