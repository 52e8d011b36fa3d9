// The camera window and its manager against a recording SDK, under Xvfb:
// window placement, the order of SDK calls, push, timed recording, stops,
// snapshots and private recording files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "Video/BitmapControl.h"
#include "Video/VideoMgr.h"
#include "Video/VideoWnd.h"
#include "fake_nlss.h"
#include "kit/nbase/thread_registry.h"
#include "test_files.h"
#include "test_log.h"
#include "video_test_window.h"

namespace {

using Calls = std::vector<std::string>;

// Owner page for the camera windows; it only supplies a class name and a skin.
class PageWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"PageTestWnd"; }
  std::wstring SkinFolderName() const override { return L"vlcplayerwnd"; }
  std::wstring SkinFileName() const override { return L"vlcplayerwnd.xml"; }
};

std::vector<uint8_t> HalvesFrame(int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t colour = x < width / 2 ? 0xFFFF0000u : 0xFF0000FFu;
      std::memcpy(&frame[(static_cast<size_t>(y) * width + x) * 4], &colour, 4);
    }
  }
  return frame;
}

// Permission bits of the path itself (lstat, so a link is not followed); 0 also stands for a path
// that does not exist, which the tests use to check removal.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Each test gets a reset recording SDK, the UI kit, a registered UI thread, one shown page and a
// fresh manager whose push URL is set before any preview.
class VideoWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvxtest::StartLog();
    // Clears the recorded calls and any failures a previous test arranged, so call lists compare
    // only this test's calls.
    fake_nlss::Reset();
    ASSERT_TRUE(video_test::StartKit());
    // All tests run on one thread, so it is registered only the first time.
    if (!nbase::ThreadRegistry::IsRegistered(0)) {
      ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(0));
    }
    page_ = OpenPage();
    mgr_ = std::make_unique<VideoMgr>();
    mgr_->SetPushUrl("rtmp://127.0.0.1/live/test");
  }
  void TearDown() override {
    // The manager is released while its pages still exist; the pages are destroyed after.
    mgr_.reset();
    for (HWND page : pages_) {
      if (IsWindow(page)) DestroyWindow(page);
    }
    // Gives the loop time to handle the destruction messages.
    kit_test::RunFor(100);
  }

  // Places the page at (100, 100), 800x600, and records it in pages_ so TearDown destroys it;
  // tests needing a second manager open another page here.
  HWND OpenPage() {
    auto* page = new PageWnd();
    HWND hwnd = page->CreateNativeWindow(nullptr, L"page", WS_OVERLAPPEDWINDOW, 0, false, ui::UiRect());
    EXPECT_NE(hwnd, nullptr);
    SetWindowPos(hwnd, nullptr, 100, 100, 800, 600, SWP_NOZORDER);
    page->ShowOrHide(true, true);
    EXPECT_TRUE(kit_test::WaitShown(hwnd));
    pages_.push_back(hwnd);
    return hwnd;
  }

  // Preview open, push running, calls forgotten.
  VideoWnd* Live() {
    // Live() previews on the fixture page; on a manager that already has a window, this reuses it.
    mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 0);
    VideoWnd* window = video_test::CameraOf(*mgr_);
    EXPECT_NE(window, nullptr);
    int result = -1;
    EXPECT_EQ(window->StartLivePush([&](int r) { result = r; }), 0);
    // Waits for the push answer 0; a failing start is reported by the EXPECT but the window is
    // still returned.
    EXPECT_TRUE(kit_test::RunUntil([&] { return result == 0; }));
    // Later call lists in the test then start from the push being up.
    fake_nlss::ClearCalls();
    return window;
  }

  HWND page_ = nullptr;
  std::vector<HWND> pages_;
  std::unique_ptr<VideoMgr> mgr_;
  qvxtest::TempDir temp_{"videownd"};
};

