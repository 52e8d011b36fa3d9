// The start-up every process runs: the role's set-up through the browser
// library's process dispatch, then, in the browser process only, the library's
// start. It reaches both roles, so it lives above them.
#include "browser/CefManager.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"

namespace nim_cef {

bool CefManager::Initialize(const std::wstring& app_data_dir, CefSettings& settings,
                            std::function<bool(ProcessType)> check, CefRefPtr<ClientApp> app,
                            CefRefPtr<CefJSHandler> v8_handler) {
  CefMainArgs main_args;
  ProcessType type = GetProcessType();
  if (check && !check(type)) return false;
  if (type == RendererProcess && app) app->SetV8Handler(v8_handler);
  int exit_code = CefExecuteProcess(main_args, app.get(), nullptr);
  if (exit_code >= 0) return false;
  GetCefSettings(app_data_dir, settings);
  // Pages of a server whose certificate comes from the configured authority
  // load as the API requests do.
  CefSetTrustedAuthorities(AppConfig::Instance()->caFile);
  if (CefInitialize(main_args, settings, app.get(), nullptr)) return true;
  // Nothing shows and the process ends: the day log says why.
  QLOG_A(LOG_LEVEL_ERROR, "%s", "the browser could not start (no display to open?): this copy ends");
  return false;
}

}  // namespace nim_cef
