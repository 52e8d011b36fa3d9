// Cost of one log record: format, time stamp, open-append-close of the day
// file; and of a record dropped by the verbosity check.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "log/loguru2.h"

namespace {

// mkdtemp replaces the Xs in the pattern and creates the folder, so each benchmark writes to a
// fresh, empty folder.
std::string MakeFolder() {
  char pattern[] = "/tmp/quorvex-logbench-XXXXXX";
  return mkdtemp(pattern);
}

void BM_LogRecord(benchmark::State& state) {
  std::string folder = MakeFolder();
  // Each byte of the path is widened on its own. This works for the ASCII /tmp path.
  loguru2::instance()->init(L"/app", std::wstring(folder.begin(), folder.end()));
  for (auto _ : state) {
    loguru2::instance()->logA(LOG_LEVEL_INFO, __FILE__, __LINE__, "post, url=%s ret=%d",
                              "https://exam.example/api/exam/client/new/login.do", 0);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogRecord);

void BM_LogRecordWide(benchmark::State& state) {
  std::string folder = MakeFolder();
  loguru2::instance()->init(L"/app", std::wstring(folder.begin(), folder.end()));
  for (auto _ : state) {
    // Measures the wide path, which also converts the format and the Chinese argument to UTF-8.
    loguru2::instance()->logW(LOG_LEVEL_INFO, __FILE__, __LINE__, L"dmp path:%ls", L"/opt/考试/x.dmp");
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogRecordWide);

void BM_LogRecordFilteredOut(benchmark::State& state) {
  for (auto _ : state) {
    // Level 4 is above the INFO verbosity, so this measures only the rejection, with no formatting
    // or file access.
    loguru2::instance()->logA(4, __FILE__, __LINE__, "never %s", "formatted");
  }
}
BENCHMARK(BM_LogRecordFilteredOut);

}  // namespace

BENCHMARK_MAIN();
