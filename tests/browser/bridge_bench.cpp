// Page -> native -> page round trip of the script bridge, timed in the page.
// Needs a display (scripts/bench runs it under tests/support/with-display).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <glib.h>

#include "demo_server.h"
#include "harness.h"

namespace {

void BM_BridgeRoundTrip(benchmark::State& state) {
  harness::DemoServer server;
  if (!server.Start() || !harness::StartBrowserRole()) {
    state.SkipWithError("no demo server or no browser");
    return;
  }
  harness::HostWindow host;
  // The page calls Echo again from each reply's callback, so the time
  // between two calls is one whole round trip (page timers are too coarse).
  std::vector<gint64> calls;
  host.on_created = [&](CefRefPtr<CefBrowser>) {
    host.control()->RegisterCppFunc(
        L"Echo", [&calls](const std::wstring&, CefRefPtr<CefListValue> params, int,
                          nim_cef::BridgeReplyCallback reply) {
          calls.push_back(g_get_monotonic_time());
          reply(true, "{\"code\":0,\"message\":\"\", \"data\":{" + params->GetString(0).ToString().substr(1));
        });
  };
  if (!host.WaitForBrowser() || !host.LoadAndWait(server.base_url() + "/bridge/bridge.html")) {
    state.SkipWithError("page did not load");
    return;
  }
  const int rounds = static_cast<int>(state.range(0));
  std::vector<double> all;
  for (auto _ : state) {
    size_t from = host.reports().size();
    host.RunScript(
        "(function () {"
        "  var left = " + std::to_string(rounds + 1) + ";"
        "  function one() {"
        "    AppHost.call('Echo', {n: left}, function (flag, obj) {"
        "      if (--left > 0) one(); else report('times', {});"
        "    });"
        "  }"
        "  one();"
        "})();");
    calls.clear();
    host.WaitReport("times", &from, 120000);
    for (size_t i = 1; i < calls.size(); ++i) all.push_back(static_cast<double>(calls[i] - calls[i - 1]));
  }
  if (all.empty()) {
    state.SkipWithError("no round trips measured");
    return;
  }
  std::sort(all.begin(), all.end());
  double median = all[all.size() / 2];
  double p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  state.counters["round_trips"] = static_cast<double>(all.size());
  std::printf("bridge round trip over %zu calls: median %.1f us, p99 %.1f us\n", all.size(), median,
              p99);
}

BENCHMARK(BM_BridgeRoundTrip)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