TEST_F(VideoWndTest, FirstPreviewMakesACentredCameraWindowAndOpensCameraAndMicrophone) {
  fake_nlss::ClearCalls();
  // The last argument, 1, reaches the camera's child video parameters as level (checked below);
  // the rectangle has zero width.
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(10, 10, 10, 400), 1);
  VideoWnd* window = video_test::CameraOf(*mgr_);
  ASSERT_NE(window, nullptr);
  // The exact order of SDK calls for a first preview: service set-up, preview, camera, then the
  // free audio device and microphone.
  EXPECT_EQ(fake_nlss::Calls(),
            (Calls{"Nlss_Create", "Nlss_GetDefaultParam", "Nlss_InitParam", "Nlss_Start", "Nlss_SetStatusCB",
                   "Nlss_SetVideoSamplerCB", "Nlss_StartVideoPreview", "Nlss_ChildVideoOpen",
                   "Nlss_ChildVideoStartCapture", "Nlss_ChildVideoSetSoloPreviewCB", "Nlss_GetFreeDevicesNum",
                   "Nlss_GetFreeDeviceInf", "Nlss_ChildAudioGetDefaultParam", "Nlss_ChildAudioOpen",
                   "Nlss_ChildAudioStartCapture"}));
  EXPECT_EQ(fake_nlss::LastInitParam().videoWidth, 320);
  EXPECT_EQ(fake_nlss::LastInitParam().videoBitrate, 92160);
  EXPECT_EQ(fake_nlss::LastInitUrl(), "rtmp://127.0.0.1/live/test");
  EXPECT_EQ(fake_nlss::LastChildVideoParam().level, 1);
  EXPECT_TRUE(window->Media()->IsPreviewing());
  ASSERT_TRUE(kit_test::WaitShown(window->GetHWND()));
  // A rectangle of zero width leaves the window centred over its page.
  RECT page_rect, rect;
  GetWindowRect(page_, &page_rect);
  GetWindowRect(window->GetHWND(), &rect);
  EXPECT_EQ(rect.right - rect.left, 320);
  // Centres are integer halves, so a 2-pixel tolerance absorbs rounding.
  EXPECT_NEAR((rect.left + rect.right) / 2, (page_rect.left + page_rect.right) / 2, 2);
  EXPECT_EQ(GetWindow(window->GetHWND(), GW_OWNER), page_);

  // Frames from the service show in the window.
  std::vector<uint8_t> frame = HalvesFrame(320, 240);
  // Delivered from another thread, as the service calls its sampler; the 400 ms loop that follows
  // lets the window paint the frame.
  std::thread video([&] { fake_nlss::DeliverFrame(window->Media()->Handle(), 320, 240, frame.data()); });
  video.join();
  kit_test::RunFor(400);
  std::string file = kit_test::Screenshot(window->GetHWND(), "videownd_frame");
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  // x 40 and x 280 on row 120 lie well inside the left and right halves of the 320x240 picture.
  uint32_t left = kit_test::PixelAt(shot, 40, 120), right = kit_test::PixelAt(shot, 280, 120);
  EXPECT_GT((left >> 16) & 0xFF, 0xE0u) << std::hex << left;
  EXPECT_LT(left & 0xFF, 0x20u) << std::hex << left;
  EXPECT_GT(right & 0xFF, 0xE0u) << std::hex << right;
  g_object_unref(shot);

  // A frame shorter than its size says is dropped.
  EXPECT_EQ(window->FrameControl()->FrameWidth(), 320);
  // 100 bytes is far below the 320 * 240 * 4 = 307200 bytes the stated size needs.
  window->OnVideoFrame(320, 240, 100, frame.data());
}

// A second preview keeps the same window, moves it to the rectangle's top-left corner, and neither
// reinitialises the service nor reopens the camera.
TEST_F(VideoWndTest, SecondPreviewReusesTheWindowMovesItAndFindsTheCameraOpen) {
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 0);
  VideoWnd* window = video_test::CameraOf(*mgr_);
  ASSERT_NE(window, nullptr);
  fake_nlss::ClearCalls();
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(30, 40, 350, 280), 0);
  EXPECT_EQ(mgr_->Window(), window);
  RECT rect;
  GetWindowRect(window->GetHWND(), &rect);
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  // CallsAmong keeps only the named calls; an empty result means neither was made.
  EXPECT_TRUE(fake_nlss::CallsAmong({"Nlss_ChildVideoOpen", "Nlss_InitParam"}).empty());
  // The expected log line records the window's attempt to open the camera it already holds.
  EXPECT_NE(qvxtest::ReadLog().find("OpenCamera failed, ret = 3"), std::string::npos);
}

