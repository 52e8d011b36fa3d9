// A bounded set of threads that run queued jobs in order of arrival: work
// that blocks (a server request, a login, a conversion) runs here instead of
// on a thread of its own, so that a flood of it queues rather than piling up
// threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // Up to `max_threads` threads, started as work arrives and then kept;
  // `name` names them for debuggers (at most 15 characters).
  WorkerPool(std::string name, size_t max_threads);
  // Lets the running jobs end; jobs still queued are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`. False when no thread runs and none can be started: the
  // job is then dropped.
  bool Post(std::function<void()> job);

  // Threads started so far.
  size_t ThreadCount() const;

 private:
  void Run();

  const std::string name_;
  const size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// Server requests: at most this many transfers at a time.
constexpr size_t kRequestThreads = 4;
WorkerPool& RequestThreads();

// Other short blocking work started from the UI thread (the native login).
constexpr size_t kBackgroundThreads = 4;
WorkerPool& BackgroundThreads();

// The waits for recordings' converters, which last as long as a conversion:
// apart, so that they never hold up the work above.
constexpr size_t kConverterWaitThreads = 4;
WorkerPool& ConverterWaits();
