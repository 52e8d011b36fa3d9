#include "utils/FreedMemory.h"

#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "win32/base/signal_stack.h"

namespace freed_memory {

namespace {

using Clock = std::chrono::steady_clock;

struct Trimmer {
  std::mutex mutex;
  std::condition_variable wake;
  uint64_t traffic = 0;
  Clock::time_point last_traffic;
  bool thread_started = false;
  int trims = 0;

  // Gives free memory back once the traffic is enough and has settled; one
  // thread per process, started with the first traffic that is enough.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return traffic >= kTrafficBytes; });
      const auto quiet = std::chrono::milliseconds(kQuietMs);
      while (Clock::now() - last_traffic < quiet) wake.wait_until(lock, last_traffic + quiet);
      traffic = 0;
      lock.unlock();
      malloc_trim(0);
      lock.lock();
      ++trims;
    }
  }
};

Trimmer& Instance() {
  // Never destroyed: its thread runs until the process ends.
  static Trimmer* trimmer = new Trimmer();
  return *trimmer;
}

}  // namespace

void NoteTraffic(size_t bytes) {
  if (bytes == 0) return;
  Trimmer& trimmer = Instance();
  std::lock_guard<std::mutex> lock(trimmer.mutex);
  trimmer.traffic += bytes;
  trimmer.last_traffic = Clock::now();
  if (trimmer.traffic < kTrafficBytes) return;
  if (!trimmer.thread_started) {
    trimmer.thread_started = true;
    std::thread([&trimmer] {
      PrepareThreadForCrashReports();
      pthread_setname_np(pthread_self(), "qvx-trim");
      trimmer.Run();
    }).detach();
  }
  trimmer.wake.notify_one();
}

int Trims() {
  Trimmer& trimmer = Instance();
  std::lock_guard<std::mutex> lock(trimmer.mutex);
  return trimmer.trims;
}

}  // namespace freed_memory
