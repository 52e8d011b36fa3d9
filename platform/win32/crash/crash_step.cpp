/*
 * Runs crash-report steps one at a time, each with a timeout and a way back by siglongjmp.
 * RunCrashStepRaw records the step's thread in g_step_thread, arms a timer aimed at that thread
 * (or the process-wide alarm when the kernel refuses one) and sets the jump point. OnStepTimer, or
 * AbandonActiveStep called from the crash handler on a fault, jumps back to that point. A failed
 * heap step clears g_heap_trusted, and it stays clear until SetCrashHeapTrusted sets it again.
 */
#include "win32/crash/crash_step.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "win32/crash/crash_internal.h"

namespace crash {

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void UnblockCrashSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGALRM}) sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace crash

namespace {

sigjmp_buf g_step_jump;
std::atomic<pid_t> g_step_thread{0};
std::atomic<bool> g_heap_trusted{true};

void OnStepTimer(int sig, siginfo_t*, void*) {
  pid_t step = g_step_thread.load();
  if (step == 0) return;  // a late tick after the step ended
  pid_t self = crash::ThreadId();
  // The jump value is never read (2 here, 1 from a fault); on both paths completed simply stays
  // false.
  if (step == self) siglongjmp(g_step_jump, 2);
  // The fallback alarm() is process-wide and may land on another thread.
  syscall(SYS_tgkill, getpid(), step, sig);
}

void InstallTimerHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnStepTimer;
  // SA_ONSTACK runs the handler on the alternate signal stack when one is set, so a tick still
  // lands after the step has used up its own stack.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
}

// A timer that signals this thread alone; -1 when the kernel refuses one.
int StartThreadTimer(pid_t thread, unsigned seconds) {
  sigevent event;
  std::memset(&event, 0, sizeof(event));
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = thread;
  int timer = -1;
  if (syscall(SYS_timer_create, CLOCK_MONOTONIC, &event, &timer) != 0) return -1;
  itimerspec spec;
  std::memset(&spec, 0, sizeof(spec));
  // it_interval stays zero, so the timer fires once.
  spec.it_value.tv_sec = seconds;
  if (syscall(SYS_timer_settime, timer, 0, &spec, nullptr) != 0) {
    syscall(SYS_timer_delete, timer);
    return -1;
  }
  return timer;
}

}  // namespace

namespace crash {

void AbandonActiveStep(pid_t thread) {
  if (thread != 0 && g_step_thread.load() == thread) siglongjmp(g_step_jump, 1);
}

}  // namespace crash

bool RunCrashStepRaw(void (*step)(void*), void* arg, bool needs_heap, unsigned timeout_seconds) {
  if (needs_heap && !g_heap_trusted.load()) return false;
  if (g_step_thread.load() != 0) return false;  // steps do not nest
  pid_t self = crash::ThreadId();
  InstallTimerHandler();
  crash::UnblockCrashSignals();
  // Read again after siglongjmp, hence volatile.
  volatile int timer = -1;
  volatile bool used_alarm = false;
  volatile bool completed = false;
  if (sigsetjmp(g_step_jump, 1) == 0) {
    // Set only after sigsetjmp has filled g_step_jump, so no tick or fault can jump through an
    // unset buffer.
    g_step_thread.store(self);
    if (timeout_seconds > 0) {
      timer = StartThreadTimer(self, timeout_seconds);
      if (timer < 0) {
        alarm(timeout_seconds);
        used_alarm = true;
      }
    }
    step(arg);
    completed = true;
  }
  // Cleared before the timer is deleted, so a tick arriving in between sees 0 in OnStepTimer and
  // returns.
  g_step_thread.store(0);
  if (timer >= 0) syscall(SYS_timer_delete, timer);
  if (used_alarm) alarm(0);
  // A step cut short may have left the heap or a lock in any state.
  if (!completed && needs_heap) g_heap_trusted.store(false);
  return completed;
}

bool CrashHeapTrusted() { return g_heap_trusted.load(); }

void SetCrashHeapTrusted(bool trusted) { g_heap_trusted.store(trusted); }
