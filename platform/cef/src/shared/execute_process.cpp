// The process dispatch: the browser process goes on to CefInitialize; a
// renderer installs its handlers; every other role has nothing to run.
#include "include/cef_app.h"
#include "src/internal.h"

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* windows_sandbox_info) {
  (void)args, (void)windows_sandbox_info;
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  if (!line->HasSwitch("type")) return -1;
  std::string type = line->GetSwitchValue("type").ToString();
  if (application) application->OnBeforeCommandLineProcessing(CefString(type), line);
  if (type == "renderer") return cef_internal::RunRenderer(application);
  return 0;
}
