// Runs the converter that turns a recording into the page's MP4 clip
// without holding up the UI thread: the process is watched by a UI task and
// stopped when it runs past its time limit.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "kit/nbase/weak_callback.h"
#include "win32/base/win_types.h"

class RecordConverter : public nbase::SupportWeakCallback {
 public:
  enum Outcome {
    kFinished,    // the converter ended by itself
    kNotStarted,  // it could not be started
    kTimedOut,    // it ran past its limit and was stopped
  };
  using Done = std::function<void(Outcome)>;

  RecordConverter() = default;
  RecordConverter(const RecordConverter&) = delete;
  RecordConverter& operator=(const RecordConverter&) = delete;
  // Stops a converter that still runs; `done` is then never called.
  ~RecordConverter() override;

  // Starts `program` with `arguments` (a command-line text that begins with
  // a blank) and no console; `done` follows on the UI thread, at once for
  // kNotStarted.
  void Start(const std::wstring& program, const std::wstring& arguments, int64_t limit_ms, Done done);
  bool Running() const { return process_ != nullptr; }

 private:
  void Poll();
  void Finish(Outcome outcome);
  void CloseHandles();

  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
  Done done_;
  nbase::WeakCallbackFlag poll_flag_;
};
