// The camera window over the real streaming service: a synthetic camera and
// microphone, a push to nginx-rtmp read back with FFmpeg's tools, a timed
// recording, snapshots, a dead server, peers that never answer and no
// microphone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <set>

#include "Video/VideoMgr.h"
#include "Video/VideoWnd.h"
#include "kit/nbase/thread_registry.h"
#include "held_lookup.h"
#include "media_probe.h"
#include "test_env.h"
#include "test_files.h"
#include "test_log.h"
#include "test_process.h"
#include "SilentServer.h"
#include "test_rtmp.h"
#include "ui_timer_probe.h"
#include "video_test_window.h"

namespace {

class PageWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"PageTestWnd"; }
  std::wstring SkinFolderName() const override { return L"vlcplayerwnd"; }
  std::wstring SkinFileName() const override { return L"vlcplayerwnd.xml"; }
};

// Distinct colours along a row of a screenshot of the window.
size_t ColoursInRow(HWND hwnd, const std::string& name, int y) {
  std::string file = kit_test::Screenshot(hwnd, name);
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!shot) return 0;
  std::set<uint32_t> seen;
  for (int x = 4; x < gdk_pixbuf_get_width(shot); x += 8) seen.insert(kit_test::PixelAt(shot, x, y) & 0xF0F0F0);
  g_object_unref(shot);
  return seen.size();
}

class VideoLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvxtest::StartLog();
    ASSERT_TRUE(video_test::StartKit());
    if (!nbase::ThreadRegistry::IsRegistered(0)) {
      ASSERT_TRUE(nbase::ThreadRegistry::RegisterThread(0));
    }
    ASSERT_TRUE(server_.Start()) << server_.ErrorLog();
    auto* page = new PageWnd();
    page_ = page->CreateNativeWindow(nullptr, L"page", WS_OVERLAPPEDWINDOW, 0, false, ui::UiRect());
    ASSERT_NE(page_, nullptr);
    page->ShowOrHide(true, true);
    ASSERT_TRUE(kit_test::WaitShown(page_));
    mgr_.SetPushUrl(server_.Url("exam"));
  }
  void TearDown() override {
    int done = -1;
    mgr_.StopAll([&](int r) { done = r; });
    kit_test::RunUntil([&] { return done == 0; });
    if (IsWindow(page_)) DestroyWindow(page_);
    kit_test::RunFor(100);
  }

  VideoWnd* Preview() {
    mgr_.StartPreview(page_, "[DevicePath]synthetic:Test Camera", ui::UiRect(), 0);
    return video_test::CameraOf(mgr_);
  }

  int Push(VideoWnd* window) {
    int result = -1;
    EXPECT_EQ(window->StartLivePush([&](int r) { result = r; }), 0);
    kit_test::RunUntil([&] { return result != -1; }, 30000);
    return result;
  }

  // Reads a few seconds of the live stream back while the UI loop runs.
  Json::Value ReadBack(const std::string& name) {
    std::string file = temp_.Sub(name + ".flv");
    std::atomic<bool> finished{false};
    bool ok = false;
    std::thread reader([&] {
      ok = nlstest::CaptureLive(server_.Url("exam"), 3, file);
      finished = true;
    });
    kit_test::RunUntil([&] { return finished.load(); }, 60000);
    reader.join();
    return ok ? nlstest::Probe(file) : Json::Value();
  }

  qvxtest::ScopedEnv cameras_{"QUORVEX_TEST_CAMERAS", "Test Camera"};
  qvxtest::ScopedEnv microphones_{"QUORVEX_TEST_MICROPHONES", "Tone"};
  qvxtest::RtmpServer server_;
  qvxtest::TempDir temp_{"videolive"};
  HWND page_ = nullptr;
  VideoMgr mgr_;
};

TEST_F(VideoLiveTest, PreviewPaintsTheCameraAndASnapshotIsAJpegOfThePushSize) {
  VideoWnd* window = Preview();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->Media()->IsPreviewing());
  ASSERT_TRUE(kit_test::WaitShown(window->GetHWND()));
  ASSERT_TRUE(kit_test::RunUntil([&] { return window->FrameControl()->FrameWidth() > 0; }, 15000));
  kit_test::RunFor(300);
  EXPECT_GE(ColoursInRow(window->GetHWND(), "videownd_live_preview", 120), 4u);

  std::string shot = temp_.Sub("4242");
  ASSERT_EQ(window->SaveSnapshot(win32::Utf8ToWide(shot)), 0);
  std::string jpeg = qvxtest::ReadFile(shot);
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &width,
                                &height, &subsampling, &colorspace),
            0);
  tjDestroy(handle);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
}

TEST_F(VideoLiveTest, PushSendsH264AndAacAndARecordingWritesWhatItSends) {
  VideoWnd* window = Preview();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Push(window), 0);
  EXPECT_EQ(window->StartLivePush(nullptr), 1);

  Json::Value probe = ReadBack("live");
  Json::Value video = nlstest::StreamOf(probe, "video");
  EXPECT_EQ(video["codec_name"].asString(), "h264");
  EXPECT_EQ(video["width"].asInt(), 320);
  EXPECT_EQ(video["height"].asInt(), 240);
  EXPECT_NEAR(nlstest::TimestampFps(temp_.Sub("live.flv")), 20.0, 3.0);
  EXPECT_EQ(nlstest::StreamOf(probe, "audio")["codec_name"].asString(), "aac");

  std::vector<int> results;
  ASSERT_EQ(window->StartRecord(temp_.wpath(), 2, 0, false, [&](int r) { results.push_back(r); }), 0);
  ASSERT_TRUE(kit_test::RunUntil([&] { return !results.empty(); }, 20000));
  EXPECT_EQ(results, std::vector<int>{0});
  Json::Value recorded = nlstest::Probe(win32::WideToUtf8(window->GetRecordPath()));
  EXPECT_EQ(recorded["format"]["format_name"].asString(), "flv");
  EXPECT_EQ(nlstest::StreamOf(recorded, "video")["codec_name"].asString(), "h264");
  EXPECT_NEAR(std::atof(recorded["format"]["duration"].asString().c_str()), 2.0, 0.6);
}

