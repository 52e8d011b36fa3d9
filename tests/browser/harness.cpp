/*
 * Starts the browser role inside the test process and gives tests a window through which to drive
 * pages. StartBrowserRole runs the program's start sequence once per process, after exporting the
 * path of a file that TrustPlatform fills with the trusted origin. Each web process reads that
 * file whenever a page context is created, so the origin must be trusted before the page loads.
 * HostWindow wraps a kit window and its control and registers "Report" once the browser exists.
 * WaitForBrowser, LoadAndWait, Eval and WaitReport all pump the main loop until their condition
 * holds or time runs out.
 */
#include "harness.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "browser/CefClientApp.h"
#include "browser/CefJSHandler.h"
#include "browser/CefManager.h"
#include "include/cef_module_entry.h"
#include "kit/nbase/thread_registry.h"
#include "kit/ui/box.h"
#include "log/loguru2.h"
#include "test_main_loop.h"
#include "utils/AppConfig.h"
#include "utils/ExeDir.h"
#include "utils/TextConvert.h"
#include "win32/base/local_time.h"
#include "win32/window/window.h"

namespace harness {

// The test side sends these names to the renderer, and only HarnessClientApp acts on them.
const char kSetNextCallbackIdMessage[] = "HarnessSetNextCallbackId";
const char kForgeCallMessage[] = "HarnessForgeCall";

namespace {

// Where the browser side leaves the platform's origins for the web
// processes, named to them through the environment they inherit.
constexpr char kPlatformFileVariable[] = "QUORVEX_HARNESS_PLATFORM_FILE";

// The pid in the name gives each test process its own file, and the static keeps the path the same
// on every call; for example, "/tmp" and pid 4242 give "/tmp/bridge-harness-platform-4242".
std::string PlatformFile() {
  static const std::string path =
      std::string(g_get_tmp_dir()) + "/bridge-harness-platform-" + std::to_string(getpid());
  return path;
}

// The renderer's settings take the origins the browser side trusts now.
void ReadTrustedPlatform() {
  // If the variable is unset or the file cannot be read, the renderer keeps the origins it already
  // had.
  const char* path = std::getenv(kPlatformFileVariable);
  gchar* text = nullptr;
  if (path && g_file_get_contents(path, &text, nullptr, nullptr)) {
    AppConfig::Instance()->platformOrigins = text;
    g_free(text);
  }
}

// The renderer side of the harness: the program's application object plus
// one message of its own.
class HarnessClientApp : public CefClientApp {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    // With no bridge in this renderer yet, the message falls through to the base class.
    if (message->GetName().ToString() == kSetNextCallbackIdMessage && render_js_bridge_) {
      render_js_bridge_->SetNextJsCallbackId(message->GetArgumentList()->GetInt(0));
      return true;
    }
    if (message->GetName().ToString() == kForgeCallMessage) {
      // Builds the call that the renderer's bridge would send (function name, empty parameter
      // list, callback id 0, frame URL) and sends it straight to the browser, so only the browser
      // side's checks apply.
      CefRefPtr<CefProcessMessage> call = CefProcessMessage::Create(nim_cef::kCallCppFunctionMessage);
      CefRefPtr<CefListValue> args = call->GetArgumentList();
      args->SetString(0, message->GetArgumentList()->GetString(0));
      args->SetList(1, CefListValue::Create());
      args->SetInt(2, 0);
      args->SetString(3, message->GetArgumentList()->GetString(1));
      browser->SendProcessMessage(PID_BROWSER, call);
      return true;
    }
    return CefClientApp::OnProcessMessageReceived(browser, source_process, message);
  }

  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    // This runs before the base class, so the base class's setup for this context sees the origins
    // trusted at this moment.
    ReadTrustedPlatform();
    CefClientApp::OnContextCreated(browser, frame, context);
  }
};

// The start sequence of the program entry, as far as the browser goes: the
// log beside the executable, the banner, PATH, the application object and
// the browser start.
bool RunStartSequence(const std::wstring& data_dir, int remote_debugging_port) {
  std::wstring exe_dir = GetExeDirW();
  // The log folder is created before the logger is pointed at it.
  g_mkdir_with_parents(WideToUtf8(exe_dir + L"/log").c_str(), 0755);
  loguru2::instance()->init(exe_dir, exe_dir + L"/log");
  QLOG_A(LOG_LEVEL_INFO, "%s", "======================启动==============================");
  nim_cef::CefManager::GetInstance()->AddCefDllToPath(exe_dir + L"/cef");
  CefSettings settings;
  CefRefPtr<nim_cef::CefJSHandler> handler = new nim_cef::CefJSHandler();
  CefRefPtr<nim_cef::ClientApp> app = new HarnessClientApp();
  app->SetRemoteDebuggingPort(remote_debugging_port);
  // The process-type filter accepts every process type, so the same call serves both the test
  // process and the renderer module.
  return nim_cef::CefManager::GetInstance()->Initialize(
      data_dir, settings, [](nim_cef::ProcessType) { return true; }, app, handler);
}

}  // namespace

