// Framework threads by number. Thread 0 (the UI thread) is the GLib main loop
// of the main thread; tasks posted to a thread run on its GLib main context.
#pragma once

#include <cstdint>
#include <functional>

typedef struct _GMainContext GMainContext;

namespace nbase {

using StdClosure = std::function<void()>;

class ThreadRegistry {
 public:
  // Registers the calling thread under `id`; its tasks run on `context`, or
  // on the thread-default context when null (the global default context on
  // the main thread). Fails when the id is taken.
  static bool RegisterThread(int id, GMainContext* context = nullptr);
  // Forgets the thread; tasks still queued for it are dropped.
  static void UnregisterThread(int id);
  static bool IsRegistered(int id);
  // The id of the calling thread, or -1 when it is not registered.
  static int CurrentThreadId();

  // Queues a task; returns false and drops it when no thread has that id.
  // A task whose thread is unregistered before it runs is dropped as well.
  static bool PostTo(int id, StdClosure task);
  static bool PostDelayedTo(int id, StdClosure task, int64_t delay_ms);
};

}  // namespace nbase
