// log_writer <log folder> <mode> [threads] [records]
//   mode "load":  init, then every thread writes its records
//   mode "early": a record before init, then init
//   mode "midnight": init, one record, wait 1.5 s, another record
//   mode "race" <ready fd> <go fd>: init, a byte to the ready pipe, then one
//     record as soon as the go pipe closes (many processes at once)
//   mode "full" <filler> <records>: init, then records of sizes from 100 to
//     about 2900 bytes; half way through, the file <filler> is removed (a
//     full disk gets room again)
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/loguru2.h"
#include "win32/base/codepage.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::wstring folder = win32::Utf8ToWide(argv[1]);
  std::string mode = argv[2];
  loguru2* log = loguru2::instance();
  if (mode == "early") {
    log->logA(LOG_LEVEL_ERROR, __FILE__, __LINE__, "before init");
    log->init(L"/app", folder);
    return 0;
  }
  log->init(L"/app", folder);
  if (mode == "midnight") {
    log->logA(LOG_LEVEL_INFO, __FILE__, __LINE__, "first");
    usleep(1500 * 1000);
    log->logA(LOG_LEVEL_INFO, __FILE__, __LINE__, "second");
    return 0;
  }
  if (mode == "race" && argc > 4) {
    const int ready = std::atoi(argv[3]);
    const int go = std::atoi(argv[4]);
    char byte = 'r';
    if (write(ready, &byte, 1) != 1) return 3;
    close(ready);
    while (read(go, &byte, 1) > 0) {
    }
    log->logA(LOG_LEVEL_INFO, __FILE__, __LINE__, "pid=%d race", getpid());
    return 0;
  }
  if (mode == "full" && argc > 4) {
    const int records = std::atoi(argv[4]);
    for (int n = 0; n < records; ++n) {
      if (n == records / 2) unlink(argv[3]);
      std::string padding(100 + static_cast<size_t>(n * 397 % 2800), 'f');
      log->logA(LOG_LEVEL_INFO, __FILE__, __LINE__, "n=%d %s.", n, padding.c_str());
    }
    return 0;
  }
  int threads = argc > 3 ? std::atoi(argv[3]) : 1;
  int records = argc > 4 ? std::atoi(argv[4]) : 1;
  std::string padding(300, 'x');
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([=] {
      for (int n = 0; n < records; ++n) {
        log->logA(LOG_LEVEL_INFO, __FILE__, __LINE__, "pid=%d thread=%d n=%d %s", getpid(), t, n,
                  padding.c_str());
      }
    });
  }
  for (auto& worker : workers) worker.join();
  return 0;
}
