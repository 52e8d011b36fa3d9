// Live objects under numbered handle values, for the stand-ins' handle
// kinds (kernel objects, registry keys). Values are never reused, so a stale
// value cannot reach a newer object, and a foreign value finds nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace win32 {

template <class T>
class HandleTable {
 public:
  explicit HandleTable(std::uintptr_t first) : next_(first) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  std::uintptr_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uintptr_t value = next_;
    next_ += 4;
    objects_.emplace(value, std::move(object));
    return value;
  }

  // The live object of `value`, or null.
  std::shared_ptr<T> Find(std::uintptr_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(value);
    return it == objects_.end() ? nullptr : it->second;
  }

  // Takes the object of `value` out unless `stays(object)` holds; false when
  // `value` is not live.
  template <class Stays>
  bool Remove(std::uintptr_t value, Stays stays) {
    std::shared_ptr<T> gone;  // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(value);
    if (it == objects_.end()) return false;
    if (stays(*it->second)) return true;
    gone = std::move(it->second);
    objects_.erase(it);
    return true;
  }
  bool Remove(std::uintptr_t value) {
    return Remove(value, [](const T&) { return false; });
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<T>> objects_;
  std::uintptr_t next_;
};

}  // namespace win32
