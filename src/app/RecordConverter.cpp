#include "app/RecordConverter.h"

#include <vector>

#include "kit/nbase/thread_registry.h"
#include "win32/fileapi/handle.h"
#include "win32/process/process.h"

namespace {

constexpr int kUiThread = 0;
constexpr int64_t kPollIntervalMs = 50;

}  // namespace

RecordConverter::~RecordConverter() {
  poll_flag_.Cancel();
  if (process_) TerminateProcess(process_, 1);
  CloseHandles();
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
  process_ = info.hProcess;
  thread_ = info.hThread;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  nbase::ThreadRegistry::PostRepeatedTo(kUiThread, poll_flag_.ToWeakCallback([this] { Poll(); }), kPollIntervalMs);
}

void RecordConverter::Poll() {
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
    CloseHandles();
    Finish(kFinished);
  } else if (std::chrono::steady_clock::now() >= deadline_) {
    TerminateProcess(process_, 1);
    CloseHandles();
    Finish(kTimedOut);
  }
}

void RecordConverter::Finish(Outcome outcome) {
  poll_flag_.Cancel();
  Done done = std::move(done_);
  done_ = nullptr;
  // The last thing: `done` may drop this object.
  if (done) done(outcome);
}

void RecordConverter::CloseHandles() {
  if (process_) CloseHandle(process_);
  if (thread_) CloseHandle(thread_);
  process_ = nullptr;
  thread_ = nullptr;
}
