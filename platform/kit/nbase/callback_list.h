// A list of callbacks that can be taken out again: adding one returns a
// closure that removes it while the list exists (the list's weak flag guards
// the closure). Callbacks run in the order they were added.
#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "kit/nbase/weak_callback.h"

namespace nbase {

template <typename Callback = StdClosure>
class UnregistedCallbackList : public SupportWeakCallback {
 public:
  // Adds a callback; the returned closure removes it again.
  StdClosure AddCallback(const Callback& callback) {
    int id = next_id_++;
    callbacks_.emplace(id, callback);
    return ToWeakCallback([this, id]() { callbacks_.erase(id); });
  }

  // Runs every callback in order with `args`. Callbacks added or removed
  // while running take effect for the next run.
  template <typename... Args>
  void ForEach(Args&&... args) const {
    std::vector<Callback> copy;
    copy.reserve(callbacks_.size());
    for (const auto& entry : callbacks_) copy.push_back(entry.second);
    for (auto& callback : copy) {
      if (callback) callback(args...);
    }
  }

  // Hands every callback out in order and empties the list.
  std::vector<Callback> TakeAll() {
    std::vector<Callback> all;
    for (auto& entry : callbacks_) all.push_back(std::move(entry.second));
    callbacks_.clear();
    return all;
  }

  void Clear() { callbacks_.clear(); }
  bool IsEmpty() const { return callbacks_.empty(); }
  size_t Size() const { return callbacks_.size(); }

 private:
  std::map<int, Callback> callbacks_;
  int next_id_ = 0;
};

}  // namespace nbase