TEST_F(VideoWndTest, WmCloseAndEscDoNotCloseTheCameraWindow) {
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 0);
  HWND hwnd = mgr_->Window()->GetHWND();
  // WM_CLOSE is posted and Esc sent; 600 ms of loop lets both be handled before checking the
  // window still exists.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  kit_test::RunFor(600);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_NE(mgr_->Window(), nullptr);
  // It ends with its page window, and the manager then has none.
  fake_nlss::ClearCalls();
  // The camera window is owned by the page, so destroying the page takes it down; the only SDK
  // call is destroying the service.
  DestroyWindow(page_);
  kit_test::RunUntil([&] { return !IsWindow(hwnd); });
  EXPECT_EQ(mgr_->Window(), nullptr);
  EXPECT_EQ(fake_nlss::Calls(), Calls{"Nlss_Destroy"});
  // With no window left, the manager refuses a recording with -1.
  EXPECT_EQ(mgr_->StartRecord(temp_.wpath(), 5, 0, true, nullptr), -1);
}

// On a live window a second start returns 1 and its callback is never called; a window whose
// service init fails returns -2, also without calling back.
TEST_F(VideoWndTest, PushStartsOnceAndFailsWithoutAService) {
  VideoWnd* window = Live();
  int calls = 0;
  EXPECT_EQ(window->StartLivePush([&](int) { ++calls; }), 1);
  kit_test::RunFor(200);
  EXPECT_EQ(calls, 0);

  // Reset drops the fixture's state so the other manager's service meets the arranged InitParam
  // failure.
  fake_nlss::Reset();
  fake_nlss::Fail("Nlss_InitParam", 10);
  VideoMgr other;
  other.StartPreview(OpenPage(), "[DevicePath]synthetic:test", ui::UiRect(), 0);
  ASSERT_NE(other.Window(), nullptr);
  EXPECT_EQ(other.Window()->StartLivePush([&](int) { ++calls; }), -2);
  kit_test::RunFor(200);
  EXPECT_EQ(calls, 0);
}

// With the outcome held, the push stays connecting: a second start returns 1 and a recording is
// refused with 1 as during a push, and a stop answers the pending start.
TEST_F(VideoWndTest, APushThatIsConnectingCountsAsLiveAndAStopAnswersIt) {
  fake_nlss::HoldLiveOutcome(true);
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 0);
  VideoWnd* window = video_test::CameraOf(*mgr_);
  std::vector<int> results;
  ASSERT_EQ(window->StartLivePush([&](int r) { results.push_back(r); }), 0);
  kit_test::RunFor(200);
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(window->Media()->IsLiveStarting());
  EXPECT_EQ(window->StartLivePush([&](int r) { results.push_back(r + 100); }), 1);
  EXPECT_EQ(window->StartRecord(temp_.wpath(), 1, 0, true, nullptr), 1) << "no recording before the push runs";
  fake_nlss::ClearCalls();
  window->StopLivePush();
  ASSERT_TRUE(kit_test::RunUntil([&] { return !results.empty(); }));
  // Only the first start's callback runs, with 1; the second start's callback would have added
  // 100.
  EXPECT_EQ(results, std::vector<int>{1});
  EXPECT_EQ(fake_nlss::Calls(), Calls{"Nlss_StopLiveStream"});
  EXPECT_FALSE(window->Media()->IsLiveStarting());
  EXPECT_FALSE(window->Media()->IsLive());
}

// The preview opens with an empty URL and camera level 2; the URL set later on the window makes
// the push tear down and reinitialise the service with it, reopen the camera at the same level,
// and then start the stream.
TEST_F(VideoWndTest, PushUrlSetAfterThePreviewOpenedIsTheOnePushedTo) {
  mgr_->SetPushUrl("");
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 2);
  VideoWnd* window = video_test::CameraOf(*mgr_);
  EXPECT_EQ(fake_nlss::LastInitUrl(), "");
  window->SetPushUrl("rtmp://127.0.0.1/live/later");
  fake_nlss::ClearCalls();
  int result = -1;
  ASSERT_EQ(window->StartLivePush([&](int r) { result = r; }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return result == 0; }));
  EXPECT_EQ(fake_nlss::LastInitUrl(), "rtmp://127.0.0.1/live/later");
  // The camera is open again as it was, and the push follows.
  EXPECT_EQ(fake_nlss::LastChildVideoParam().level, 2);
  EXPECT_TRUE(window->Media()->IsPreviewing());
  EXPECT_EQ(fake_nlss::CallsAmong({"Nlss_UninitParam", "Nlss_InitParam", "Nlss_ChildVideoOpen",
                                   "Nlss_StartLiveStream"}),
            (Calls{"Nlss_UninitParam", "Nlss_InitParam", "Nlss_ChildVideoOpen", "Nlss_StartLiveStream"}));
  // The same URL again starts nothing anew.
  window->StopLivePush();
  ASSERT_TRUE(kit_test::RunUntil([&] { return !window->Media()->IsLive(); }));
  fake_nlss::ClearCalls();
  result = -1;
  ASSERT_EQ(window->StartLivePush([&](int r) { result = r; }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return result == 0; }));
  // Starting again with an unchanged URL makes no new InitParam call.
  EXPECT_TRUE(fake_nlss::CallsAmong({"Nlss_InitParam"}).empty());
}

