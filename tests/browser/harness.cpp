#include "harness.h"

#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include "utils/ExeDir.h"
#include "utils/TextConvert.h"
#include "win32/base/local_time.h"
#include "win32/window/window.h"

extern char** environ;

namespace harness {

const char kSetNextCallbackIdMessage[] = "HarnessSetNextCallbackId";

namespace {

// The renderer side of the harness: the program's application object plus
// one message of its own.
class HarnessClientApp : public CefClientApp {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    if (message->GetName().ToString() == kSetNextCallbackIdMessage && render_js_bridge_) {
      render_js_bridge_->SetNextJsCallbackId(message->GetArgumentList()->GetInt(0));
      return true;
    }
    return CefClientApp::OnProcessMessageReceived(browser, source_process, message);
  }
};

// The start sequence of the program entry, as far as the browser goes: the
// log beside the executable, the banner, PATH, the application object and
// the browser start.
bool RunStartSequence(const std::wstring& data_dir, int remote_debugging_port) {
  std::wstring exe_dir = GetExeDirW();
  g_mkdir_with_parents(WideToUtf8(exe_dir + L"/log").c_str(), 0755);
  loguru2::instance()->init(exe_dir, exe_dir + L"/log");
  QLOG_A(LOG_LEVEL_INFO, "%s", "======================启动==============================");
  nim_cef::CefManager::GetInstance()->AddCefDllToPath(exe_dir + L"/cef");
  CefSettings settings;
  CefRefPtr<nim_cef::CefJSHandler> handler = new nim_cef::CefJSHandler();
  CefRefPtr<nim_cef::ClientApp> app = new HarnessClientApp();
  app->SetRemoteDebuggingPort(remote_debugging_port);
  return nim_cef::CefManager::GetInstance()->Initialize(
      data_dir, settings, [](nim_cef::ProcessType) { return true; }, app, handler);
}

}  // namespace

bool StartBrowserRole(int remote_debugging_port) {
  static int started = -1;
  if (started >= 0) return started == 1;
  nbase::ThreadRegistry::RegisterThread(0);
  gchar* dir = g_dir_make_tmp("bridge-test-XXXXXX", nullptr);
  std::wstring data_dir = Utf8ToWide(std::string(dir) + "/cef/cache");
  g_free(dir);
  started = RunStartSequence(data_dir, remote_debugging_port) ? 1 : 0;
  return started == 1;
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // A wake-up so that the condition is looked at again now and then.
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr,
                          nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

void PumpFor(int ms) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
  PumpUntil([end] { return g_get_monotonic_time() >= end; }, ms + 1000);
}

std::string DayLogPath() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return loguru2::instance()->dayFilePath(now);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string RandomToken() {
  std::random_device device;
  std::mt19937_64 gen(device());
  return "tok" + std::to_string(gen() % 1000000000000ull);
}

// ---------------------------------------------------------------------------
// Demo server

bool DemoServer::Start() {
  gchar* dir = g_dir_make_tmp("bridge-server-XXXXXX", nullptr);
  dir_ = dir;
  g_free(dir);
  std::string db = dir_ + "/exam.db";
  std::string script = std::string(QUORVEX_SOURCE_DIR) + "/testing/server/exam_server.py";
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const char* argv[] = {"python3", script.c_str(), "--port", "0", "--db", db.c_str(), nullptr};
  int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    pid_ = -1;
    return false;
  }
  std::string line;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(pipe_fds[0]);
  if (line.rfind("READY ", 0) != 0) return false;
  base_url_ = line.substr(6);
  return true;
}

void DemoServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::string cmd = dir_;
    // Only our own temporary folder and the files in it.
    GDir* d = g_dir_open(cmd.c_str(), 0, nullptr);
    if (d) {
      while (const char* name = g_dir_read_name(d)) {
        std::string path = cmd + "/" + name;
        if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) unlink(path.c_str());
      }
      g_dir_close(d);
    }
    rmdir(cmd.c_str());
    dir_.clear();
  }
}

// ---------------------------------------------------------------------------
// Host window

HostWindow::HostWindow() {
  window_ = new ui::Window();
  window_->CreateNativeWindow(nullptr, L"bridge", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, false,
                              ui::UiRect(0, 0, 900, 640));
  window_->AttachRoot(new ui::VBox());
  control_ = new HarnessControl();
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
    if (on_created) on_created(browser);
  };
  window_->GetRoot()->Add(control_);
}

HostWindow::~HostWindow() {
  if (window_ && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
  PumpFor(50);
  delete window_;
}

bool HostWindow::WaitForBrowser() {
  return PumpUntil([this] { return created_; });
}

bool HostWindow::LoadAndWait(const std::string& url) {
  size_t from = reports_.size();
  control_->LoadURL(url);
  return !WaitReport("ready", &from).isNull();
}

void HostWindow::RunScript(const std::string& script) {
  CefRefPtr<CefBrowser> browser = control_->GetBrowser();
  if (browser) browser->GetMainFrame()->ExecuteJavaScript(script, "", 0);
}

Json::Value HostWindow::Eval(const std::string& expr) {
  size_t from = reports_.size();
  RunScript("report('eval', attempt(function(){ return " + expr + "; }));");
  return WaitReport("eval", &from);
}

Json::Value HostWindow::WaitReport(const std::string& kind, size_t* from, int timeout_ms) {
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
  harness::RunStartSequence(std::wstring(), 0);
  return 0;
}
