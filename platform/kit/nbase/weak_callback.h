// Weak callbacks: a function object bound to an owner runs only while the
// owner lives. The owner derives from SupportWeakCallback; destroying it kills
// its flag, and every callback made from that flag then does nothing.
//
// A weak callback is called on its owner's thread only (the thread that made
// the owner): asking whether the owner lives and then calling it is safe only
// there, where the owner is also destroyed. Work done elsewhere comes back by
// posting the weak callback to that thread. Test builds check the rule.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#if QUORVEX_TEST_HOOKS
#include <cstdio>
#include <cstdlib>
#include <thread>
#endif

namespace nbase {

using StdClosure = std::function<void()>;

class WeakFlag {
#if QUORVEX_TEST_HOOKS
 public:
  // Ends the process when the calling thread is not the owner's.
  void CheckOwnerThread() const {
    if (std::this_thread::get_id() == owner_thread_) return;
    std::fputs("weak callback called off its owner's thread\n", stderr);
    std::abort();
  }

 private:
  std::thread::id owner_thread_ = std::this_thread::get_id();
#endif
};

template <typename T>
class WeakCallback {
 public:
  WeakCallback(std::weak_ptr<WeakFlag> flag, T callback)
      : weak_flag_(std::move(flag)), callback_(std::move(callback)) {}

  // Runs the callback while the owner lives; otherwise returns a
  // default-constructed result.
  template <typename... Args>
  auto operator()(Args&&... args) const
      -> decltype(std::declval<T&>()(std::forward<Args>(args)...)) {
    using Result = decltype(std::declval<T&>()(std::forward<Args>(args)...));
#if QUORVEX_TEST_HOOKS
    std::shared_ptr<WeakFlag> flag = weak_flag_.lock();
    if (flag) flag->CheckOwnerThread();
    const bool gone = !flag;
#else
    const bool gone = weak_flag_.expired();
#endif
    if (gone) {
      if constexpr (std::is_void_v<Result>) {
        return;
      } else {
        return Result();
      }
    }
    return callback_(std::forward<Args>(args)...);
  }

  bool Expired() const { return weak_flag_.expired(); }

 private:
  std::weak_ptr<WeakFlag> weak_flag_;
  mutable T callback_;
};

// Base of every object whose callbacks must die with it. Usable as a virtual
// base. A copy gets a flag of its own: callbacks stay bound to the original.
class SupportWeakCallback {
 public:
  SupportWeakCallback() : weak_flag_(std::make_shared<WeakFlag>()) {}
  SupportWeakCallback(const SupportWeakCallback&) : weak_flag_(std::make_shared<WeakFlag>()) {}
  SupportWeakCallback& operator=(const SupportWeakCallback&) { return *this; }
  virtual ~SupportWeakCallback() = default;

  std::weak_ptr<WeakFlag> GetWeakFlag() const { return weak_flag_; }

  template <typename T>
  WeakCallback<T> ToWeakCallback(T callback) const {
    return WeakCallback<T>(GetWeakFlag(), std::move(callback));
  }

  // A member function of this object (of class C) bound weakly; see
  // nbase::BindEventHandler.
  template <typename C, typename R, typename... Args>
  auto BindEventHandler(R (C::*method)(Args...)) {
    C* self = dynamic_cast<C*>(this);
    auto call = [self, method](Args... args) -> R { return (self->*method)(std::forward<Args>(args)...); };
    return WeakCallback<decltype(call)>(GetWeakFlag(), std::move(call));
  }

 protected:
  // Kills every callback made so far; later ones get the new flag.
  void ResetWeakFlag() { weak_flag_ = std::make_shared<WeakFlag>(); }

 private:
  std::shared_ptr<WeakFlag> weak_flag_;
};

// A free-standing flag that can be cancelled, used to guard repeating tasks.
class WeakCallbackFlag final : public SupportWeakCallback {
 public:
  // Every callback made from this flag so far stops running.
  void Cancel() {
    ResetWeakFlag();
    handed_out_ = false;
  }
  // True when a callback was made from the flag since the last Cancel.
  bool HasUsed() const { return handed_out_; }

  template <typename T>
  WeakCallback<T> ToWeakCallback(T callback) {
    handed_out_ = true;
    return SupportWeakCallback::ToWeakCallback(std::move(callback));
  }

 private:
  bool handed_out_ = false;
};

// Binds a member function of `owner` (a SupportWeakCallback object) weakly:
// the result calls it while the owner lives and otherwise answers a
// default-constructed result (false for event handlers). Used to attach a
// window's event handlers:
//   root->AttachBubbledEvent(ui::kEventClick, nbase::BindEventHandler(this, &MainWnd::OnClickEvent));
template <typename C, typename Owner, typename R, typename... Args>
auto BindEventHandler(Owner* owner, R (C::*method)(Args...)) {
  C* self = owner;
  auto call = [self, method](Args... args) -> R { return (self->*method)(std::forward<Args>(args)...); };
  return WeakCallback<decltype(call)>(self->GetWeakFlag(), std::move(call));
}

}  // namespace nbase
