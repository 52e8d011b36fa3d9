// Steps of a crash report that may not come back.
//
// A crash can happen anywhere, also inside malloc with its lock held, inside
// the logger with its file lock held, or inside the dynamic loader. Work
// that needs the heap or a lock (the logger, the settings object, the
// symbol reader) would then hang or fault again. Each such piece of the
// report runs as a step on the reporting thread:
//   - a per-thread timer (timer_create with SIGEV_THREAD_ID, SIGALRM) ends a
//     step that has not finished after `timeout_seconds`;
//   - a fault inside the step is caught by the crash handler and ends it;
// in both cases control comes back here (siglongjmp) and RunCrashStep
// returns false. Objects on the abandoned frames are left as they are.
// After a step that needs the heap has failed, the heap and the process's
// locks count as broken: later heap steps are skipped at once (returning
// false), so that a broken heap costs one timeout, not one per step, and the
// report goes on with its signal-safe parts (minidump, "EXCEP.LOG" through
// plain system calls, the message box through _Fork/execve).
//
// One step at a time, on the thread that reports the crash.
#pragma once

#include <utility>

// Runs step(arg). True when it returned normally.
bool RunCrashStepRaw(void (*step)(void*), void* arg, bool needs_heap, unsigned timeout_seconds);

template <class F>
bool RunCrashStep(bool needs_heap, unsigned timeout_seconds, F&& step) {
  using Step = typename std::remove_reference<F>::type;
  return RunCrashStepRaw([](void* p) { (*static_cast<Step*>(p))(); }, &step, needs_heap,
                         timeout_seconds);
}

// False once a heap step has failed.
bool CrashHeapTrusted();

// Marks the heap as broken or trusted again (a report that resumes the
// process clears the mark).
void SetCrashHeapTrusted(bool trusted);
