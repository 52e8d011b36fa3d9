// Packing the staged crash files: ZipFolder over 50 and 200 day logs of
// 256 KiB, against a bare libzip archive of the same files made in the same
// run. Linear cost shows as the same time per file at both sizes.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "utils/LogCollector.h"
#include "utils/TextConvert.h"

namespace {

constexpr size_t kLogBytes = 256 * 1024;

// A staging folder of `count` day logs of log-like text.
std::string Stage(int count) {
  char pattern[] = "/tmp/quorvex-zipbench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::filesystem::create_directories(dir + "/tmp");
  std::string line = "[2024-05-01 09:15:02.481]INFO\tHttpSocketLayer.cpp:250\r\npost, url=...\r\n";
  std::string text;
  for (int i = 0; text.size() < kLogBytes; ++i) text += std::to_string(i) + line;
  text.resize(kLogBytes);
  for (int i = 0; i < count; ++i) {
    std::FILE* f = std::fopen((dir + "/tmp/exam_" + std::to_string(i) + ".log").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return dir;
}

// One libzip archive of the same files, deflated, written once: the bare
// baseline. Returns its time in seconds.
double BareLibzip(const std::string& dir) {
  auto start = std::chrono::steady_clock::now();
  std::filesystem::remove(dir + "/bare.zip");
  int error = 0;
  zip_t* archive = zip_open((dir + "/bare.zip").c_str(), ZIP_CREATE, &error);
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/tmp")) {
    zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
    zip_int64_t index = zip_file_add(archive, entry.path().filename().c_str(), source, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  zip_close(archive);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// per_file: time per staged log; vs_bare: ZipFolder's time over the bare
// baseline's, measured in the same run.
void BM_ZipFolder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = Stage(count);
  double zip_seconds = 0;
  double bare_seconds = 0;
  for (auto _ : state) {
    std::filesystem::remove(dir + "/log.zip");
    auto start = std::chrono::steady_clock::now();
    if (!ZipFolder(Utf8ToWide(dir + "/tmp"), Utf8ToWide(dir + "/log.zip"))) {
      state.SkipWithError("ZipFolder failed");
    }
    zip_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    bare_seconds += BareLibzip(dir);
    state.ResumeTiming();
  }
  state.counters["files"] = count;
  state.counters["per_file"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["vs_bare"] = bare_seconds > 0 ? zip_seconds / bare_seconds : 0;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ZipFolder)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
