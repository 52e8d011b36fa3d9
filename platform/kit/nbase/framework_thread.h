// Framework threads: a thread whose work runs in a GLib main loop. The UI
// thread is a framework thread run on the main thread itself
// (RunOnCurrentThreadWithLoop); its loop is the main thread's message loop
// and ends with WM_QUIT. Subclasses hook the start and the end of the loop.
#pragma once

#include <memory>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace nbase {

class FrameworkThread {
 public:
  enum LoopType {
    kDefaultMessageLoop,  // a GLib loop of the thread's own context
    kUIMessageLoop,       // the main thread's message loop (windows, WM_QUIT)
  };

  explicit FrameworkThread(const char* name);
  FrameworkThread(const FrameworkThread&) = delete;
  FrameworkThread& operator=(const FrameworkThread&) = delete;
  virtual ~FrameworkThread();

  // Runs the loop on the calling thread: StartUi, the loop, StopUi. With
  // kUIMessageLoop the loop ends at WM_QUIT; otherwise at Quit().
  void RunOnCurrentThreadWithLoop(LoopType type = kUIMessageLoop);
  // Starts a thread of its own running a default loop on a new context; the
  // hooks run on that thread, which has the crash handler's alternate signal
  // stack. Stop() ends the loop and joins the thread.
  bool Start();
  void Stop();
  // Ends the loop (any thread).
  void Quit();

  const std::string& Name() const { return name_; }
  bool IsRunning() const { return running_; }
  // The framework thread whose loop runs on the calling thread, or null.
  static FrameworkThread* Current();
  // The context of a thread started with Start(); null otherwise.
  GMainContext* Context() const { return context_; }

 protected:
  // Called on the thread when its loop starts, before anything is dispatched.
  virtual void StartUi() {}
  // Called on the thread after its loop has ended.
  virtual void StopUi() {}

 private:
  void RunDefaultLoop();

  std::string name_;
  bool running_ = false;
  LoopType type_ = kDefaultMessageLoop;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<std::thread> thread_;
};

}  // namespace nbase
