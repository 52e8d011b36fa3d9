// A test host for the embedded browser: starts the browser role in the test
// process, a kit window holding a web-view control, the demo exam server,
// and the renderer's start sequence (the module's QuorvexMain).
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/CefNativeControl.h"
#include "kit/ui/window.h"

namespace harness {

// Message the harness's renderer understands: sets where its bridge's next
// page callback id starts.
extern const char kSetNextCallbackIdMessage[];

// Starts the browser role once per process; false when WebKit cannot start.
// A port other than 0 is stored in the application object as the program
// entry does when the "debug" setting is on.
bool StartBrowserRole(int remote_debugging_port = 0);

// Makes the pages of `base_url`'s origin the platform's (as config.ini's
// "platform_origins" would), here and in the web processes, which read it
// at each new page.
void TrustPlatform(const std::string& base_url);

// Message the harness's renderer understands: sends "CallCppFunction" for
// the function named by argument 0 with argument 1 as the calling frame's
// URL, past the renderer's own checks, as a renderer that lies would.
extern const char kForgeCallMessage[];

// Runs the main loop until `done` holds or `timeout_ms` passes.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 20000);
void PumpFor(int ms);

// The client folder's day log of today.
std::string DayLogPath();
std::string ReadFile(const std::string& path);
std::string RandomToken();

// The demo exam server: see demo_server.h (test programs only, not the
// renderer module).

class HarnessControl : public ui::CefNativeControl {
 public:
  CefRefPtr<nim_cef::BrowserHandler> handler() const { return browser_handler_; }
};

// A kit window with one web-view control filling it, and the "Report"
// function pages call to hand results to the test.
class HostWindow {
 public:
  HostWindow();
  ~HostWindow();

  HarnessControl* control() const { return control_; }
  ui::Window* window() const { return window_; }
  // Waits for the browser; registers "Report" (and `also`, a set of extra
  // functions) as soon as it exists.
  bool WaitForBrowser();
  // Loads `url` and waits for the page's "ready" report.
  bool LoadAndWait(const std::string& url);
  void RunScript(const std::string& script);
  // Runs `expr` in the page (which defines report() and attempt()) and
  // waits for its result: {"ok": true, "value": ...} or {"ok": false,
  // "error": message}.
  Json::Value Eval(const std::string& expr);
  // Reports received so far, as {"kind":..., "data":...} objects.
  std::vector<Json::Value>& reports() { return reports_; }
  // Waits for the next report of `kind` after index `from`; null when none.
  Json::Value WaitReport(const std::string& kind, size_t* from = nullptr, int timeout_ms = 20000);

  std::function<void(CefRefPtr<CefBrowser>)> on_created;

 private:
  ui::Window* window_ = nullptr;
  HarnessControl* control_ = nullptr;
  bool created_ = false;
  std::vector<Json::Value> reports_;
};

}  // namespace harness
