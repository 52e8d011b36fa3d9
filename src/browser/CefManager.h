// Browser start-up in every process: the browser library's folder on PATH,
// the process's role, and the library's process dispatch or start.
#pragma once

#include <functional>
#include <string>

#include "browser/ClientApp.h"
#include "include/cef_app.h"
#include "kit/nbase/weak_callback.h"

namespace nim_cef {

enum ProcessType { BrowserProcess = 0, RendererProcess = 1, OtherProcess = 3 };

class CefManager : public virtual nbase::SupportWeakCallback {
 public:
  static CefManager* GetInstance();

  // Puts `folder` in front of the process's PATH.
  void AddCefDllToPath(const std::wstring& folder);
  // True only in the browser process once the library runs; false in every
  // sub-process (after its role has been set up) and when `check` refuses.
  bool Initialize(const std::wstring& app_data_dir, CefSettings& settings,
                  std::function<bool(ProcessType)> check, CefRefPtr<ClientApp> app,
                  CefRefPtr<CefJSHandler> v8_handler);
  ProcessType GetProcessType();
  void GetCefSettings(const std::wstring& app_data_dir, CefSettings& settings);

  // Browsers alive in this process (kept by the browser clients).
  void AddBrowserCount() { ++browser_count_; }
  void SubBrowserCount() { --browser_count_; }
  int GetBrowserCount() const { return browser_count_; }
  // Windowless rendering is never used.
  bool IsEnableOffsetRender() const { return false; }

 private:
  CefManager() = default;
  int browser_count_ = 0;
};

}  // namespace nim_cef