TEST_F(VideoLiveTest, ADeadServerEndsThePushAndTheNextStartAnswers) {
  VideoWnd* window = Preview();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Push(window), 0);
  server_.Kill();
  // The service ended the push; the window's live flag follows, without a stop.
  ASSERT_TRUE(kit_test::RunUntil([&] { return !window->Media()->IsLive(); }, 30000));
  EXPECT_TRUE(IsWindow(window->GetHWND()));
  EXPECT_TRUE(window->Media()->IsPreviewing());
  EXPECT_NE(qvxtest::ReadLog().find("live push broke"), std::string::npos);
  EXPECT_EQ(Push(window), 1) << "nobody listens";
  ASSERT_TRUE(server_.Start()) << server_.ErrorLog();
  ASSERT_EQ(Push(window), 0);
  EXPECT_EQ(nlstest::StreamOf(ReadBack("again"), "video")["codec_name"].asString(), "h264");
}

// The UI thread never waits for the network: a 10 ms UI timer runs on time
// while a push starts towards a peer that accepts and never answers, or a
// host whose name does not resolve; the start is answered (failed) all the
// same. Lateness is judged against the same timer on an idle UI in the same
// run.
class PushStartLatenessTest : public VideoLiveTest {
 protected:
  void ExpectUiOnTime(const std::string& url) {
    mgr_.SetPushUrl(url);
    VideoWnd* window = Preview();
    ASSERT_NE(window, nullptr);
    qvxtest::UiTimerProbe probe;
    const auto idle_from = probe.Now();
    kit_test::RunFor(1000);
    const auto push_from = probe.Now();
    int result = -1;
    ASSERT_EQ(window->StartLivePush([&](int r) { result = r; }), 0);
    ASSERT_TRUE(kit_test::RunUntil([&] { return result != -1; }, 60000));
    const auto push_to = probe.Now();
    kit_test::RunFor(1000);
    const auto idle_after = probe.Now();
    EXPECT_EQ(result, NLS_SDK_FAILED);
    const double idle =
        std::max(probe.MaxLateMs(idle_from, push_from, true), probe.MaxLateMs(push_to, idle_after, true));
    const double pushing = probe.MaxLateMs(push_from, push_to);
    EXPECT_LE(pushing, 100 + idle) << "idle UI: " << idle << " ms late at most";
  }
};

TEST_F(PushStartLatenessTest, APeerThatNeverAnswersHoldsUpNoUiTimer) {
  // Takes the connection but never speaks RTMP.
  nettest::SilentServer silent;
  ASSERT_TRUE(silent.ok());
  ExpectUiOnTime(qvxtest::RtmpUrl(silent.port(), "silent"));
}

TEST_F(PushStartLatenessTest, AHostThatDoesNotResolveHoldsUpNoUiTimer) {
  ExpectUiOnTime("rtmp://quorvex-no-such-host.invalid/live/exam");
}

TEST_F(PushStartLatenessTest, ANameLookupThatTakesSecondsHoldsUpNoUiTimer) {
  // The lookup is answered 2 s after it began, from another thread.
  nlstest::HoldLookups();
  std::atomic<bool> seen{false}, finished{false};
  std::thread releaser([&] {
    qvxtest::WaitUntil([&] { return nlstest::HeldLookupsWaiting() > 0 || finished; }, std::chrono::seconds(60));
    seen = nlstest::HeldLookupsWaiting() > 0;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    nlstest::ReleaseLookups();
  });
  ExpectUiOnTime(std::string("rtmp://") + nlstest::kHeldHost + "/live/exam");
  finished = true;
  nlstest::ReleaseLookups();
  releaser.join();
  EXPECT_TRUE(seen);
}

TEST_F(VideoLiveTest, WithoutAMicrophoneThePushCarriesSilence) {
  qvxtest::ScopedEnv none("QUORVEX_TEST_MICROPHONES", "");
  VideoWnd* window = Preview();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(qvxtest::ReadLog().find("no mic dev"), std::string::npos);
  ASSERT_EQ(Push(window), 0);
  Json::Value probe = ReadBack("silent");
  EXPECT_EQ(nlstest::StreamOf(probe, "video")["codec_name"].asString(), "h264");
  // Players find the sound track every stream has (silence).
  EXPECT_EQ(nlstest::StreamOf(probe, "audio")["codec_name"].asString(), "aac");
}

TEST_F(VideoLiveTest, ACameraThatEndsLeavesTheClientRunningAndThePushGoingOn) {
  qvxtest::ScopedEnv ends("QUORVEX_TEST_CAMERA_END_AFTER", "10");
  VideoWnd* window = Preview();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Push(window), 0);
  kit_test::RunFor(2000);  // well past the camera's last picture
  EXPECT_TRUE(IsWindow(window->GetHWND()));
  EXPECT_TRUE(window->Media()->IsLive());
  // Without pictures the push carries on (black frames at the push size).
  Json::Value video = nlstest::StreamOf(ReadBack("ended"), "video");
  EXPECT_EQ(video["codec_name"].asString(), "h264");
  EXPECT_EQ(video["width"].asInt(), 320);
  window->StopLivePush();
  EXPECT_TRUE(kit_test::RunUntil([&] { return !window->Media()->IsLive(); }));
}

}  // namespace
