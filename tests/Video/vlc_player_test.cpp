// Stream players: libVLC playing a stream served over HTTP into the player
// window, status reports to the page window, and the player registry.
#include <gtest/gtest.h>
#include <json/json.h>
#include <malloc.h>
#include <signal.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Video/VlcPlayerMgr.h"
#include "Video/VlcPlayerWnd.h"
#include "kit/nbase/thread_registry.h"
#include "test_files.h"
#include "test_process.h"
#include "test_rtmp.h"
#include "video_test_window.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps the count (not every compiler ships its
// header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Message id the page window handles. The handler takes ownership of the wide string passed in
// wparam and frees it with delete[], so the sender must allocate it with new[] and must not touch
// it after posting.
constexpr UINT kRunPageJs = WM_USER + 103;

// The page window: keeps the scripts the players send it.
class PageWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"PageTestWnd"; }
  std::wstring SkinFolderName() const override { return L"vlcplayerwnd"; }
  std::wstring SkinFileName() const override { return L"vlcplayerwnd.xml"; }
  // For kRunPageJs, the text is converted to UTF-8 and appended to scripts in the order the
  // messages are processed, then the buffer is freed. Every other message goes to the base window,
  // so creation, painting and destruction still work.
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == kRunPageJs) {
      auto* text = reinterpret_cast<wchar_t*>(wparam);
      scripts.push_back(win32::WideToUtf8(text));
      delete[] text;
      return 0;
    }
    return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
  }
  // Tests clear this between steps so that later checks see only the reports produced after that
  // step.
  std::vector<std::string> scripts;
};

// The status objects reported so far.
std::vector<Json::Value> Statuses(const PageWnd& page) {
  // Each script must be exactly the prefix, a JSON object and a closing ')'. For
  // "c2j_OnPlayerStatusChanged({\"status\":3,...})" the parser gets "{\"status\":3,...}". A
  // malformed script records a failure but still adds a value, so the result has one entry per
  // script.
  std::vector<Json::Value> result;
  const std::string prefix = "c2j_OnPlayerStatusChanged(";
  for (const std::string& script : page.scripts) {
    EXPECT_EQ(script.compare(0, prefix.size(), prefix), 0) << script;
    EXPECT_EQ(script.back(), ')') << script;
    Json::Value value;
    Json::Reader reader;
    // The length passed to substr drops the 26-character prefix and the final parenthesis.
    EXPECT_TRUE(reader.parse(script.substr(prefix.size(), script.size() - prefix.size() - 1), value)) << script;
    result.push_back(value);
  }
  return result;
}

// Bytes the allocator has handed out and not taken back.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer replaces malloc, so glibc's arena figures would not count the allocations.
  // The sanitizer's own total is read instead.
  return __sanitizer_get_current_allocated_bytes();
#else
  // uordblks is glibc's count of bytes in allocated chunks. mallinfo2 has size_t fields, so the
  // count does not wrap the way the int fields of the older mallinfo can.
  return mallinfo2().uordblks;
#endif
}

// Used as a RunUntil condition, so every script received so far is parsed again on each poll.
bool Reported(const PageWnd& page, int status) {
  for (const Json::Value& value : Statuses(page)) {
    if (value["status"].asInt() == status) return true;
  }
  return false;
}

class VlcPlayerTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The clip is 10 s at 20 fps, which is 200 frames, and -g 20 puts
  // a keyframe every 20 frames, once per second.
  static void SetUpTestSuite() {
    folder_ = new qvxtest::TempDir("vlc");
    stream_ = folder_->Sub("stream.flv");
    // Ten seconds of the moving test picture as H.264 in FLV, what the
    // live push sends.
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=20 -t 10 "
                          "-c:v libx264 -pix_fmt yuv420p -g 20 " + stream_;
    // std::system returns 0 only when the shell ran ffmpeg and it exited with success. A missing
    // ffmpeg also gives a nonzero result.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Players take network streams only: the file is served over HTTP.
    port_ = qvxtest::FreeLocalPort();
    // end_with_parent stops the server from outliving a test process that dies before
    // TearDownTestSuite runs. http.server writes its request log to stderr, which goes to http.log
    // in the temp folder.
    qvxtest::SpawnOptions options;
    options.end_with_parent = true;
    options.search_path = true;
    options.stderr_path = folder_->Sub("http.log");
    server_ = qvxtest::Spawn({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder_->path(),
                              std::to_string(port_)},
                             options);
    ASSERT_GT(server_, 0);
    // Polls for up to 20 s until the port accepts connections, so the first test does not race the
    // server's startup.
    ASSERT_TRUE(qvxtest::WaitUntil([] { return qvxtest::PortAccepts(port_); }, std::chrono::seconds(20)));
  }
  // SIGKILL is followed by WaitProcess, which reaps the child. server_ then goes back to -1, so a
  // second teardown sends no signal.
  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGKILL);
      qvxtest::WaitProcess(server_);
      server_ = -1;
    }
    delete folder_;
    folder_ = nullptr;
  }

  // Every test starts the kit and registers the current thread as thread 0 unless it already is.
  // It then opens a visible page window, which the tests pass to NewPlayer as the window that
  // receives reports.
  void SetUp() override {
    ASSERT_TRUE(video_test::StartKit());
    if (!nbase::ThreadRegistry::IsRegistered(0)) {
      ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(0));
    }
    page_ = new PageWnd();
    page_hwnd_ = page_->CreateNativeWindow(nullptr, L"page", WS_OVERLAPPEDWINDOW, 0, false, ui::UiRect());
    ASSERT_NE(page_hwnd_, nullptr);
    page_->ShowOrHide(true, true);
    // Waiting until the window is shown means that later visibility checks and screenshots see a
    // mapped window.
    ASSERT_TRUE(kit_test::WaitShown(page_hwnd_));
  }
  void TearDown() override {
    // Id -1 addresses every player, so no player carries over into the next test. The 500 ms run
    // lets closing windows and late status posts be processed before the page window goes away.
    VlcPlayerMgr::GetInstance()->DestroyPlay(-1);
    kit_test::RunFor(500);
    // Guarded because some tests destroy the page window themselves.
    if (IsWindow(page_hwnd_)) DestroyWindow(page_hwnd_);
    kit_test::RunFor(100);
  }

  // A name that is not in the served folder gives a request the server cannot satisfy. The tests
  // use this to provoke the error report.
  static std::string Url(const std::string& name = "stream.flv") {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite. Every test in the suite shares it.
  static qvxtest::TempDir* folder_;
  static std::string stream_;
  static int port_;
  // A value of -1 means no server was started; TearDownTestSuite acts only when it is > 0.
  static pid_t server_;
  PageWnd* page_ = nullptr;
  HWND page_hwnd_ = nullptr;
};

qvxtest::TempDir* VlcPlayerTest::folder_ = nullptr;
std::string VlcPlayerTest::stream_;
int VlcPlayerTest::port_ = 0;
pid_t VlcPlayerTest::server_ = -1;

TEST_F(VlcPlayerTest, PlayReportsOpeningBufferingPlayingAndShowsThePicture) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->NewPlayer(7, page_hwnd_, ui::UiRect(100, 100, 420, 340), true), 0);
  VlcPlayerWnd* player = mgr->Find(7);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(kit_test::WaitShown(player->GetHWND()));
  RECT placed;
  GetWindowRect(player->GetHWND(), &placed);
  // The rectangle is given as left, top, right, bottom. Here 420-100 gives a width of 320 and
  // 340-100 gives a height of 240.
  EXPECT_EQ(placed.right - placed.left, 320);
  EXPECT_EQ(placed.bottom - placed.top, 240);

  ASSERT_EQ(mgr->Play(7, Url()), 0);
  // IsPlaying is already true when Play returns, before libVLC has sent any event.
  EXPECT_TRUE(player->IsPlaying());
  ASSERT_TRUE(kit_test::RunUntil([&] { return Reported(*page_, 3); }));
  std::vector<Json::Value> statuses = Statuses(*page_);
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(page_->scripts[0], "c2j_OnPlayerStatusChanged({\"status\":1,\"statusText\":\"playerOpening\"})");
  auto buffering = std::find_if(statuses.begin(), statuses.end(),
                                [](const Json::Value& v) { return v["status"].asInt() == 2; });
  ASSERT_NE(buffering, statuses.end());
  EXPECT_EQ((*buffering)["statusText"].asString(), "playerBuffering");
  EXPECT_TRUE((*buffering)["value"].isNumeric());
  // The test accepts either playing or buffering as the latest report.
  EXPECT_EQ(statuses.back()["statusText"].asString() == "playerPlaying" ||
                statuses.back()["statusText"].asString() == "playerBuffering",
            true);

  // The moving test picture reaches the player window: the screen there is
  // not one flat colour.
  kit_test::RunFor(1500);
  // Samples row y=60 at x=10, 50, ..., 290, which is eight points. After sorting, std::unique
  // collapses equal neighbours, so the distance to begin is the number of distinct colours. At
  // least 4 distinct colours rules out a flat fill.
  std::string file = kit_test::Screenshot(player->GetHWND(), "vlc_player_playing");
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  std::vector<uint32_t> seen;
  for (int x = 10; x < 320; x += 40) seen.push_back(kit_test::PixelAt(shot, x, 60));
  std::sort(seen.begin(), seen.end());
  EXPECT_GE(std::unique(seen.begin(), seen.end()) - seen.begin(), 4);
  g_object_unref(shot);

  // Cleared so that Reported(4) and the find only see the reports that follow Stop.
  page_->scripts.clear();
  EXPECT_EQ(mgr->Stop(7), 0);
  EXPECT_FALSE(player->IsPlaying());
  ASSERT_TRUE(kit_test::RunUntil([&] { return Reported(*page_, 4); }));
  EXPECT_NE(std::find(page_->scripts.begin(), page_->scripts.end(),
                      "c2j_OnPlayerStatusChanged({\"status\":4,\"statusText\":\"playerStopped\"})"),
            page_->scripts.end());
}

