// The message queue of the main thread and the loops that drain it. Posted
// messages run in the order they were posted, from an idle source of the
// main GLib context; WM_QUIT ends the innermost running loop.
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "win32/window/window.h"
#include "win32/window/window_internal.h"

namespace {

std::thread::id g_main_thread = std::this_thread::get_id();

struct QueuedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

std::mutex g_queue_mutex;
std::deque<QueuedMessage> g_queue;
bool g_drain_scheduled = false;

struct LoopEntry {
  GMainLoop* loop = nullptr;  // null for a modal loop
  bool quit = false;
  int code = 0;
};
std::vector<LoopEntry*> g_loops;
bool g_quit_pending = false;
int g_quit_pending_code = 0;

void HandleQuit(int code) {
  if (g_loops.empty()) {
    g_quit_pending = true;
    g_quit_pending_code = code;
    return;
  }
  LoopEntry* top = g_loops.back();
  top->quit = true;
  top->code = code;
  if (top->loop) g_main_loop_quit(top->loop);
  g_main_context_wakeup(nullptr);
}

bool TakeQueued(QueuedMessage* message) {
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  if (g_queue.empty()) return false;
  *message = g_queue.front();
  g_queue.pop_front();
  return true;
}

size_t QueueLength() {
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  return g_queue.size();
}

gboolean DrainQueue(gpointer) {
  // What arrives while draining waits for the next round.
  size_t budget = QueueLength();
  QueuedMessage message;
  while (budget-- > 0 && TakeQueued(&message)) {
    if (message.msg == WM_QUIT) {
      HandleQuit(static_cast<int>(message.wparam));
      // The rest waits for the next loop iteration (perhaps an outer loop).
      return G_SOURCE_CONTINUE;
    }
    win32_window::CallProc(message.hwnd, message.msg, message.wparam, message.lparam);
  }
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  if (!g_queue.empty()) return G_SOURCE_CONTINUE;
  g_drain_scheduled = false;
  return G_SOURCE_REMOVE;
}

void ScheduleDrainLocked() {
  if (g_drain_scheduled) return;
  g_drain_scheduled = true;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // Modal loops run inside message handlers; they must go on draining.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(source, DrainQueue, nullptr, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void Enqueue(const QueuedMessage& message) {
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  g_queue.push_back(message);
  ScheduleDrainLocked();
}

// A SendMessageW from another thread, carried to the main thread.
struct CrossThreadCall {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  std::promise<LRESULT> result;
};

gboolean RunCrossThreadCall(gpointer data) {
  auto* call = static_cast<CrossThreadCall*>(data);
  call->result.set_value(win32_window::CallProc(call->hwnd, call->msg, call->wparam, call->lparam));
  return G_SOURCE_REMOVE;
}

void DefSysCommand(HWND hwnd, WPARAM command) {
  switch (command & 0xFFF0) {
    case SC_MINIMIZE:
      ShowWindow(hwnd, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(hwnd, SW_MAXIMIZE);
      break;
    case SC_RESTORE:
      ShowWindow(hwnd, SW_RESTORE);
      break;
    case SC_CLOSE:
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

namespace win32_window {

bool OnMainThread() { return std::this_thread::get_id() == g_main_thread; }

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WindowRecord* record = FindLive(hwnd);
  if (!record || record->kind == Kind::kForeign) return 0;
  if (!record->proc) return DefWindowProcW(hwnd, msg, wparam, lparam);
  WindowProc proc = record->proc;  // the window may go away inside
  return proc(hwnd, msg, wparam, lparam);
}

}  // namespace win32_window

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (!win32_window::FindLive(hwnd)) return 0;
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  if (msg == WM_SYSCOMMAND) DefSysCommand(hwnd, wparam);
  return 0;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_QUIT && hwnd == nullptr) return FALSE;
  Enqueue({hwnd, msg, wparam, lparam});
  return TRUE;
}

void PostQuitMessage(int exit_code) { Enqueue({nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0}); }

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (win32_window::OnMainThread()) return win32_window::CallProc(hwnd, msg, wparam, lparam);
  CrossThreadCall call{hwnd, msg, wparam, lparam, {}};
  std::future<LRESULT> future = call.result.get_future();
  g_main_context_invoke(nullptr, RunCrossThreadCall, &call);
  return future.get();
}

int RunMessageLoop() {
  if (g_quit_pending) {
    g_quit_pending = false;
    return g_quit_pending_code;
  }
  LoopEntry entry;
  entry.loop = g_main_loop_new(nullptr, FALSE);
  g_loops.push_back(&entry);
  g_main_loop_run(entry.loop);
  g_loops.pop_back();
  g_main_loop_unref(entry.loop);
  return entry.code;
}

bool RunModalLoop(const std::function<bool()>& done) {
  LoopEntry entry;
  g_loops.push_back(&entry);
  while (!entry.quit && !done()) g_main_context_iteration(nullptr, TRUE);
  g_loops.pop_back();
  if (!entry.quit) return true;
  // Pass the quit on to the loop outside.
  PostQuitMessage(entry.code);
  return false;
}

void WakeModalLoops() { g_main_context_wakeup(nullptr); }

void PumpPendingMessages() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}
