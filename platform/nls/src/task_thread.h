// A thread of the service that runs posted tasks one after another: the
// manager thread (status reports, the clean-up after an output failed) and
// the push thread (connects and closes of the push).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace nls {

class TaskThread {
 public:
  TaskThread();
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  void Post(std::function<void()> task);
  // Runs what is queued, then ends the thread; later posts are dropped.
  void Stop();
  // As Stop, without waiting: the thread runs what is queued and ends on
  // its own. Its tasks must then reach nothing that this object's owner
  // owns.
  void Abandon();
  bool OnThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  static void Run(std::shared_ptr<Queue> queue);
  void EndPosting();

  // Shared with the thread, which may outlive this object once abandoned.
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace nls
