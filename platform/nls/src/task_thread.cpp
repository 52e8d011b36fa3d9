/*
 * Runs posted tasks in order on one thread; the queue is shared with that thread, so it outlives
 * the TaskThread after Abandon detaches it.
 */
#include "task_thread.h"

#include "win32/base/signal_stack.h"

namespace nls {

TaskThread::TaskThread() : queue_(std::make_shared<Queue>()), thread_(&TaskThread::Run, queue_) {}

TaskThread::~TaskThread() { Stop(); }

void TaskThread::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    // Posts after EndPosting are dropped.
    if (queue_->stopping) return;
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
}

void TaskThread::EndPosting() {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_one();
}

void TaskThread::Stop() {
  EndPosting();
  // A thread cannot join itself, so Stop called from a task only ends posting.
  if (thread_.joinable() && !OnThisThread()) thread_.join();
}

void TaskThread::Abandon() {
  EndPosting();
  if (thread_.joinable()) thread_.detach();
}

void TaskThread::Run(std::shared_ptr<Queue> queue) {
  PrepareThreadForCrashReports();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(queue->mutex);
      queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
      // Returns only once stopping with nothing queued, so tasks posted earlier still run; each
      // runs outside the lock and may Post.
      if (queue->tasks.empty()) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    task();
  }
}

}  // namespace nls
