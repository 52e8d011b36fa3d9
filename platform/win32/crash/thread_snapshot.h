// The registers of the process's other threads, for a dump. Each thread is
// sent a signal; its handler leaves the thread's registers and holds the
// thread still until the dump has saved its stack. Async-signal-safe; one
// snapshot at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "win32/crash/exception.h"

namespace crash {

struct ThreadRegisters {
  pid_t tid;
  CONTEXT context;
};

// Every thread except `skip_a` and `skip_b`; threads that do not answer
// within 300 ms (those that block the signal) are left out. Returns the
// number of threads stored in `out`.
size_t SnapshotOtherThreads(pid_t skip_a, pid_t skip_b, ThreadRegisters* out, size_t capacity);

// Lets the answered threads go on (after 10 s they go on by themselves).
void ReleaseSnapshotThreads();

}  // namespace crash
