// Stream players: libVLC playing a local stream file into the player
// window, status reports to the page window, and the player registry.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Video/VlcPlayerMgr.h"
#include "Video/VlcPlayerWnd.h"
#include "test_files.h"
#include "video_test_window.h"

namespace {

constexpr UINT kRunPageJs = WM_USER + 103;

// The page window: keeps the scripts the players send it.
class PageWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"PageTestWnd"; }
  std::wstring SkinFolderName() const override { return L"vlcplayerwnd"; }
  std::wstring SkinFileName() const override { return L"vlcplayerwnd.xml"; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == kRunPageJs) {
      auto* text = reinterpret_cast<wchar_t*>(wparam);
      scripts.push_back(win32::WideToUtf8(text));
      delete[] text;
      return 0;
    }
    return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
  }
  std::vector<std::string> scripts;
};

// The status objects reported so far.
std::vector<Json::Value> Statuses(const PageWnd& page) {
  std::vector<Json::Value> result;
  const std::string prefix = "c2j_OnPlayerStatusChanged(";
  for (const std::string& script : page.scripts) {
    EXPECT_EQ(script.compare(0, prefix.size(), prefix), 0) << script;
    EXPECT_EQ(script.back(), ')') << script;
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(script.substr(prefix.size(), script.size() - prefix.size() - 1), value)) << script;
    result.push_back(value);
  }
  return result;
}

bool Reported(const PageWnd& page, int status) {
  for (const Json::Value& value : Statuses(page)) {
    if (value["status"].asInt() == status) return true;
  }
  return false;
}

class VlcPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new qvxtest::TempDir("vlc");
    stream_ = folder_->Sub("stream.flv");
    // Ten seconds of the moving test picture as H.264 in FLV, what the
    // live push sends.
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=20 -t 10 "
                          "-c:v libx264 -pix_fmt yuv420p -g 20 " + stream_;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(video_test::StartKit());
    page_ = new PageWnd();
    page_hwnd_ = page_->CreateNativeWindow(nullptr, L"page", WS_OVERLAPPEDWINDOW, 0, false, ui::UiRect());
    ASSERT_NE(page_hwnd_, nullptr);
    page_->ShowOrHide(true, true);
    ASSERT_TRUE(kit_test::WaitShown(page_hwnd_));
  }
  void TearDown() override {
    VlcPlayerMgr::GetInstance()->DestroyPlay(-1);
    kit_test::RunFor(500);
    if (IsWindow(page_hwnd_)) DestroyWindow(page_hwnd_);
    kit_test::RunFor(100);
  }

  std::string Url() const { return "file://" + stream_; }

  static qvxtest::TempDir* folder_;
  static std::string stream_;
  PageWnd* page_ = nullptr;
  HWND page_hwnd_ = nullptr;
};

qvxtest::TempDir* VlcPlayerTest::folder_ = nullptr;
std::string VlcPlayerTest::stream_;

TEST_F(VlcPlayerTest, PlayReportsOpeningBufferingPlayingAndShowsThePicture) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->NewPlayer(7, page_hwnd_, ui::UiRect(100, 100, 420, 340), true), 0);
  VlcPlayerWnd* player = mgr->Find(7);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(kit_test::WaitShown(player->GetHWND()));
  RECT placed;
  GetWindowRect(player->GetHWND(), &placed);
  EXPECT_EQ(placed.right - placed.left, 320);
  EXPECT_EQ(placed.bottom - placed.top, 240);

  ASSERT_EQ(mgr->Play(7, Url()), 0);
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
  EXPECT_EQ(statuses.back()["statusText"].asString() == "playerPlaying" ||
                statuses.back()["statusText"].asString() == "playerBuffering",
            true);

  // The moving test picture reaches the player window: the screen there is
  // not one flat colour.
  kit_test::RunFor(1500);
  std::string file = kit_test::Screenshot(player->GetHWND(), "vlc_player_playing");
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  std::vector<uint32_t> seen;
  for (int x = 10; x < 320; x += 40) seen.push_back(kit_test::PixelAt(shot, x, 60));
  std::sort(seen.begin(), seen.end());
  EXPECT_GE(std::unique(seen.begin(), seen.end()) - seen.begin(), 4);
  g_object_unref(shot);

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
  EXPECT_EQ(mgr->Play(1, "file:///no/such/stream.flv"), 0);
  kit_test::RunFor(1000);
  EXPECT_TRUE(page_->scripts.empty());

  EXPECT_EQ(mgr->Stop(1), 0);
  kit_test::RunUntil([&] { return Reported(*page_, 4); });
  page_->scripts.clear();
  EXPECT_EQ(mgr->Play(1, "file:///no/such/stream.flv"), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return Reported(*page_, 5); }));
  EXPECT_TRUE(Reported(*page_, 1));
  EXPECT_NE(std::find(page_->scripts.begin(), page_->scripts.end(),
                      "c2j_OnPlayerStatusChanged({\"status\":5,\"statusText\":\"playerEncounteredError\"})"),
            page_->scripts.end());
}

TEST_F(VlcPlayerTest, UnknownIdsAnswerMinusOneAndAllWithNoPlayersAnswerZero) {
  VlcPlayerMgr* mgr = VlcPlayerMgr::GetInstance();
  ASSERT_EQ(mgr->Count(), 0u);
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
  EXPECT_EQ(mgr->Stop(-1), 0);

  ASSERT_EQ(mgr->NewPlayer(5, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  ASSERT_EQ(mgr->NewPlayer(6, page_hwnd_, ui::UiRect(0, 0, 320, 240), true), 0);
  ASSERT_EQ(mgr->Play(6, Url()), 0);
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
  EXPECT_EQ(mgr->DestroyPlay(8), 0);
  EXPECT_EQ(mgr->Find(8), nullptr);
  EXPECT_EQ(mgr->Count(), 1u);
  EXPECT_EQ(mgr->DestroyPlay(-1), 0);
  EXPECT_EQ(mgr->Count(), 0u);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !IsWindow(eight) && !IsWindow(nine); }));
}

struct EventCase {
  int type;
  float cache;
  const char* script;  // empty: no report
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
    VlcPlayerWnd::EventReport report = VlcPlayerWnd::DescribeEvent(c.type, c.cache);
    EXPECT_EQ(report.debug_line, c.debug_line) << c.type;
    std::string script = report.status.empty() ? "" : win32::WideToUtf8(VlcPlayerWnd::StatusScript(report.status));
    EXPECT_EQ(script, c.script) << c.type;
  }
}

}  // namespace
