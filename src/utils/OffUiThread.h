// Blocking work started from the UI thread: it runs on a worker pool, and
// its completion comes back to the UI thread, which alone touches windows,
// the session record and the other objects of the UI.
//
//   RunOffUiThread(BackgroundThreads(), *this,
//                  [path] { return Convert(path); },          // on a pool thread
//                  [this](int result) { OnConverted(result); });  // on the UI thread
//
// `work` runs on one of the pool's threads; what it returns is handed to
// `done` (which takes no argument when `work` returns nothing). Both may be
// move-only. `work` must not touch objects of the UI thread; it gets what
// it needs by value.
//
// Work that runs off the UI thread without a pool (on a thread of the
// streaming service, say) hands its outcome back with CompleteOnUiThread.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "kit/nbase/thread_registry.h"
#include "kit/nbase/weak_callback.h"
#include "utils/UiThreadId.h"
#include "utils/WorkerPool.h"

namespace off_ui_thread {

// `done` wrapped for its trip to the UI thread, guarded by `owner` when one
// is given.
template <class Complete>
nbase::StdClosure Guard(const std::weak_ptr<nbase::WeakFlag>* owner, Complete complete) {
  if (owner == nullptr) return complete;
  return nbase::WeakCallback<Complete>(*owner, std::move(complete));
}

// Posts `complete` to the UI thread, guarded by `owner` when one is given.
template <class Complete>
bool Post(const std::weak_ptr<nbase::WeakFlag>* owner, Complete complete) {
  return nbase::ThreadRegistry::PostTo(kUiThreadId, Guard(owner, std::move(complete)));
}

template <class Work, class Done>
bool Run(WorkerPool& pool, const std::weak_ptr<nbase::WeakFlag>* owner, Work work, Done done) {
  using Result = std::invoke_result_t<Work&>;
  auto job = std::make_shared<Work>(std::move(work));
  auto finish = std::make_shared<Done>(std::move(done));
  const bool guarded = owner != nullptr;
  std::weak_ptr<nbase::WeakFlag> flag = guarded ? *owner : std::weak_ptr<nbase::WeakFlag>();
  return pool.Post([job, finish, guarded, flag]() mutable {
    nbase::StdClosure complete;
    if constexpr (std::is_void_v<Result>) {
      (*job)();
      complete = [finish]() { (*finish)(); };
    } else {
      auto result = std::make_shared<Result>((*job)());
      complete = [finish, result]() { (*finish)(std::move(*result)); };
    }
    // The work's captures go here, on its own thread; `done` lives on in
    // the posted task alone.
    job.reset();
    finish.reset();
    Post(guarded ? &flag : nullptr, std::move(complete));
  });
}

}  // namespace off_ui_thread

// `done` always runs on the UI thread, whoever asked for the work, unless
// the UI loop has ended. False when the pool cannot take the work: then
// neither runs.
template <class Work, class Done>
bool RunOffUiThread(WorkerPool& pool, Work work, Done done) {
  return off_ui_thread::Run(pool, nullptr, std::move(work), std::move(done));
}

// The same for an owner of the UI thread (a window, a page-function set, a
// media object): `done` is skipped when the owner is gone by the time it
// would run. Call it on the owner's thread.
template <class Work, class Done>
bool RunOffUiThread(WorkerPool& pool, const nbase::SupportWeakCallback& owner, Work work,
                    Done done) {
  std::weak_ptr<nbase::WeakFlag> flag = owner.GetWeakFlag();
  return off_ui_thread::Run(pool, &flag, std::move(work), std::move(done));
}

// Hands an outcome reached off the UI thread back to it: `done` runs on the
// UI thread, skipped there when `owner` is gone by then. Callable from any
// thread while the caller keeps the owner alive (a registry lock, say).
// False when the UI loop has ended: `done` is then dropped. `done` is
// copied (a std::function).
template <class Done>
bool CompleteOnUiThread(const nbase::SupportWeakCallback& owner, Done done) {
  std::weak_ptr<nbase::WeakFlag> flag = owner.GetWeakFlag();
  return off_ui_thread::Post(&flag, std::move(done));
}
