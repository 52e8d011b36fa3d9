// The message queue of the main thread and the loops that drain it. Every
// posted message gets an idle source of its own on the main GLib context, at
// the priority of the tasks posted to thread 0, so that messages and tasks
// run in the one order they were posted in; WM_QUIT ends the innermost
// running loop.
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

// Delivers the oldest queued message. Messages and their sources are queued
// together, one source per message, so that is this source's own message.
gboolean DeliverOldest(gpointer) {
  // Once the innermost loop has been asked to quit, the messages behind the
  // WM_QUIT are left to the loop outside it.
  if (!g_loops.empty() && g_loops.back()->quit) return G_SOURCE_CONTINUE;
  QueuedMessage message;
  if (!TakeQueued(&message)) return G_SOURCE_REMOVE;
  if (message.msg == WM_QUIT) {
    HandleQuit(static_cast<int>(message.wparam));
  } else {
    win32_window::CallProc(message.hwnd, message.msg, message.wparam, message.lparam);
  }
  return G_SOURCE_REMOVE;
}

void Enqueue(const QueuedMessage& message) {
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  g_queue.push_back(message);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, DeliverOldest, nullptr, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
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