TEST_F(VlcPlayerTest, PlayWhilePlayingChangesNothingAndANewUrlAfterStopIsReported) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->NewPlayer(1, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  ASSERT_EQ(mgr->Play(1, Url()), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return Reported(*page_, 3); }));
  kit_test::RunFor(300);
  page_->scripts.clear();
  // Play on a player that is already playing returns 0 but keeps the current stream. The 1 s
  // without a single report shows that no new opening began.
  EXPECT_EQ(mgr->Play(1, Url("no/such/stream.flv")), 0);
  kit_test::RunFor(1000);
  EXPECT_TRUE(page_->scripts.empty());

  EXPECT_EQ(mgr->Stop(1), 0);
  // The result is not asserted; this wait only lets the stopped report arrive before scripts is
  // cleared.
  kit_test::RunUntil([&] { return Reported(*page_, 4); });
  page_->scripts.clear();
  // Once stopped, the same missing file is opened. The test expects an opening report followed by
  // the error report.
  EXPECT_EQ(mgr->Play(1, Url("no/such/stream.flv")), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return Reported(*page_, 5); }));
  EXPECT_TRUE(Reported(*page_, 1));
  EXPECT_NE(std::find(page_->scripts.begin(), page_->scripts.end(),
                      "c2j_OnPlayerStatusChanged({\"status\":5,\"statusText\":\"playerEncounteredError\"})"),
            page_->scripts.end());
}

TEST_F(VlcPlayerTest, OnlyNetworkStreamAddressesArePlayed) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->NewPlayer(3, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  VlcPlayerWnd* player = mgr->Find(3);
  // Each entry either uses a scheme that is not a network stream scheme or is malformed: a bare
  // path, a missing host, a missing path, or a leading space.
  const std::string refused[] = {
      "",  // libVLC used to crash on the stop that follows
      "file://" + stream_,
      stream_,
      "file:///etc/passwd",
      "ftp://127.0.0.1/stream.flv",
      "screen://",
      "v4l2:///dev/video0",
      "file/flv://" + stream_,
      "http:///stream.flv",
      "rtmp://",
      "javascript:alert(1)",
      " http://127.0.0.1:" + std::to_string(port_) + "/stream.flv",
  };
  // A refused URL returns -1 and leaves the player idle. Stop on an idle player still returns 0.
  for (const std::string& url : refused) {
    EXPECT_EQ(mgr->Play(3, url), -1) << url;
    EXPECT_FALSE(player->IsPlaying()) << url;
    EXPECT_EQ(mgr->Stop(3), 0) << url;
  }
  kit_test::RunFor(1000);
  EXPECT_TRUE(page_->scripts.empty()) << page_->scripts.front();

  // The known schemes in any case, not only over HTTP.
  const std::string accepted[] = {"rtmp://127.0.0.1:1/live/x", "RTMPS://127.0.0.1:1/live/x", "rtsp://127.0.0.1:1/x",
                                  "https://127.0.0.1:1/x", "HTTP://127.0.0.1:" + std::to_string(port_) + "/stream.flv"};
  // Scheme matching ignores case. The test waits only for the opening report, so it does not
  // matter whether anything answers at the address.
  for (const std::string& url : accepted) {
    page_->scripts.clear();
    EXPECT_EQ(mgr->Play(3, url), 0) << url;
    EXPECT_TRUE(player->IsPlaying()) << url;
    EXPECT_TRUE(kit_test::RunUntil([&] { return Reported(*page_, 1); })) << url;
    EXPECT_EQ(mgr->Stop(3), 0);
  }
  EXPECT_EQ(mgr->DestroyPlay(3), 0);
}

