// Runs the converter that turns a recording into the page's MP4 clip
// without holding up the UI thread: a background thread waits for the
// process, stops it when it runs past its time limit, and the outcome comes
// back to the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/nbase/weak_callback.h"

class RecordConverter : public nbase::SupportWeakCallback {
 public:
  enum Outcome {
    kFinished,    // the converter ended by itself
    kNotStarted,  // it could not be started
    kTimedOut,    // it ran past its limit and was stopped
  };
  using Done = std::function<void(Outcome)>;

  // How long the converter may run for a recording of `recorded_seconds`.
  static int64_t LimitMs(int recorded_seconds);

  RecordConverter() = default;
  RecordConverter(const RecordConverter&) = delete;
  RecordConverter& operator=(const RecordConverter&) = delete;
  // Stops a converter that still runs; `done` is then never called.
  ~RecordConverter() override;

  // Starts `program` with `arguments` (a command-line text that begins with
  // a blank) and no console; `done` follows on the UI thread, at once for
  // kNotStarted. Called on the UI thread.
  void Start(const std::wstring& program, const std::wstring& arguments, int64_t limit_ms, Done done);
  bool Running() const { return child_ != nullptr; }

 private:
  struct Child;
  static Outcome WaitFor(const std::shared_ptr<Child>& child, std::chrono::steady_clock::time_point started,
                         int64_t limit_ms);
  void Finish(Outcome outcome);

  // The running converter, shared with the thread that waits for it.
  std::shared_ptr<Child> child_;
  Done done_;
};
