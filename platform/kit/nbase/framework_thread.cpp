/*
 * Runs a framework thread's work in one of two places: on the calling thread, in a message loop or
 * a GLib loop on the thread-default context, or on a new std::thread with a GLib context of its
 * own. A thread-local pointer records which FrameworkThread runs on the current thread. The
 * StartUi and StopUi hooks bracket each loop. Quit uses the loop type to decide how to end the
 * loop.
 */
#include "kit/nbase/framework_thread.h"

#include <glib.h>

#include <future>

#include "win32/crash/exception.h"
#include "win32/window/window_host.h"

namespace nbase {
namespace {
thread_local FrameworkThread* g_current = nullptr;
}  // namespace

FrameworkThread::FrameworkThread(const char* name) : name_(name ? name : "") {}

FrameworkThread::~FrameworkThread() { Stop(); }

FrameworkThread* FrameworkThread::Current() { return g_current; }

void FrameworkThread::RunOnCurrentThreadWithLoop(LoopType type) {
  // The previous value is saved so that a nested run restores the outer thread's pointer when it
  // ends.
  FrameworkThread* previous = g_current;
  g_current = this;
  type_ = type;
  running_ = true;
  StartUi();
  if (type == kUIMessageLoop) {
    RunMessageLoop();
  } else {
    GMainContext* context = g_main_context_ref_thread_default();
    loop_ = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    g_main_context_unref(context);
  }
  StopUi();
  running_ = false;
  g_current = previous;
}

bool FrameworkThread::Start() {
  if (thread_) return false;
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  type_ = kDefaultMessageLoop;
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::make_unique<std::thread>([this, &started]() {
    // A stack overflow here must reach the crash handler too.
    PrepareThreadForCrashReports();
    g_main_context_push_thread_default(context_);
    g_current = this;
    running_ = true;
    // Start waits for this signal, so the promise, a local of Start captured by reference, is
    // still alive when it is set. Because it is set before StartUi, Start can return while the
    // hook is still running.
    started.set_value();
    StartUi();
    g_main_loop_run(loop_);
    StopUi();
    running_ = false;
    g_current = nullptr;
    g_main_context_pop_thread_default(context_);
  });
  ready.wait();
  return true;
}

void FrameworkThread::Stop() {
  if (!thread_) return;
  Quit();
  if (thread_->joinable()) thread_->join();
  thread_.reset();
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  g_main_context_unref(context_);
  context_ = nullptr;
}

void FrameworkThread::Quit() {
  if (type_ == kUIMessageLoop) {
    PostQuitMessage(0);
  } else if (loop_) {
    g_main_loop_quit(loop_);
  }
}

}  // namespace nbase
