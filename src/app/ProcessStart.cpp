/*
 * Runs the per-process start: COM, the log folder and logger, the random seed and start banner,
 * the browser's library path and settings, and then the browser's initialization, which hands over
 * to the browser-process callback when it succeeds.
 */
#include "app/ProcessStart.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "browser/CefClientApp.h"
#include "browser/CefJSHandler.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/ExeDir.h"
#include "win32/fileapi/fileapi.h"
#include "win32/wmi/com.h"

namespace {

constexpr int kRemoteDebuggingPort = 9558;
// The start banner is the entry's record in every process.
constexpr char kEntrySource[] = "Exam.cpp";

}  // namespace

int RunProcessStart(std::function<bool(nim_cef::ProcessType)> check,
                    const std::function<void()>& browser_process) {
  CoInitialize(nullptr);
  std::wstring exe_dir = GetExeDirW();
  // The folder is made before the logger is pointed at it.
  CreateLogFolder(exe_dir + L"/log");
  loguru2::instance()->init(exe_dir, exe_dir + L"/log");
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  loguru2::instance()->logA(LOG_LEVEL_INFO, kEntrySource, __LINE__, "%s",
                            "======================启动==============================");

  std::wstring cef_dir = exe_dir + L"/cef";
  std::wstring data_dir = cef_dir + L"/cache";
  // The cef folder goes on the library path before Initialize runs.
  nim_cef::CefManager::GetInstance()->AddCefDllToPath(cef_dir);

  // Reads "config.ini" in every process. There is no instance handle on
  // this platform; the settings keep none.
  AppConfig* config = AppConfig::Instance();

  CefSettings settings;
  CefRefPtr<nim_cef::CefJSHandler> v8_handler = new nim_cef::CefJSHandler();
  CefRefPtr<CefClientApp> app = new CefClientApp();
  // The remote debugging port is set only when the settings ask for debug.
  if (config->debug) app->SetRemoteDebuggingPort(kRemoteDebuggingPort);

  // browser_process runs only when Initialize returns true and a callback was given; either way
  // the function returns 0.
  if (nim_cef::CefManager::GetInstance()->Initialize(data_dir, settings, std::move(check), app.get(),
                                                     v8_handler) &&
      browser_process) {
    browser_process();
  }
  // Both references are dropped before returning.
  app = nullptr;
  v8_handler = nullptr;
  return 0;
}