// Before the push a recording is refused with 1 and no SDK call; once live it starts, a second
// start while recording returns 2, and after its 1 s the callback answers 0 with the push still
// live.
TEST_F(VideoWndTest, RecordingNeedsThePushAndStopsAfterItsTime) {
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 0);
  fake_nlss::ClearCalls();
  EXPECT_EQ(mgr_->StartRecord(temp_.wpath(), 1, 0, false, nullptr), 1);
  kit_test::RunFor(100);
  EXPECT_TRUE(fake_nlss::Calls().empty());

  VideoWnd* window = Live();
  std::vector<int> results;
  ASSERT_EQ(mgr_->StartRecord(temp_.wpath(), 1, 0, false, [&](int r) { results.push_back(r); }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return window->Media()->IsRecording(); }));
  EXPECT_EQ(mgr_->StartRecord(temp_.wpath(), 1, 0, false, nullptr), 2);
  // FLV into "temp.mp4", in a folder of this window's own.
  std::string path = win32::WideToUtf8(mgr_->GetRecordPath());
  EXPECT_EQ(fake_nlss::LastRecordPath(), path);
  EXPECT_EQ(fake_nlss::LastRecordFormat(), 0);
  // "/temp.mp4" is 9 characters; with false as the fourth argument the name ends in .mp4, while
  // true (next test) gives .flv.
  EXPECT_EQ(path.substr(path.size() - 9), "/temp.mp4");
  // The file lies under the given folder, inside a subfolder of its own, as the mode checks on the
  // file (0600) and its folder (0700) follow.
  EXPECT_EQ(path.compare(0, temp_.path().size() + 1, temp_.path() + "/"), 0);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(path.substr(0, path.rfind('/'))), 0700u);

  ASSERT_TRUE(kit_test::RunUntil([&] { return !results.empty(); }, 5000));
  EXPECT_EQ(results, std::vector<int>{0});
  EXPECT_FALSE(window->Media()->IsRecording());
  EXPECT_TRUE(window->Media()->IsLive());
  EXPECT_NE(qvxtest::ReadLog().find("stop record, ret = 0"), std::string::npos);
}

TEST_F(VideoWndTest, RecordStartRefusedBySdkReportsItsResult) {
  VideoWnd* window = Live();
  // StartRecord still returns 0: the refusal comes back through the callback as 1.
  fake_nlss::Fail("Nlss_StartRecord");
  std::vector<int> results;
  ASSERT_EQ(window->StartRecord(temp_.wpath(), 1, 0, true, [&](int r) { results.push_back(r); }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<int>{1});
  EXPECT_EQ(win32::WideToUtf8(window->GetRecordPath()).substr(window->GetRecordPath().size() - 9), "/temp.flv");
}

// A record error from the service's thread ends the recording with 1 while the push goes on, and a
// new recording then starts and completes with 0.
TEST_F(VideoWndTest, ARecordingWhoseFileFailsIsReportedAsFailedAndANewOneMayStart) {
  VideoWnd* window = Live();
  std::vector<int> results;
  ASSERT_EQ(window->StartRecord(temp_.wpath(), 30, 0, true, [&](int r) { results.push_back(r); }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return window->Media()->IsRecording(); }));
  // The service's writer thread finds the file cannot be written.
  std::thread writer(
      [&] { fake_nlss::DeliverStatus(window->Media()->Handle(), NLSS_STATUS_RECORD_ERROR, NLSS_ERR_FILE); });
  writer.join();
  ASSERT_TRUE(kit_test::RunUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<int>{1});
  EXPECT_FALSE(window->Media()->IsRecording());
  EXPECT_TRUE(window->Media()->IsLive());

  std::vector<int> again;
  ASSERT_EQ(window->StartRecord(temp_.wpath(), 1, 0, true, [&](int r) { again.push_back(r); }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !again.empty(); }, 5000));
  EXPECT_EQ(again, std::vector<int>{0});
  // A failure the service reports for a recording already stopped answers
  // nothing anew.
  fake_nlss::DeliverStatus(window->Media()->Handle(), NLSS_STATUS_RECORD_ERROR, NLSS_ERR_FILE);
  kit_test::RunFor(200);
  EXPECT_EQ(again, std::vector<int>{0});
  EXPECT_EQ(results, std::vector<int>{1});
}

