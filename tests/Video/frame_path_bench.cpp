// The camera picture's way to the screen for one 640 x 480 frame: store
// (ARGB to I420), fit to a 400 x 300 box (scale, back to ARGB) and the
// paint's row copy into a window-sized back buffer; against libyuv's bare
// conversions of the same frame in the same run. "ratio" is path / bare.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Video/FrameStore.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kBoxWidth = 400, kBoxHeight = 400;  // fits to 400 x 300
constexpr int kClientWidth = 640, kClientHeight = 480;

std::vector<uint8_t> TestFrame() {
  std::vector<uint8_t> frame(kWidth * kHeight * 4);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + (i >> 10));
  return frame;
}

// The paint's copy: the fitted rows, centred, into the back buffer.
void CopyRows(const uint8_t* pixels, int width, int height, uint8_t* back, int stride) {
  int left = (kClientWidth - width) / 2, top = (kClientHeight - height) / 2;
  for (int y = 0; y < height; ++y) {
    std::memcpy(back + static_cast<size_t>(top + y) * stride + left * 4, pixels + static_cast<size_t>(y) * width * 4,
                static_cast<size_t>(width) * 4);
  }
}

void BM_FramePath(benchmark::State& state) {
  std::vector<uint8_t> frame = TestFrame();
  int64_t now = 1;
  FrameStore store([&now] { return ++now; });
  std::vector<uint8_t> fitted(kBoxWidth * kBoxHeight * 4);
  std::vector<uint8_t> back(kClientWidth * kClientHeight * 4);
  // Bare: the same three conversions straight into buffers of their own.
  std::vector<uint8_t> i420(kWidth * kHeight * 3 / 2);
  std::vector<uint8_t> scaled(400 * 300 * 3 / 2);
  std::vector<uint8_t> argb(400 * 300 * 4);
  int64_t last = 0;
  double path_ns = 0, bare_ns = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    store.PutFrame(frame.data(), kWidth, kHeight);
    int w = kBoxWidth, h = kBoxHeight;
    if (!store.GetFrame(&last, fitted.data(), &w, &h)) state.SkipWithError("no frame");
    CopyRows(fitted.data(), w, h, back.data(), kClientWidth * 4);
    auto t1 = Clock::now();
    uint8_t* y = i420.data();
    uint8_t* u = y + kWidth * kHeight;
    uint8_t* v = u + kWidth * kHeight / 4;
    libyuv::ARGBToI420(frame.data(), kWidth * 4, y, kWidth, u, kWidth / 2, v, kWidth / 2, kWidth, kHeight);
    uint8_t* sy = scaled.data();
    uint8_t* su = sy + 400 * 300;
    uint8_t* sv = su + 400 * 300 / 4;
    libyuv::I420Scale(y, kWidth, u, kWidth / 2, v, kWidth / 2, kWidth, kHeight, sy, 400, su, 200, sv, 200, 400, 300,
                      libyuv::kFilterBilinear);
    libyuv::I420ToARGB(sy, 400, su, 200, sv, 200, argb.data(), 400 * 4, 400, 300);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(back.data());
    benchmark::DoNotOptimize(argb.data());
    path_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    bare_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  double n = static_cast<double>(state.iterations());
  state.counters["path_us"] = path_ns / n / 1000;
  state.counters["bare_us"] = bare_ns / n / 1000;
  state.counters["ratio"] = bare_ns > 0 ? path_ns / bare_ns : 0;
}
BENCHMARK(BM_FramePath)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
