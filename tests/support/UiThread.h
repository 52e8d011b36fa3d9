// Thread 0 for tests: the test's main thread registered under id 0 and its
// GLib main context run until a condition holds.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api/BaseAPI.h"
#include "kit/nbase/thread_registry.h"
#include "test_main_loop.h"

namespace nettest {

class UiThread {
 public:
  UiThread() { nbase::ThreadRegistry::RegisterThread(0); }
  ~UiThread() {
    Drain();
    nbase::ThreadRegistry::UnregisterThread(0);
  }

  // Runs posted tasks until `done` holds; the guard only stops a hung test.
  bool RunUntil(const std::function<bool()>& done, int guardSeconds = 90) {
    return qvxtest::PumpUntil(done, guardSeconds * 1000);
  }

  // Runs whatever is queued now.
  void Drain() { qvxtest::PumpPending(); }
};

// What a completion saw. `api` is the request's own object, valid only
// during the call; its outcome is kept in msgCode and message. A completion
// that arrives after its test has given up on it (a failed assertion ended
// the test) finds the object gone and does nothing.
struct Completion {
  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() { *target_ = nullptr; }

  bool called = false;
  bool ok = false;
  BaseAPI* api = nullptr;
  int msgCode = 0;
  std::string message;
  std::thread::id thread;
  int registryId = -2;

  ApiCallback Callback() {
    std::shared_ptr<Completion*> target = target_;
    return [target](bool success, BaseAPI* request) {
      Completion* self = *target;
      if (self == nullptr) return;
      self->called = true;
      self->ok = success;
      self->api = request;
      self->msgCode = request != nullptr ? request->msgCode : 0;
      self->message = request != nullptr ? request->message : std::string();
      self->thread = std::this_thread::get_id();
      self->registryId = nbase::ThreadRegistry::CurrentThreadId();
    };
  }

 private:
  // Read and cleared on thread 0 only: completions run there, and so do the
  // tests that own them.
  std::shared_ptr<Completion*> target_ = std::make_shared<Completion*>(this);
};

}  // namespace nettest
