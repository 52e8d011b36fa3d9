// Thread 0 for tests: the test's main thread registered under id 0 and its
// GLib main context run until a condition holds.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "api/BaseAPI.h"
#include "kit/nbase/thread_registry.h"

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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
  }

  // Runs whatever is queued now.
  void Drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

// What a completion saw. `api` is the request's own object, valid only
// during the call; its outcome is kept in msgCode and message.
struct Completion {
  bool called = false;
  bool ok = false;
  BaseAPI* api = nullptr;
  int msgCode = 0;
  std::string message;
  std::thread::id thread;
  int registryId = -2;

  ApiCallback Callback() {
    return [this](bool success, BaseAPI* request) {
      called = true;
      ok = success;
      api = request;
      msgCode = request != nullptr ? request->msgCode : 0;
      message = request != nullptr ? request->message : std::string();
      thread = std::this_thread::get_id();
      registryId = nbase::ThreadRegistry::CurrentThreadId();
    };
  }
};

}  // namespace nettest
