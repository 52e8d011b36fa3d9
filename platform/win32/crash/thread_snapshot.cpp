/*
 * Collects the register state of the process's other threads by signalling each one and letting
 * its handler copy its interrupted context into a shared slot. ListThreads fills the global slots
 * from /proc/self/task and marks each one asked. SnapshotOtherThreads installs OnSnapshot, opens
 * the gate, signals the threads, waits up to 300 ms, closes the gate and copies the answered slots
 * out. Each answering thread then holds still until ReleaseSnapshotThreads is called or 10 seconds
 * pass. Because the slots and flags are global, only one snapshot can run at a time.
 */
#include "win32/crash/thread_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "win32/crash/crash_internal.h"

namespace {

constexpr size_t kMaxThreads = 256;
// How long the threads get to answer, and how long an answered thread holds
// still at most.
constexpr int kWaitMs = 300;
constexpr int kHoldMs = 10000;

// Asked changes to Answered in the handler, or to Idle when the signal could not be sent.
enum SlotState : int { kIdle = 0, kAsked = 1, kAnswered = 2 };

struct Slot {
  pid_t tid;
  std::atomic<int> state;
  CONTEXT context;
};

Slot g_slots[kMaxThreads];
size_t g_slot_count;
std::atomic<bool> g_open{false};
std::atomic<bool> g_release{false};

int SnapshotSignal() { return SIGRTMIN + 6; }

void Pause(long milliseconds) {
  timespec t{0, milliseconds * 1000 * 1000};
  nanosleep(&t, nullptr);
}

void OnSnapshot(int, siginfo_t*, void* uc) {
  // Signals that arrive outside the open window, or from threads with no asked slot, return at
  // once.
  if (!g_open.load()) return;
  pid_t self = crash::ThreadId();
  for (size_t i = 0; i < g_slot_count; ++i) {
    Slot& slot = g_slots[i];
    if (slot.tid != self || slot.state.load() != kAsked) continue;
    crash::ContextFromUcontext(static_cast<ucontext_t*>(uc), &slot.context);
    slot.state.store(kAnswered);
    // Holds in 5 ms steps, at most 2000 of them, so the copied registers stay current until
    // release.
    for (int waited = 0; waited < kHoldMs && !g_release.load(); waited += 5) Pause(5);
    return;
  }
}

void ListThreads(pid_t skip_a, pid_t skip_b) {
  g_slot_count = 0;
  int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, buffer, sizeof(buffer));
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* entry = reinterpret_cast<dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* p = entry->d_name;
      if (*p < '0' || *p > '9') continue;
      pid_t tid = 0;
      while (*p >= '0' && *p <= '9') tid = tid * 10 + (*p++ - '0');
      // Threads beyond 256 are left out without being signalled.
      if (tid == skip_a || tid == skip_b || g_slot_count == kMaxThreads) continue;
      Slot& slot = g_slots[g_slot_count++];
      slot.tid = tid;
      slot.state.store(kAsked);
    }
  }
  close(dir);
}

}  // namespace

namespace crash {

size_t SnapshotOtherThreads(pid_t skip_a, pid_t skip_b, ThreadRegisters* out, size_t capacity) {
  ListThreads(skip_a, skip_b);
  if (g_slot_count == 0) return 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnSnapshot;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Stays installed: a thread that unblocks the signal later must find a
  // handler, not the default action (which ends the process).
  sigaction(SnapshotSignal(), &action, nullptr);
  g_release.store(false);
  g_open.store(true);
  for (size_t i = 0; i < g_slot_count; ++i) {
    if (syscall(SYS_tgkill, getpid(), g_slots[i].tid, SnapshotSignal()) != 0) {
      // A thread that could not be signalled is marked idle, so the wait below does not wait for
      // it.
      g_slots[i].state.store(kIdle);
    }
  }
  for (int waited = 0; waited < kWaitMs; waited += 5) {
    bool all = true;
    // Both idle and answered count as done. The loop ends early once no slot is still asked.
    for (size_t i = 0; i < g_slot_count && all; ++i) all = g_slots[i].state.load() != kAsked;
    if (all) break;
    Pause(5);
  }
  g_open.store(false);  // late answers are no longer taken
  size_t stored = 0;
  // At most capacity contexts are copied, in directory order. Answered threads beyond that stay
  // held until release.
  for (size_t i = 0; i < g_slot_count && stored < capacity; ++i) {
    if (g_slots[i].state.load() != kAnswered) continue;
    out[stored].tid = g_slots[i].tid;
    out[stored].context = g_slots[i].context;
    ++stored;
  }
  return stored;
}

void ReleaseSnapshotThreads() { g_release.store(true); }

}  // namespace crash
