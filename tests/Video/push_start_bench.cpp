// How late a 10 ms UI timer runs while the camera window starts a push,
// against the same timer on the idle UI in the same run (the camera window
// previewing in both), interleaved round by round. Arg 0: the push goes to
// nginx-rtmp and starts; arg 1: to a peer that accepts and never answers,
// so the start fails after the connect's time-out. "ratio_max" and
// "ratio_mean" are push start / idle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "SilentServer.h"
#include "Video/VideoMgr.h"
#include "Video/VideoWnd.h"
#include "kit/nbase/thread_registry.h"
#include "kit/ui/ui.h"
#include "kit_test_util.h"
#include "test_rtmp.h"
#include "ui_timer_probe.h"
#include "video_test_window.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each round's push window lasts at least this long even when the push answers sooner, and the
// idle window that follows reuses the same length, so both sample a comparable number of timer
// ticks.
constexpr int kMinWindowMs = 1500;

// Only names a class and a skin; it serves as the owner page the camera window is placed over.
class PageWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"PageBenchWnd"; }
  std::wstring SkinFolderName() const override { return L"vlcplayerwnd"; }
  std::wstring SkinFileName() const override { return L"vlcplayerwnd.xml"; }
};

// Per round: start the push, run the loop until it answers, stretch the window to its length, stop
// and wait until the push is neither live nor starting, settle 300 ms, then measure an idle window
// of the same length. Lateness is summed over rounds and divided at the end.
void BM_UiTimerDuringPushStart(benchmark::State& state) {
  setenv("QUORVEX_TEST_CAMERAS", "Bench Camera", 1);
  setenv("QUORVEX_TEST_MICROPHONES", "Bench Tone", 1);
  video_test::StartKit();
  // The guard lets the second registered run (Arg 1) reuse the thread registration made by the
  // first in the same process.
  if (!nbase::ThreadRegistry::IsRegistered(0)) nbase::ThreadRegistry::RegisterThread(0);
  const bool silent = state.range(0) == 1;
  qvxtest::RtmpServer server;
  std::optional<nettest::SilentServer> peer;  // only where it is measured
  std::string url;
  if (silent) {
    peer.emplace();
    // When the silent peer cannot listen, url stays empty and the run is skipped below.
    if (peer->ok()) url = qvxtest::RtmpUrl(peer->port(), "bench");
  } else if (server.Start()) {
    url = server.Url("bench");
  }
  if (url.empty()) {
    state.SkipWithError("no peer");
    return;
  }
  auto* page = new PageWnd();
  HWND owner = page->CreateNativeWindow(nullptr, L"page", WS_OVERLAPPEDWINDOW, 0, false, ui::UiRect());
  page->ShowOrHide(true, true);
  kit_test::WaitShown(owner);
  VideoMgr mgr;
  mgr.SetPushUrl(url);
  mgr.StartPreview(owner, "[DevicePath]synthetic:Bench Camera", ui::UiRect(), 0);
  VideoWnd* window = video_test::CameraOf(mgr);
  if (!window) {
    state.SkipWithError("no camera window");
    return;
  }
  // A second of preview runs before the probe exists, and the probe then gets 200 ms of ticks
  // before the first round.
  kit_test::RunFor(1000);
  qvxtest::UiTimerProbe probe;
  kit_test::RunFor(200);

  double push_max = 0, idle_max = 0, push_mean = 0, idle_mean = 0;
  int rounds = 0;
  for (auto _ : state) {
    const auto push_from = Clock::now();
    int result = -1;
    window->StartLivePush([&](int r) { result = r; });
    // Capped at 60 s; a start that never answers leaves result at -1, which the check below
    // reports as an unexpected result.
    kit_test::RunUntil([&] { return result != -1; }, 60000);
    const auto answered = Clock::now();
    // Example: an answer after 300 ms gives a 1500 ms window; a silent peer answering after a 4000
    // ms time-out gives a 4000 ms window.
    const auto length = std::max(answered - push_from, Clock::duration(std::chrono::milliseconds(kMinWindowMs)));
    kit_test::RunUntil([&] { return Clock::now() >= push_from + length; }, 60000);
    const auto push_to = Clock::now();
    window->StopLivePush();
    // Waiting for both flags keeps stop work out of the idle window and lets the next round's
    // start find no push still running.
    kit_test::RunUntil([&] { return !window->Media()->IsLive() && !window->Media()->IsLiveStarting(); });
    kit_test::RunFor(300);
    const auto idle_from = Clock::now();
    kit_test::RunUntil([&] { return Clock::now() >= idle_from + length; }, 60000);
    const auto idle_to = Clock::now();
    push_max += probe.MaxLateMs(push_from, push_to);
    push_mean += probe.MeanLateMs(push_from, push_to);
    idle_max += probe.MaxLateMs(idle_from, idle_to, true);
    idle_mean += probe.MeanLateMs(idle_from, idle_to, true);
    ++rounds;
    // Checked after the round's samples are added, so a failing round still counts in rounds.
    if (result != (silent ? NLS_SDK_FAILED : NLS_OK)) {
      state.SkipWithError("unexpected push result");
      break;
    }
  }
  if (rounds > 0) {
    // Each counter is the mean over rounds of that round's maximum or mean lateness.
    state.counters["push_max_ms"] = push_max / rounds;
    state.counters["idle_max_ms"] = idle_max / rounds;
    state.counters["push_mean_ms"] = push_mean / rounds;
    state.counters["idle_mean_ms"] = idle_mean / rounds;
    // A zero idle sum gives 0 instead of dividing by it; e.g. push_max 50 and idle_max 10 give
    // ratio_max 5.
    state.counters["ratio_max"] = idle_max > 0 ? push_max / idle_max : 0;
    state.counters["ratio_mean"] = idle_mean > 0 ? push_mean / idle_mean : 0;
  }
  // StopAll answers 0 once everything is stopped; the loop runs until then so the window is closed
  // before DestroyWindow.
  int done = -1;
  mgr.StopAll([&](int r) { done = r; });
  kit_test::RunUntil([&] { return done == 0; });
  DestroyWindow(owner);
  // Lets the loop handle the destruction before the next registered run starts.
  kit_test::RunFor(200);
}
// Arg 0 pushes to the local RTMP server and gets five rounds.
BENCHMARK(BM_UiTimerDuringPushStart)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);
// Arg 1 gets only two rounds because each waits out the connect's time-out.
BENCHMARK(BM_UiTimerDuringPushStart)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
