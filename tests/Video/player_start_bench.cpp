// A player's time from StartPlay to its first picture on the client's own
// live streams, in one run and interleaved: the push of a candidate with a
// microphone, the push of one without, and ffplay with no buffering on the
// first ("no_mic_ratio" is without / with a microphone, "ratio" is player /
// ffplay; medians). The streams are the streaming service's pushes of the
// synthetic camera (textured) and the tone to nginx-rtmp, as the camera
// window starts them; a picture counts as shown when a row of the screen
// under the window holds the test picture's colour bars.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Video/VlcPlayerMgr.h"
#include "Video/VlcPlayerWnd.h"
#include "kit/nbase/thread_registry.h"
#include "kit/ui/ui.h"
#include "kit_test_util.h"
#include "nls_test_client.h"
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

// The camera window's push: the synthetic camera at 640x480 scaled to
// 320x240, with the tone microphone or without any.
struct Push {
  NlssServiceHandle service = nullptr;
  bool Start(const std::string& url, bool microphone) {
    service = nlstest::StartService(url);
    if (!service || Nlss_StartVideoPreview(service) != 0) return false;
    if (!nlstest::OpenCapturingCamera(service, "[DevicePath]synthetic:Bench Camera", 1)) return false;
    if (microphone && !nlstest::OpenFirstMicrophone(service)) return false;
    return nlstest::StartLive(service).started();
  }
  ~Push() {
    if (service) Nlss_Destroy(service);
  }
};

// Whether the screen row through the middle of the rectangle at (left, top)
// shows the colour bars.
bool PictureShown(Display* display, int left, int top) {
  XImage* row = XGetImage(display, DefaultRootWindow(display), left, top + kShotHeight / 4, kShotWidth, 1, AllPlanes,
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

double PlayerFirstPicture(Display* display, HWND owner, const std::string& url) {
  VlcPlayerMgr* players = VlcPlayerMgr::GetInstance();
  players->NewPlayer(1, owner, ui::UiRect(kPlayerLeft, kTop, kPlayerLeft + kShotWidth, kTop + kShotHeight), true);
  kit_test::WaitShown(players->Find(1)->GetHWND());
  const auto start = Clock::now();
  players->Play(1, url);
  const double ms = WaitForPicture(display, kPlayerLeft, kTop, start);
  players->DestroyPlay(1);
  kit_test::RunFor(500);
  return ms;
}

double FfplayFirstPicture(Display* display, const std::string& url) {
  qvxtest::SpawnOptions quiet;
  quiet.env["SDL_AUDIODRIVER"] = "dummy";
  const auto start = Clock::now();
  const pid_t ffplay = qvxtest::Spawn(
      {"/usr/bin/ffplay", "-v", "error", "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop", "-an",
       "-noborder", "-left", std::to_string(kFfplayLeft), "-top", std::to_string(kTop), "-x",
       std::to_string(kShotWidth), "-y", std::to_string(kShotHeight), url},
      quiet);
  const double ms = WaitForPicture(display, kFfplayLeft, kTop, start);
  kill(ffplay, SIGKILL);
  qvxtest::WaitProcess(ffplay);
  kit_test::RunFor(500);
  return ms;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_FirstPicture(benchmark::State& state) {
  ui::GlobalResources::Startup(video_test::ResourceRoot(), nullptr,
                               win32::Utf8ToWide(QUORVEX_SOURCE_DIR) + L"/resources/lang/zh_CN");
  nbase::ThreadRegistry::RegisterThread(0);
  setenv("QUORVEX_TEST_CAMERAS", "Bench Camera", 1);
  setenv("QUORVEX_TEST_MICROPHONES", "Bench Tone", 1);
  // A textured picture: the encoder spends the bit rate as on a real scene
  // (libVLC's start depends on how quickly bytes arrive).
  setenv("QUORVEX_TEST_CAMERA_TEXTURE", "1", 1);
  qvxtest::RtmpServer server;
  if (!server.Start()) {
    state.SkipWithError("no RTMP server");
    return;
  }
  const std::string sound_url = server.Url("sound"), mute_url = server.Url("mute");
  Push sound, mute;
  if (!sound.Start(sound_url, true) || !mute.Start(mute_url, false)) {
    state.SkipWithError("the pushes did not start");
    return;
  }
  Display* display = XOpenDisplay(nullptr);
  auto* page = new PageWnd();
  HWND owner = page->CreateNativeWindow(nullptr, L"page", WS_POPUP, 0, false, ui::UiRect(700, 500, 760, 560));
  page->ShowOrHide(true, false);
  kit_test::RunFor(3000);  // the streams are on the server

  std::vector<double> with_sound, without, ffplay;
  std::mt19937 random(20240613);
  std::uniform_int_distribution<int> pause(0, 1000);
  int round = 0;
  for (auto _ : state) {
    // Each round in another order, so that no kind always follows another,
    // and each start after a random pause, so that no kind always joins at
    // the same point between two key frames.
    double got[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      const int kind = (round + i) % 3;
      kit_test::RunFor(static_cast<int>(pause(random)));
      if (kind == 0) got[0] = PlayerFirstPicture(display, owner, sound_url);
      if (kind == 1) got[1] = PlayerFirstPicture(display, owner, mute_url);
      if (kind == 2) got[2] = FfplayFirstPicture(display, sound_url);
    }
    ++round;
    std::fprintf(stderr, "round %d: sound %.0f ms, no mic %.0f ms, ffplay %.0f ms\n", round, got[0], got[1], got[2]);
    if (got[0] < 0 || got[1] < 0 || got[2] < 0) {
      state.SkipWithError("no picture");
      break;
    }
    with_sound.push_back(got[0]);
    without.push_back(got[1]);
    ffplay.push_back(got[2]);
  }
  if (!with_sound.empty()) {
    state.counters["sound_ms"] = Median(with_sound);
    state.counters["no_mic_ms"] = Median(without);
    state.counters["ffplay_ms"] = Median(ffplay);
    state.counters["no_mic_ratio"] = Median(without) / Median(with_sound);
    state.counters["ratio"] = Median(with_sound) / Median(ffplay);
  }
  DestroyWindow(owner);
  XCloseDisplay(display);
}
BENCHMARK(BM_FirstPicture)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
