#include "utils/WorkerPool.h"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "win32/base/signal_stack.h"

WorkerPool::WorkerPool(std::string name, size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkerPool::Post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(std::move(job));
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back(&WorkerPool::Run, this);
    } catch (const std::system_error&) {
      // The threads that run will take the job; with none, nothing would.
      if (threads_.empty()) {
        queue_.pop_back();
        return false;
      }
    }
  }
  wake_.notify_one();
  return true;
}

size_t WorkerPool::ThreadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

void WorkerPool::Run() {
  // A stack overflow on this thread is still reported.
  PrepareThreadForCrashReports();
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the next one starts
    lock.lock();
  }
}

// Process-wide, created on first use and never destroyed: their threads may
// still be inside a transfer when the process ends.
WorkerPool& RequestThreads() {
  static WorkerPool* pool = new WorkerPool("qvx-request", kRequestThreads);
  return *pool;
}

WorkerPool& BackgroundThreads() {
  static WorkerPool* pool = new WorkerPool("qvx-background", kBackgroundThreads);
  return *pool;
}

WorkerPool& ConverterWaits() {
  static WorkerPool* pool = new WorkerPool("qvx-convert", kConverterWaitThreads);
  return *pool;
}