TEST_F(VlcPlayerTest, ReportsToAPageWindowThatIsGoneLeaveNothingBehind) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->NewPlayer(1, page_hwnd_, ui::UiRect(0, 0, 320, 240), false), 0);
  ASSERT_EQ(mgr->NewPlayer(2, page_hwnd_, ui::UiRect(0, 0, 320, 240), false), 0);
  VlcPlayerWnd* doomed_reporter = mgr->Find(1);
  VlcPlayerWnd* live_reporter = mgr->Find(2);
  // A synthetic event, so the callback is driven directly without a real media player.
  libvlc_event_t playing{};
  playing.type = libvlc_MediaPlayerPlaying;
  // Reports from libVLC's thread, some posted before the page window goes
  // and some after; one to the live page last, behind all of them.
  auto report = [&](int count) {
    // Each batch runs on a new thread and is joined before the next step, so every post has been
    // made before the window is destroyed or the round ends.
    std::thread([&] {
      for (int i = 0; i < count; ++i) VlcPlayerWnd::OnLibvlcEvent(&playing, doomed_reporter);
    }).join();
  };
  // Reports aimed at the destroyed window cannot reach PageWnd's handler, which is what frees
  // their text. The heap comparison therefore checks that their text is not left allocated.
  auto round = [&](int count) {
    PageWnd* doomed = new PageWnd();
    HWND hwnd = doomed->CreateNativeWindow(nullptr, L"gone", WS_OVERLAPPEDWINDOW, 0, false, ui::UiRect());
    doomed_reporter->SetReportWindow(hwnd);
    report(count / 2);
    DestroyWindow(hwnd);
    report(count / 2);
    page_->scripts.clear();
    VlcPlayerWnd::OnLibvlcEvent(&playing, live_reporter);
    ASSERT_TRUE(kit_test::RunUntil([&] { return !page_->scripts.empty(); }));
  };
  // Each round posts 10000 reports before destroying the window and 10000 after it.
  constexpr int kReports = 20000;
  // A first round lets the queues and GLib's allocator caches grow to what
  // this many reports need.
  round(kReports);
  // Measured between two identical rounds, so growth during the first round is not counted.
  size_t before = HeapInUse();
  round(kReports);
  size_t after = HeapInUse();
  // Each report's text is some 280 bytes.
  EXPECT_LT(after > before ? after - before : 0, kReports * 280 / 10);
}

TEST_F(VlcPlayerTest, UnknownIdsAnswerMinusOneAndAllWithNoPlayersAnswerZero) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  // Relies on the previous test's TearDown having emptied the registry.
  ASSERT_EQ(mgr->Count(), 0u);
  // Id -1 with no players returns 0, while a concrete unknown id returns -1.
  EXPECT_EQ(mgr->Stop(-1), 0);
  EXPECT_EQ(mgr->DestroyPlay(-1), 0);
  EXPECT_EQ(mgr->ShowPlayer(3, true), -1);
  EXPECT_EQ(mgr->MovePlayer(3, ui::UiRect(0, 0, 10, 10)), -1);
  EXPECT_EQ(mgr->Play(3, Url()), -1);
  EXPECT_EQ(mgr->Stop(3), -1);
  EXPECT_EQ(mgr->DestroyPlay(3), -1);
  EXPECT_EQ(mgr->Count(), 0u);
}

TEST_F(VlcPlayerTest, NewPlayerOnAnExistingIdStopsItAndIgnoresTheRectangle) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->NewPlayer(2, page_hwnd_, ui::UiRect(50, 60, 370, 300), true), 0);
  VlcPlayerWnd* player = mgr->Find(2);
  ASSERT_TRUE(kit_test::WaitShown(player->GetHWND()));
  RECT before;
  GetWindowRect(player->GetHWND(), &before);
  ASSERT_EQ(mgr->Play(2, Url()), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return Reported(*page_, 3); }));

  // NewPlayer on an existing id returns 0 and keeps the same object. It stops playback and applies
  // show=false, but it does not apply the rectangle (0,0,100,100).
  EXPECT_EQ(mgr->NewPlayer(2, page_hwnd_, ui::UiRect(0, 0, 100, 100), false), 0);
  EXPECT_EQ(mgr->Find(2), player);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_FALSE(IsWindowVisible(player->GetHWND()));
  RECT after;
  GetWindowRect(player->GetHWND(), &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
  ASSERT_TRUE(kit_test::RunUntil([&] { return Reported(*page_, 4); }));

  EXPECT_EQ(mgr->ShowPlayer(2, true), 0);
  EXPECT_TRUE(IsWindowVisible(player->GetHWND()));
  // MovePlayer does apply the rectangle: (10,20,210,170) gives left 10 and a height of 170-20=150.
  EXPECT_EQ(mgr->MovePlayer(2, ui::UiRect(10, 20, 210, 170)), 0);
  GetWindowRect(player->GetHWND(), &after);
  EXPECT_EQ(after.left, 10);
  EXPECT_EQ(after.bottom - after.top, 150);
}

