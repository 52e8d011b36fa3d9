// Framework threads by number. Thread 0 (the UI thread) is the GLib main loop
// of the main thread; tasks posted to a thread run on its GLib main context.
#pragma once

#include <cstdint>
#include <functional>

#include "kit/nbase/weak_callback.h"

typedef struct _GMainContext GMainContext;

namespace nbase {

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
  // Runs `task` every `interval_ms` until its weak flag dies (for example a
  // WeakCallbackFlag that is cancelled or an owner that is destroyed), the
  // thread is unregistered, or it has run `times` times (-1: no limit).
  template <typename T>
  static bool PostRepeatedTo(int id, const WeakCallback<T>& task, int64_t interval_ms,
                             int times = -1) {
    WeakCallback<T> copy = task;
    return PostRepeated(
        id, [copy]() { return copy.Expired(); }, [copy]() { copy(); }, interval_ms, times);
  }

  // Sets the end mark of a thread: later posts to it are dropped (its loop
  // is ending). UnregisterThread then forgets it.
  static void MarkThreadEnded(int id);

 private:
  static bool PostRepeated(int id, std::function<bool()> expired, StdClosure task,
                           int64_t interval_ms, int times);
};

}  // namespace nbase
