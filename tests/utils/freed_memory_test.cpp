// Memory that large transient blocks took goes back to the system once the
// traffic that brought them has settled, also where the C library would keep
// it (blocks below its threshold for mmap, held apart by blocks that live on).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "utils/FreedMemory.h"

namespace {

long AnonymousKib() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Anonymous:", 0) == 0) return std::stol(line.substr(10));
  }
  return -1;
}

// A block written all through; the compiler must not leave it out.
void* Touched(size_t bytes) {
  void* block = std::malloc(bytes);
  std::memset(block, 1, bytes);
  asm volatile("" : : "g"(block) : "memory");
  return block;
}

void Free(void* block) {
  asm volatile("" : : "g"(block) : "memory");
  std::free(block);
}

TEST(FreedMemory, SettledTrafficGivesWhatWasFreedBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps memory by its own rules";
#endif
  // Freeing a block the library mapped raises its threshold for mapping to
  // that size: the blocks below then come from the heap, as after a page's
  // first large call.
  const size_t kBlock = 4 << 20;
  Free(Touched(4 * kBlock));
  std::vector<void*> blocks, pins;
  for (int i = 0; i < 16; ++i) {
    blocks.push_back(Touched(kBlock));
    // What lives on between them (a setting the call left, a record).
    pins.push_back(Touched(256 << 10));
  }
  for (void* block : blocks) Free(block);
  const long held = AnonymousKib();
  ASSERT_GT(held, 60 * 1024) << "the library kept the blocks";

  freed_memory::NoteTraffic(freed_memory::kTrafficBytes);
  const long limit = held - 48 * 1024;
  long now = held;
  for (int i = 0; i < 300 && (now = AnonymousKib()) >= limit; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(now, limit) << "held " << held << " KiB";
  for (void* pin : pins) Free(pin);
}

// Both bridge sides note traffic from their own threads.
TEST(FreedMemory, TrafficFromManyThreadsEndsInOneGivingBack) {
  const int trims = freed_memory::Trims();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) freed_memory::NoteTraffic(freed_memory::kTrafficBytes / 50);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 300 && freed_memory::Trims() == trims; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(freed_memory::Trims(), trims + 1);
}

TEST(FreedMemory, LittleTrafficLeavesTheHeapAlone) {
  const int trims = freed_memory::Trims();
  freed_memory::NoteTraffic(freed_memory::kTrafficBytes / 4);
  freed_memory::NoteTraffic(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(freed_memory::kQuietMs + 300));
  EXPECT_EQ(freed_memory::Trims(), trims);
}

}  // namespace