TEST_F(VlcPlayerTest, RegistryForgetsAPlayerTheUserClosedOrThatDiedWithItsOwner) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->NewPlayer(4, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  ASSERT_EQ(mgr->Play(4, Url()), 0);
  HWND closed = mgr->Find(4)->GetHWND();
  // What Esc does: the toolkit's close.
  mgr->Find(4)->CloseWithCode(1);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !IsWindow(closed); }));
  EXPECT_EQ(mgr->Find(4), nullptr);
  EXPECT_EQ(mgr->Play(4, Url()), -1);
  // With the registry empty, Stop(-1) still returns 0.
  EXPECT_EQ(mgr->Stop(-1), 0);

  ASSERT_EQ(mgr->NewPlayer(5, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  ASSERT_EQ(mgr->NewPlayer(6, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  ASSERT_EQ(mgr->Play(6, Url()), 0);
  // Destroying the page window given to players 5 and 6 must end both, whether playing or not,
  // with no call to the registry.
  DestroyWindow(page_hwnd_);
  ASSERT_TRUE(kit_test::RunUntil([&] { return mgr->Count() == 0; }));
  EXPECT_EQ(mgr->DestroyPlay(-1), 0);
}

TEST_F(VlcPlayerTest, DestroyPlayClosesTheWindows) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->NewPlayer(8, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  ASSERT_EQ(mgr->NewPlayer(9, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  HWND eight = mgr->Find(8)->GetHWND();
  HWND nine = mgr->Find(9)->GetHWND();
  // DestroyPlay removes the entry at once, as Find and Count show, but the windows close later,
  // hence the RunUntil.
  EXPECT_EQ(mgr->DestroyPlay(8), 0);
  EXPECT_EQ(mgr->Find(8), nullptr);
  EXPECT_EQ(mgr->Count(), 1u);
  EXPECT_EQ(mgr->DestroyPlay(-1), 0);
  EXPECT_EQ(mgr->Count(), 0u);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !IsWindow(eight) && !IsWindow(nine); }));
}

struct EventCase {
  int type;
  // The buffering percentage passed to DescribeEvent. For 45 the script carries "value":45.0 and
  // the debug line shows 45%.
  float cache;
  const char* script;  // empty: no report
  // Expected debug text; empty when the event produces none.
  const char* debug_line;
};

TEST(VlcPlayerEvents, EachEventHasItsReportAndDebugLine) {
  const EventCase cases[] = {
      {258, 0, "c2j_OnPlayerStatusChanged({\"status\":1,\"statusText\":\"playerOpening\"})",
       "libvlc_MediaPlayerOpening----\n"},
      {259, 45, "c2j_OnPlayerStatusChanged({\"status\":2,\"statusText\":\"playerBuffering\",\"value\":45.0})",
       "libvlc_MediaPlayerBuffering,  45%----\n"},
      {260, 0, "c2j_OnPlayerStatusChanged({\"status\":3,\"statusText\":\"playerPlaying\"})",
       "libvlc_MediaPlayerPlaying----\n"},
      {262, 0, "c2j_OnPlayerStatusChanged({\"status\":4,\"statusText\":\"playerStopped\"})",
       "libvlc_MediaPlayerStopped----\n"},
      {266, 0, "c2j_OnPlayerStatusChanged({\"status\":5,\"statusText\":\"playerEncounteredError\"})",
       "libvlc_MediaPlayerEncounteredError----\n"},
      {5, 0, "", "libvlc_MediaStateChanged----\n"},
      {261, 0, "", ""},  // paused
      {265, 0, "", ""},  // end reached
  };
  for (const EventCase& c : cases) {
    // DescribeEvent depends only on the type and the cache value, so no player or window is
    // needed.
    VlcPlayerWnd::EventReport report = VlcPlayerWnd::DescribeEvent(c.type, c.cache);
    EXPECT_EQ(report.debug_line, c.debug_line) << c.type;
    // An empty status means the event is not reported to the page. Otherwise StatusScript builds
    // the wide script text, which is compared as UTF-8.
    std::string script = report.status.empty() ? "" : win32::WideToUtf8(VlcPlayerWnd::StatusScript(report.status));
    EXPECT_EQ(script, c.script) << c.type;
  }
}

}  // namespace