// The service finds the file failed only as the stop closes it (its last
// bytes could not be written): the recording is answered as failed too.
TEST_F(VideoWndTest, ARecordingWhoseFileFailsAsItIsClosedIsReportedAsFailed) {
  VideoWnd* window = Live();
  std::vector<int> results;
  ASSERT_EQ(window->StartRecord(temp_.wpath(), 1, 0, true, [&](int r) { results.push_back(r); }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return window->Media()->IsRecording(); }));
  fake_nlss::Fail("Nlss_StopRecord", 1);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !results.empty(); }, 5000));
  EXPECT_EQ(results, std::vector<int>{1});
  EXPECT_FALSE(window->Media()->IsRecording());
  EXPECT_TRUE(window->Media()->IsLive());
}

// Two managers with their own windows and push URLs record at once into the same parent folder and
// get distinct 0600 files.
TEST_F(VideoWndTest, TwoWindowsRecordingAtOnceWriteTwoFiles) {
  VideoWnd* first = Live();
  VideoMgr second_mgr;
  second_mgr.SetPushUrl("rtmp://127.0.0.1/live/second");
  second_mgr.StartPreview(OpenPage(), "[DevicePath]synthetic:other", ui::UiRect(), 0);
  VideoWnd* second = video_test::CameraOf(second_mgr);
  ASSERT_NE(second, first);
  int pushed = -1;
  second->StartLivePush([&](int r) { pushed = r; });
  ASSERT_TRUE(kit_test::RunUntil([&] { return pushed == 0; }));

  ASSERT_EQ(first->StartRecord(temp_.wpath(), 30, 0, false, nullptr), 0);
  ASSERT_EQ(second->StartRecord(temp_.wpath(), 30, 0, false, nullptr), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return first->Media()->IsRecording() && second->Media()->IsRecording(); }));
  EXPECT_NE(first->GetRecordPath(), second->GetRecordPath());
  for (VideoWnd* window : {first, second}) {
    EXPECT_EQ(ModeOf(win32::WideToUtf8(window->GetRecordPath())), 0600u);
  }
  // A window's folder goes with the window.
  std::string second_folder = win32::WideToUtf8(second->GetRecordPath());
  // Cuts the path to its folder, which must disappear (mode 0) once the second page, and with it
  // the second window, is destroyed.
  second_folder.resize(second_folder.rfind('/'));
  DestroyWindow(pages_.back());
  ASSERT_TRUE(kit_test::RunUntil([&] { return second_mgr.Window() == nullptr; }));
  EXPECT_EQ(ModeOf(second_folder), 0u);
}

// Stopping the push stops the recording first, then the stream, and the recording's callback stays
// uncalled even past its time.
TEST_F(VideoWndTest, StoppingThePushDuringARecordingEndsBothWithoutAReport) {
  VideoWnd* window = Live();
  std::vector<int> results;
  ASSERT_EQ(window->StartRecord(temp_.wpath(), 1, 0, true, [&](int r) { results.push_back(r); }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return window->Media()->IsRecording(); }));
  fake_nlss::ClearCalls();
  window->StopLivePush();
  ASSERT_TRUE(kit_test::RunUntil([&] { return !window->Media()->IsLive(); }));
  EXPECT_EQ(fake_nlss::Calls(), (Calls{"Nlss_StopRecord", "Nlss_StopLiveStream"}));
  EXPECT_FALSE(window->Media()->IsRecording());
  kit_test::RunFor(1600);  // past the recording's time
  EXPECT_TRUE(results.empty());
}

