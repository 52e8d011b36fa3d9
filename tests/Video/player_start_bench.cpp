// A player's time from StartPlay to its first picture, against ffplay with
// no buffering on the same live stream in the same run ("ratio" is
// player / ffplay). The stream is what the client pushes: the moving test
// picture and a tone, H.264 and AAC, pushed to nginx-rtmp by the ffmpeg
// command line with a key frame every second; a
// picture counts as shown when a row of the screen under the window holds
// the test picture's colour bars.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <set>
#include <string>

#include "Video/VlcPlayerMgr.h"
#include "Video/VlcPlayerWnd.h"
#include "kit/nbase/thread_registry.h"
#include "kit/ui/ui.h"
#include "kit_test_util.h"
#include "test_process.h"
#include "test_rtmp.h"
#include "video_test_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kShotWidth = 320, kShotHeight = 240;
constexpr int kPlayerLeft = 0, kFfplayLeft = 400, kTop = 100;

class PageWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"PageBenchWnd"; }
  std::wstring SkinFolderName() const override { return L"vlcplayerwnd"; }
  std::wstring SkinFileName() const override { return L"vlcplayerwnd.xml"; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_USER + 103) {
      delete[] reinterpret_cast<wchar_t*>(wparam);
      return 0;
    }
    return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
  }
};

// Whether the screen row through the middle of the rectangle at (left, top)
// shows the colour bars.
bool PictureShown(Display* display, int left, int top) {
  XImage* row = XGetImage(display, DefaultRootWindow(display), left, top + kShotHeight / 2, kShotWidth, 1, AllPlanes,
                          ZPixmap);
  if (!row) return false;
  std::set<unsigned long> colours;
  for (int x = 8; x < kShotWidth; x += 16) colours.insert(XGetPixel(row, x, 0) & 0xE0E0E0);
  XDestroyImage(row);
  return colours.size() >= 5;
}

// Milliseconds until the picture shows at (left, top), running the UI loop;
// -1 after 20 s.
double WaitForPicture(Display* display, int left, int top, Clock::time_point start) {
  while (Clock::now() - start < std::chrono::seconds(20)) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (PictureShown(display, left, top)) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    g_usleep(5000);
  }
  return -1;
}

void BM_FirstPicture(benchmark::State& state) {
  ui::GlobalResources::Startup(video_test::ResourceRoot(), nullptr,
                               win32::Utf8ToWide(QUORVEX_SOURCE_DIR) + L"/resources/lang/zh_CN");
  nbase::ThreadRegistry::RegisterThread(0);
  qvxtest::RtmpServer server;
  if (!server.Start()) {
    state.SkipWithError("no RTMP server");
    return;
  }
  std::string url = server.Url("bench");
  pid_t publisher = qvxtest::Spawn({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                                    "testsrc=size=320x240:rate=20", "-f", "lavfi", "-i", "sine=frequency=440",
                                    "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "20",
                                    "-c:a", "aac", "-ac", "1", "-ar", "44100", "-f", "flv", url});
  Display* display = XOpenDisplay(nullptr);
  auto* page = new PageWnd();
  HWND owner = page->CreateNativeWindow(nullptr, L"page", WS_POPUP, 0, false, ui::UiRect(700, 500, 760, 560));
  page->ShowOrHide(true, false);
  kit_test::RunFor(3000);  // the stream is on the server

  double player_ms = 0, ffplay_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    VlcPlayerMgr* players = VlcPlayerMgr::GetInstance();
    players->NewPlayer(1, owner, ui::UiRect(kPlayerLeft, kTop, kPlayerLeft + kShotWidth, kTop + kShotHeight), true);
    kit_test::WaitShown(players->Find(1)->GetHWND());
    auto start = Clock::now();
    players->Play(1, url);
    double player = WaitForPicture(display, kPlayerLeft, kTop, start);
    players->DestroyPlay(1);
    kit_test::RunFor(500);

    qvxtest::SpawnOptions quiet;
    quiet.env["SDL_AUDIODRIVER"] = "dummy";
    start = Clock::now();
    pid_t ffplay = qvxtest::Spawn(
        {"/usr/bin/ffplay", "-v", "error", "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop", "-an",
         "-noborder", "-left", std::to_string(kFfplayLeft), "-top", std::to_string(kTop), "-x",
         std::to_string(kShotWidth), "-y", std::to_string(kShotHeight), url},
        quiet);
    double reference = WaitForPicture(display, kFfplayLeft, kTop, start);
    kill(ffplay, SIGKILL);
    qvxtest::WaitProcess(ffplay);
    kit_test::RunFor(500);
    if (player < 0 || reference < 0) {
      state.SkipWithError("no picture");
      break;
    }
    player_ms += player;
    ffplay_ms += reference;
    ++runs;
  }
  if (runs > 0) {
    state.counters["player_ms"] = player_ms / runs;
    state.counters["ffplay_ms"] = ffplay_ms / runs;
    state.counters["ratio"] = player_ms / ffplay_ms;
  }
  DestroyWindow(owner);
  kill(publisher, SIGKILL);
  qvxtest::WaitProcess(publisher);
  XCloseDisplay(display);
}
BENCHMARK(BM_FirstPicture)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
