// The client executable's entry: the start sequence every process runs
// (the renderer module's entry runs it too), then in the browser process the
// exam's start rules and the UI.
#include <string>
#include <vector>

#include "app/MainThread.h"
#include "app/ProcessStart.h"
#include "app/StartChecks.h"
#include "browser/CefManager.h"
#include "include/cef_module_entry.h"
#include "log/loguru2.h"
#include "utils/SystemInfo.h"
#include "win32/process/mutex.h"
#include "win32/window/window.h"


namespace {

void LogInfo(const std::string& text) { QLOG_A(LOG_LEVEL_INFO, "%s", text.c_str()); }

}  // namespace

// The process check of the browser start: one copy of the client at a time.
// A second copy raises the first one's main window and ends.
bool CheckSingleInstance(nim_cef::ProcessType type) {
  if (type != nim_cef::BrowserProcess) return true;
  // Held until the process ends; never released or closed. The name is
  // the user's on this display: copies of other users or displays do not
  // meet it.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"~~!exam~~");
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    // Said in the day log, as nothing shows: whoever started this copy
    // can learn why it ended.
    HWND first = FindWindowW(L"MainWnd", nullptr);
    if (!first || !IsWindow(first)) {
      LogInfo("another copy runs for this user and display, without a main window yet: this copy ends");
      return false;
    }
    if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
    SetForegroundWindow(first);
    BringWindowToTop(first);
    LogInfo("another copy runs for this user and display: its main window is raised, this copy ends");
    return false;
  }
  if (mutex == nullptr)
    QLOG_A(LOG_LEVEL_ERROR, "single-instance lock unavailable (error %u): starting without it",
           static_cast<unsigned>(error));
  std::vector<std::wstring> names;
  if (GetProcessNames(names) > 0) {
    std::wstring joined;
    for (const std::wstring& name : names) joined += name + L"\n";
    QLOG_W(LOG_LEVEL_INFO, L"process list:%ls", joined.c_str());
  }
  return true;
}

namespace {

// The browser process, once the browser runs: the crash handler, the start
// rules and the UI.
void RunBrowserProcess() {
  InstallProgramCrashHandler();
  bool go_on = true;
  try {
    go_on = RunStartChecks();
  } catch (...) {
    LogInfo("prepare check failed");
  }
  if (go_on) {
    MainThread thread;
    thread.RunOnCurrentThreadWithLoop(nbase::FrameworkThread::kUIMessageLoop);
  }
}

}  // namespace

int QuorvexMain(int argc, char** argv) {
  (void)argc, (void)argv;
  return RunProcessStart(CheckSingleInstance, RunBrowserProcess);
}