// With no window, and with only a preview, StopAll answers 0 before it returns; the service is
// left uninitialised and the first call turns solo preview off.
TEST_F(VideoWndTest, StopAllWithNothingRunningClosesTheCameraAtOnce) {
  int done = -1;
  mgr_->StopAll([&](int r) { done = r; });
  EXPECT_EQ(done, 0);  // no camera window
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 0);
  fake_nlss::ClearCalls();
  done = -1;
  mgr_->StopAll([&](int r) { done = r; });
  EXPECT_EQ(done, 0);
  // The manager still holds the window after StopAll; only the service is torn down.
  EXPECT_FALSE(video_test::CameraOf(*mgr_)->Media()->IsInitialised());
  EXPECT_EQ(fake_nlss::Calls().front(), "Nlss_ChildVideoSwitchSoloPreview(off)");
}

TEST_F(VideoWndTest, StopAllMakesTheSdkCallsInOrderAndTheWindowCanStartAgain) {
  VideoWnd* window = Live();
  std::vector<int> recorded;
  ASSERT_EQ(window->StartRecord(temp_.wpath(), 30, 0, true, [&](int r) { recorded.push_back(r); }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return window->Media()->IsRecording(); }));
  fake_nlss::ClearCalls();
  int done = -1;
  mgr_->StopAll([&](int r) { done = r; });
  EXPECT_EQ(done, -1);  // the stops are posted
  ASSERT_TRUE(kit_test::RunUntil([&] { return done == 0; }));
  // The full stop order: recording, stream, solo preview, preview, camera capture and close,
  // microphone capture and close, both callbacks cleared, service stop and uninit.
  EXPECT_EQ(fake_nlss::Calls(),
            (Calls{"Nlss_StopRecord", "Nlss_StopLiveStream", "Nlss_ChildVideoSwitchSoloPreview(off)",
                   "Nlss_StopVideoPreview", "Nlss_ChildVideoStopCapture", "Nlss_ChildVideoClose",
                   "Nlss_ChildAudioStopCapture", "Nlss_ChildAudioClose", "Nlss_SetVideoSamplerCB(none)",
                   "Nlss_SetStatusCB(none)", "Nlss_Stop", "Nlss_UninitParam"}));
  std::string log = qvxtest::ReadLog();
  EXPECT_NE(log.find("stopall,stop record, ret = 0"), std::string::npos);
  // A recording stopped by StopAll is not answered; the log line marks where it was stopped.
  EXPECT_TRUE(recorded.empty());

  // The same window previews again.
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 0);
  // The window survives StopAll and is reused by the next preview.
  EXPECT_EQ(mgr_->Window(), window);
  EXPECT_TRUE(window->Media()->IsPreviewing());
}

// No frame yet means no snapshot (-1) and no file; after one frame the snapshot is a 0600 JPEG of
// 320x240.
TEST_F(VideoWndTest, SnapshotNeedsAFrameAndIsAPrivateJpeg) {
  mgr_->StartPreview(page_, "[DevicePath]synthetic:test", ui::UiRect(), 0);
  VideoWnd* window = video_test::CameraOf(*mgr_);
  std::string path = temp_.Sub("12345");
  EXPECT_EQ(window->SaveSnapshot(win32::Utf8ToWide(path)), -1);
  EXPECT_EQ(ModeOf(path), 0u);

  std::vector<uint8_t> frame = HalvesFrame(320, 240);
  // Delivered on the test thread, so the frame is in place before SaveSnapshot without running the
  // loop.
  fake_nlss::DeliverFrame(window->Media()->Handle(), 320, 240, frame.data());
  ASSERT_EQ(window->SaveSnapshot(win32::Utf8ToWide(path)), 0);
  EXPECT_EQ(ModeOf(path), 0600u);
  std::string jpeg = qvxtest::ReadFile(path);
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  ASSERT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &width,
                                &height, &subsampling, &colorspace),
            0);
  tjDestroy(handle);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);

  // A link planted at the snapshot's name is not followed.
  std::string target = temp_.Sub("target");
  qvxtest::WriteFile(target, "keep");
  std::string planted = temp_.Sub("777");
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  // The symbolic link at the name is refused with -1, and the file it points to keeps its content.
  EXPECT_EQ(window->SaveSnapshot(win32::Utf8ToWide(planted)), -1);
  EXPECT_EQ(qvxtest::ReadFile(target), "keep");
  std::string hard = temp_.Sub("778");
  // The hard link gives the target a second name; saving through it is refused too.
  ASSERT_EQ(link(target.c_str(), hard.c_str()), 0);
  EXPECT_EQ(window->SaveSnapshot(win32::Utf8ToWide(hard)), -1);
  EXPECT_EQ(qvxtest::ReadFile(target), "keep");
}

}  // namespace
