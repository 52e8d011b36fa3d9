// The program's entry: the start sequence of every process of the client
// (the browser process the user starts and the renderer processes the
// browser starts from the same program), the exam's start rules and the UI.
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "app/StartChecks.h"
#include "app/MainThread.h"
#include "browser/CefClientApp.h"
#include "browser/CefJSHandler.h"
#include "browser/CefManager.h"
#include "include/cef_module_entry.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/ExeDir.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/fileapi/fileapi.h"
#include "win32/process/mutex.h"
#include "win32/window/window.h"
#include "win32/wmi/com.h"


namespace {

constexpr int kRemoteDebuggingPort = 9558;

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

int QuorvexMain(int argc, char** argv) {
  (void)argc, (void)argv;
  CoInitialize(nullptr);
  std::wstring exe_dir = GetExeDirW();
  CreateLogFolder(exe_dir + L"/log");
  loguru2::instance()->init(exe_dir, exe_dir + L"/log");
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  LogInfo("======================启动==============================");

  std::wstring cef_dir = exe_dir + L"/cef";
  std::wstring data_dir = cef_dir + L"/cache";
  nim_cef::CefManager::GetInstance()->AddCefDllToPath(cef_dir);

  // Reads "config.ini" in every process. There is no instance handle on
  // this platform; the settings keep none.
  AppConfig* config = AppConfig::Instance();

  CefSettings settings;
  CefRefPtr<nim_cef::CefJSHandler> v8_handler = new nim_cef::CefJSHandler();
  CefRefPtr<CefClientApp> app = new CefClientApp();
  if (config->debug) app->SetRemoteDebuggingPort(kRemoteDebuggingPort);

  if (nim_cef::CefManager::GetInstance()->Initialize(data_dir, settings, CheckSingleInstance, app.get(),
                                                     v8_handler)) {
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
  app = nullptr;
  v8_handler = nullptr;
  return 0;
}
