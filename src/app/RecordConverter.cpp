#include "app/RecordConverter.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "utils/OffUiThread.h"
#include "win32/fileapi/handle.h"
#include "win32/process/process.h"

namespace {

// The converter may run this long, plus the time below for each recorded
// second, before it is stopped and the page told that it failed.
constexpr int64_t kBaseLimitMs = 60000;
constexpr int64_t kLimitPerRecordedSecondMs = 2000;
// The longest single wait: below INFINITE, which would never end.
constexpr int64_t kLongestWaitMs = 3600 * 1000;

}  // namespace

// The handles are closed, and the process stopped, only under the lock:
// the waiting thread and the owner's destructor may both get there.
struct RecordConverter::Child {
  std::mutex mutex;
  HANDLE process = nullptr;
  HANDLE thread = nullptr;

  void StopAndClose(bool stop) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!process) return;
    if (stop) TerminateProcess(process, 1);
    CloseHandle(process);
    CloseHandle(thread);
    process = nullptr;
    thread = nullptr;
  }
};

int64_t RecordConverter::LimitMs(int recorded_seconds) {
  return kBaseLimitMs + kLimitPerRecordedSecondMs * std::max(recorded_seconds, 0);
}

RecordConverter::~RecordConverter() {
  // The waiting thread then sees the end, and its report finds no owner.
  if (!child_) return;
  std::lock_guard<std::mutex> lock(child_->mutex);
  if (child_->process) TerminateProcess(child_->process, 1);
}

void RecordConverter::Start(const std::wstring& program, const std::wstring& arguments, int64_t limit_ms,
                            Done done) {
  done_ = std::move(done);
  std::vector<wchar_t> command_line(arguments.begin(), arguments.end());
  command_line.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // No console window; and no terminal: the converter reads keys from its
  // standard input, which must not be the client's.
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    Finish(kNotStarted);
    return;
  }
  auto child = std::make_shared<Child>();
  child->process = info.hProcess;
  child->thread = info.hThread;
  child_ = child;
  // The limit counts from here, also while the wait is queued.
  const auto started = std::chrono::steady_clock::now();
  const bool waiting = RunOffUiThread(
      ConverterWaits(), *this, [child, started, limit_ms] { return WaitFor(child, started, limit_ms); },
      [this](Outcome outcome) { Finish(outcome); });
  if (!waiting) {
    child->StopAndClose(true);
    Finish(kNotStarted);
  }
}

// On a converter-wait thread.
RecordConverter::Outcome RecordConverter::WaitFor(const std::shared_ptr<Child>& child,
                                                  std::chrono::steady_clock::time_point started, int64_t limit_ms) {
  for (;;) {
    const int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - started)
                               .count();
    if (waited >= limit_ms) break;
    const DWORD step = static_cast<DWORD>(std::min(limit_ms - waited, kLongestWaitMs));
    // Only this thread closes the handle.
    const DWORD result = WaitForSingleObject(child->process, step);
    if (result == WAIT_OBJECT_0) {
      child->StopAndClose(false);
      return kFinished;
    }
    if (result != WAIT_TIMEOUT) break;
  }
  child->StopAndClose(true);
  return kTimedOut;
}

void RecordConverter::Finish(Outcome outcome) {
  child_.reset();
  Done done = std::move(done_);
  done_ = nullptr;
  // The last thing: `done` may drop this object.
  if (done) done(outcome);
}
