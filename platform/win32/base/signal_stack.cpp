#include "win32/base/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstring>

namespace {

// The report runs on this stack: about 12 KB for the report, 12 KB for the
// log record, the symbol reader's and unwinder's frames, and the logger and
// settings code that the report calls, which is why it is far above the
// tens of kilobytes the report itself needs. A stack overflow leaves the
// thread's own stack unusable, so without it nothing could be reported.
// AddressSanitizer's frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kAltStackSize = 1024 * 1024;
#else
constexpr size_t kAltStackSize = 256 * 1024;
#endif
constexpr size_t kGuardSize = 4096;

// The alternate stack of a thread, released when the thread ends.
struct AltStack {
  void* mapping = nullptr;
  size_t size = 0;
  ~AltStack() {
    if (mapping == nullptr) return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 &&
        current.ss_sp == static_cast<char*>(mapping) + kGuardSize) {
      stack_t off;
      std::memset(&off, 0, sizeof(off));
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(mapping, size);
  }
};
thread_local AltStack t_alt_stack;

}  // namespace

bool PrepareThreadForCrashReports() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
      current.ss_size >= kAltStackSize) {
    return true;
  }
  size_t total = kAltStackSize + kGuardSize;
  void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return false;
  // An overflow of the handler itself faults here instead of writing below.
  mprotect(mapping, kGuardSize, PROT_NONE);
  stack_t stack;
  std::memset(&stack, 0, sizeof(stack));
  stack.ss_sp = static_cast<char*>(mapping) + kGuardSize;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(mapping, total);
    return false;
  }
  if (t_alt_stack.mapping != nullptr) munmap(t_alt_stack.mapping, t_alt_stack.size);
  t_alt_stack.mapping = mapping;
  t_alt_stack.size = total;
  return true;
}