void TrustPlatform(const std::string& base_url) {
  // The origin is set in this process and written to the file the web processes read. Each call
  // replaces the previous origin rather than adding to it.
  AppConfig::Instance()->platformOrigins = base_url;
  g_file_set_contents(PlatformFile().c_str(), base_url.c_str(), -1, nullptr);
}

bool StartBrowserRole(int remote_debugging_port) {
  // -1 means not yet tried, 0 means failed, 1 means started. A failed start is not retried, and
  // every later call returns false.
  static int started = -1;
  if (started >= 0) return started == 1;
  // Before WebKit starts a web process: they inherit it.
  g_setenv(kPlatformFileVariable, PlatformFile().c_str(), TRUE);
  nbase::ThreadRegistry::RegisterThread(0);
  // Each process gets a fresh temporary folder, and the browser cache goes under its "cef/cache"
  // subfolder.
  gchar* dir = g_dir_make_tmp("bridge-test-XXXXXX", nullptr);
  std::wstring data_dir = Utf8ToWide(std::string(dir) + "/cef/cache");
  g_free(dir);
  started = RunStartSequence(data_dir, remote_debugging_port) ? 1 : 0;
  return started == 1;
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  return qvxtest::PumpUntil(done, timeout_ms);
}

void PumpFor(int ms) { qvxtest::PumpFor(ms); }

// Asks the logger for the file of the current local day.
std::string DayLogPath() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return loguru2::instance()->dayFilePath(now);
}

// A missing file gives an empty string, because nothing is read from the stream.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string RandomToken() {
  std::random_device device;
  std::mt19937_64 gen(device());
  // The result is "tok" followed by a number below 10^12; for example, gen() = 12345678901234567
  // gives "tok678901234567".
  return "tok" + std::to_string(gen() % 1000000000000ull);
}

// ---------------------------------------------------------------------------
// Host window

HostWindow::HostWindow() {
  window_ = new ui::Window();
  window_->CreateNativeWindow(nullptr, L"bridge", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, false,
                              ui::UiRect(0, 0, 900, 640));
  window_->AttachRoot(new ui::VBox());
  control_ = new HarnessControl();
  // Functions can only be registered once the browser exists, so "Report" is set up here. Each
  // call parses its first string argument as JSON and appends it to reports_, and no reply is
  // sent.
  control_->after_created_callback = [this](CefRefPtr<CefBrowser> browser) {
    created_ = true;
    control_->RegisterCppFunc(
        L"Report",
        [this](const std::wstring&, CefRefPtr<CefListValue> params, int,
               nim_cef::BridgeReplyCallback) {
          Json::Value value;
          Json::Reader reader;
          reader.parse(params->GetString(0).ToString(), value);
          reports_.push_back(value);
        });
    // on_created runs after "Report" is registered, so tests can add their own functions at this
    // point.
    if (on_created) on_created(browser);
  };
  window_->GetRoot()->Add(control_);
}

HostWindow::~HostWindow() {
  if (window_ && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
  // The pump lets the window's destruction and the browser's close run before the window object is
  // deleted.
  PumpFor(50);
  delete window_;
}

bool HostWindow::WaitForBrowser() {
  return PumpUntil([this] { return created_; });
}

bool HostWindow::LoadAndWait(const std::string& url) {
  // The count is taken before the load, so a "ready" report from an earlier page is not counted.
  size_t from = reports_.size();
  control_->LoadURL(url);
  return !WaitReport("ready", &from).isNull();
}

void HostWindow::RunScript(const std::string& script) {
  CefRefPtr<CefBrowser> browser = control_->GetBrowser();
  // Does nothing while the browser does not exist yet.
  if (browser) browser->GetMainFrame()->ExecuteJavaScript(script, "", 0);
}

Json::Value HostWindow::Eval(const std::string& expr) {
  size_t from = reports_.size();
  // The expression becomes the body of a function that the page's attempt() runs, and the result
  // comes back as an "eval" report after the current count.
  RunScript("report('eval', attempt(function(){ return " + expr + "; }));");
  return WaitReport("eval", &from);
}

Json::Value HostWindow::WaitReport(const std::string& kind, size_t* from, int timeout_ms) {
  // A null `from` scans from index 0, so an older report can match. Otherwise `from` moves past
  // the match; for example, from 3 with a match at 5 becomes 6. On timeout the result is null and
  // `from` is left unchanged.
  size_t start = from ? *from : 0;
  Json::Value found;
  PumpUntil(
      [&] {
        for (size_t i = start; i < reports_.size(); ++i) {
          if (reports_[i]["kind"].asString() == kind) {
            found = reports_[i]["data"];
            if (from) *from = i + 1;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

}  // namespace harness

// The renderer module's entry: the same start sequence; in a renderer the
// browser start returns false once the renderer handlers are in place.
int QuorvexMain(int argc, char** argv) {
  (void)argc, (void)argv;
  // Renderers get no data folder and no debugging port.
  harness::RunStartSequence(std::wstring(), 0);
  return 0;
}
