// Time of one full hardware inventory and of one camera enumeration on this
// machine (scripts/bench runs it on a display of its own).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "utils/CamResolutionDShow.h"
#include "utils/hardWareMgr.h"

static void BM_FullInventory(benchmark::State& state) {
  for (auto _ : state) {
    Json::Value info;
    GetHardwareInfo(info);
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_FullInventory)->Unit(benchmark::kMillisecond);

static void BM_CameraEnumeration(benchmark::State& state) {
  // The machine's V4L2 devices plus one synthetic camera, so that the
  // DirectShow path runs through a filter at least once.
  setenv("QUORVEX_TEST_CAMERAS", "Bench Camera", 1);
  // The enumeration's progress line would fill the report.
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDOUT_FILENO);
  for (auto _ : state) {
    std::vector<CameraDevice> cameras;
    benchmark::DoNotOptimize(EnumVideoInputDevices(cameras));
  }
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(null_fd);
  unsetenv("QUORVEX_TEST_CAMERAS");
}
BENCHMARK(BM_CameraEnumeration)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
