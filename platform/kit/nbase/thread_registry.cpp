/*
 * Keeps a mutex-guarded map from thread number to a shared registration, which holds a referenced
 * GLib context, the owner thread's id and an end mark. Posting looks up the registration under the
 * lock and wraps the task in a heap record that holds only a weak pointer to it. It then attaches
 * an idle or timeout source to that context, whose callback runs the task only while the
 * registration lives and is not ended. The source's destroy notify frees the record.
 */
#include "kit/nbase/thread_registry.h"

#include <glib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace nbase {
namespace {

struct Registration {
  GMainContext* context = nullptr;
  std::thread::id owner;
  // This is atomic because MarkThreadEnded writes it under the mutex, while the task callbacks
  // read it on the target thread without the mutex.
  std::atomic<bool> ended{false};
};

std::mutex g_mutex;
std::map<int, std::shared_ptr<Registration>>& Threads() {
  // The map is never deleted, so it stays usable during static destruction.
  static auto* threads = new std::map<int, std::shared_ptr<Registration>>();
  return *threads;
}

// GLib hands a source to the target thread under locks of its own, which the
// thread sanitizer cannot see; this release/acquire pair states the hand-off
// in terms it checks (a task's contents are written before it is posted and
// read after it is taken).
struct HandOff {
  std::atomic<bool> posted{false};
  void Post() { posted.store(true, std::memory_order_release); }
  void Take() const { (void)posted.load(std::memory_order_acquire); }
};

struct PendingTask {
  std::weak_ptr<Registration> target;
  StdClosure task;
  HandOff hand_off;
};

gboolean RunPendingTask(gpointer data) {
  auto* pending = static_cast<PendingTask*>(data);
  pending->hand_off.Take();
  auto target = pending->target.lock();
  // The weak pointer expires once UnregisterThread has dropped the map's reference. A task that
  // was queued before the end mark was set is skipped here.
  if (target && !target->ended && pending->task) pending->task();
  return G_SOURCE_REMOVE;
}

// Also where a task is dropped without having run.
void FreePendingTask(gpointer data) {
  auto* pending = static_cast<PendingTask*>(data);
  pending->hand_off.Take();
  delete pending;
}

bool Post(int id, StdClosure task, int64_t delay_ms) {
  std::shared_ptr<Registration> registration;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Threads().find(id);
    if (it == Threads().end() || it->second->ended) return false;
    registration = it->second;
  }
  // The record holds a weak reference only, so a queued task does not keep an unregistered
  // thread's registration alive.
  auto* pending = new PendingTask{registration, std::move(task), {}};
  pending->hand_off.Post();
  GSource* source = delay_ms > 0 ? g_timeout_source_new(static_cast<guint>(delay_ms))
                                 : g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunPendingTask, pending, FreePendingTask);
  g_source_attach(source, registration->context);
  // After attach the context holds its own reference, so dropping this one leaves the source owned
  // by the context.
  g_source_unref(source);
  return true;
}

struct RepeatingTask {
  std::weak_ptr<Registration> target;
  std::function<bool()> expired;
  StdClosure task;
  int remaining;
  HandOff hand_off;
};

gboolean RunRepeatingTask(gpointer data) {
  auto* repeating = static_cast<RepeatingTask*>(data);
  repeating->hand_off.Take();
  auto target = repeating->target.lock();
  if (!target || target->ended || repeating->expired()) return G_SOURCE_REMOVE;
  repeating->task();
  // A positive count drops by one per run; for example, times 3 removes the source after the third
  // run. A negative count never reaches zero, so the task repeats until it expires or the thread
  // ends.
  if (repeating->remaining > 0 && --repeating->remaining == 0) return G_SOURCE_REMOVE;
  // The task may have killed its own flag.
  return repeating->expired() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void FreeRepeatingTask(gpointer data) {
  auto* repeating = static_cast<RepeatingTask*>(data);
  repeating->hand_off.Take();
  delete repeating;
}

}  // namespace

bool ThreadRegistry::PostRepeated(int id, std::function<bool()> expired, StdClosure task,
                                  int64_t interval_ms, int times) {
  // A count of 0 would never run the task, so nothing is queued.
  if (times == 0) return false;
  std::shared_ptr<Registration> registration;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Threads().find(id);
    if (it == Threads().end() || it->second->ended) return false;
    registration = it->second;
  }
  auto* repeating = new RepeatingTask{registration, std::move(expired), std::move(task), times, {}};
  repeating->hand_off.Post();
  // A negative interval is clamped to 0.
  GSource* source = g_timeout_source_new(static_cast<guint>(interval_ms > 0 ? interval_ms : 0));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunRepeatingTask, repeating, FreeRepeatingTask);
  g_source_attach(source, registration->context);
  g_source_unref(source);
  return true;
}

void ThreadRegistry::MarkThreadEnded(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Threads().find(id);
  if (it != Threads().end()) it->second->ended = true;
}

bool ThreadRegistry::RegisterThread(int id, GMainContext* context) {
  if (context == nullptr) context = g_main_context_get_thread_default();
  if (context == nullptr) context = g_main_context_default();
  auto registration = std::make_shared<Registration>();
  registration->context = g_main_context_ref(context);
  registration->owner = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(g_mutex);
  // emplace leaves an existing entry untouched, so a taken id returns false and the earlier
  // registration stays.
  return Threads().emplace(id, std::move(registration)).second;
}

void ThreadRegistry::UnregisterThread(int id) {
  std::shared_ptr<Registration> registration;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Threads().find(id);
    if (it == Threads().end()) return;
    registration = std::move(it->second);
    Threads().erase(it);
  }
  g_main_context_unref(registration->context);
}

bool ThreadRegistry::IsRegistered(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Threads().count(id) != 0;
}

int ThreadRegistry::CurrentThreadId() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& entry : Threads()) {
    if (entry.second->owner == std::this_thread::get_id()) return entry.first;
  }
  return -1;
}

bool ThreadRegistry::PostTo(int id, StdClosure task) { return Post(id, std::move(task), 0); }

bool ThreadRegistry::PostDelayedTo(int id, StdClosure task, int64_t delay_ms) {
  return Post(id, std::move(task), delay_ms);
}

}  // namespace nbase
