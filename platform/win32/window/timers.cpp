// WM_TIMER: GLib timeouts of the main context, kept per window (or per
// thread for timers without a window) so that KillTimer and the window's
// end can stop them.
#include <algorithm>

#include "win32/window/window.h"
#include "win32/window/window_internal.h"

using namespace win32_window;

namespace {

constexpr int kTimerPriority = G_PRIORITY_DEFAULT + 1;

struct TimerData {
  HWND hwnd;
  UINT_PTR id;
  TIMERPROC proc;
};

// Timers of windows without a handle (SetTimer with a null window).
std::map<UINT_PTR, guint>& ThreadTimers() {
  static auto* timers = new std::map<UINT_PTR, guint>();
  return *timers;
}

gboolean OnTimer(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  if (timer->hwnd && !FindLive(timer->hwnd)) return G_SOURCE_REMOVE;
  if (timer->proc) {
    DWORD now = static_cast<DWORD>(g_get_monotonic_time() / 1000);
    timer->proc(timer->hwnd, WM_TIMER, timer->id, now);
  } else {
    CallProc(timer->hwnd, WM_TIMER, timer->id, 0);
  }
  return G_SOURCE_CONTINUE;
}

// The timer table of `hwnd` (the thread's for null), or null for a window
// that cannot have timers.
std::map<UINT_PTR, guint>* TimersOf(HWND hwnd) {
  if (!hwnd) return &ThreadTimers();
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return nullptr;
  return &record->timers;
}

bool RemoveTimer(std::map<UINT_PTR, guint>* timers, UINT_PTR id) {
  auto it = timers->find(id);
  if (it == timers->end()) return false;
  g_source_remove(it->second);
  timers->erase(it);
  return true;
}

}  // namespace

namespace win32_window {

void KillAllTimers(WindowRecord* record) {
  for (auto& timer : record->timers) g_source_remove(timer.second);
  record->timers.clear();
}

}  // namespace win32_window

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  static UINT_PTR next_thread_timer = 0x7000;
  std::map<UINT_PTR, guint>* timers = TimersOf(hwnd);
  if (!timers || (hwnd && id == 0)) return 0;
  // A thread timer keeps its id only when it restarts an existing one.
  if (!hwnd && (id == 0 || timers->count(id) == 0)) id = next_thread_timer++;
  RemoveTimer(timers, id);
  auto* data = new TimerData{hwnd, id, proc};
  // WM_TIMER comes only when no posted task or message waits, as a timer
  // message does on Windows: a timer never overtakes work posted before it
  // fell due.
  guint source = g_timeout_add_full(kTimerPriority, std::max<UINT>(elapse_ms, 1), OnTimer, data,
                                    [](gpointer p) { delete static_cast<TimerData*>(p); });
  (*timers)[id] = source;
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::map<UINT_PTR, guint>* timers = TimersOf(hwnd);
  return timers && RemoveTimer(timers, id);
}
