// Starting the browser role: the web context that every view shares, its
// data folder and cookie store, the renderer module's folder, remote
// inspection and the application's start-up hooks.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "include/cef_app.h"
#include "src/browser_role/browser_state.h"
#include "src/browser_role/browser_view.h"
#include "src/browser_role/cookie_manager.h"
#include "src/browser_role/view_signals.h"
#include "src/internal.h"
#include "win32/base/module.h"

namespace cef_internal {

namespace {

class SchemeRegistrarImpl : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString&, bool, bool, bool, bool, bool, bool) override {
    return false;  // no custom schemes on this platform
  }
};

std::string ExecutablePath() {
  char path[4096];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  return std::string(path, n);
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_init();
extern "C" void __ubsan_handle_add_overflow();

// The renderer module carries the same instrumentation as this program, but
// WebKit's web process is not instrumented: preload the sanitizer runtimes
// into the processes WebKit starts (they inherit our environment).
void PreloadSanitizerRuntimes() {
  std::string preload;
  for (void* symbol : {reinterpret_cast<void*>(&__asan_init),
                       reinterpret_cast<void*>(&__ubsan_handle_add_overflow)}) {
    Dl_info info{};
    if (dladdr(symbol, &info) && info.dli_fname && std::strstr(info.dli_fname, ".so")) {
      if (!preload.empty()) preload += ":";
      preload += info.dli_fname;
    }
  }
  if (preload.empty()) return;
  const char* existing = g_getenv("LD_PRELOAD");
  if (existing && std::strstr(existing, preload.c_str())) return;
  if (existing && *existing) preload += std::string(":") + existing;
  g_setenv("LD_PRELOAD", preload.c_str(), TRUE);
}
#endif

// The application sees the command line (the browser process has no
// process type) and may register schemes.
void LetApplicationAdjust(CefRefPtr<CefApp> application, CefRefPtr<CefCommandLine> command_line) {
  if (!application) return;
  application->OnBeforeCommandLineProcessing(CefString(), command_line);
  SchemeRegistrarImpl registrar;
  application->OnRegisterCustomSchemes(&registrar);
}

int RemoteDebuggingPort(const CefSettings& settings, CefRefPtr<CefCommandLine> command_line) {
  if (!command_line->HasSwitch("remote-debugging-port")) return settings.remote_debugging_port;
  return std::atoi(command_line->GetSwitchValue("remote-debugging-port").ToString().c_str());
}

// WebKit's inspector server, reachable with a browser at this address; it
// reads the address when the web context starts.
void StartRemoteInspection(int port) {
  std::string address = "127.0.0.1:" + std::to_string(port);
  g_setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), TRUE);
}

// Cookies, storage and cache live in `cache`; without one nothing is kept.
WebKitWebContext* NewWebContext(const std::string& cache) {
  WebKitWebsiteDataManager* data_manager =
      cache.empty() ? webkit_website_data_manager_new_ephemeral()
                    : webkit_website_data_manager_new("base-data-directory", cache.c_str(),
                                                      "base-cache-directory", cache.c_str(),
                                                      nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context);
  if (!cache.empty()) {
    gchar* store = g_build_filename(cache.c_str(), "Cookies", nullptr);
    webkit_cookie_manager_set_persistent_storage(cookies, store,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(store);
  }
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  return context;
}

// WebKit keeps no log of the library's kind, so the file is only created.
void TouchLogFile(const std::string& log_file) {
  if (log_file.empty()) return;
  if (FILE* f = std::fopen(log_file.c_str(), "a")) std::fclose(f);
}

void OnInitializeWebExtensions(WebKitWebContext* context, gpointer) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", kInitExecutable,
                        g_variant_new_string(ExecutablePath().c_str()));
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_builder_end(&builder));
}

// The renderer module lives in the "cef" folder beside the executable; it
// learns the executable's path from the initialisation data.
void UseRendererModule(WebKitWebContext* context) {
  gchar* exe_dir = g_path_get_dirname(ExecutablePath().c_str());
  gchar* module_dir = g_build_filename(exe_dir, "cef", nullptr);
  webkit_web_context_set_web_extensions_directory(context, module_dir);
  g_free(module_dir);
  g_free(exe_dir);
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(OnInitializeWebExtensions),
                   nullptr);
}

WebKitSettings* NewSettings(CefRefPtr<CefCommandLine> command_line, bool inspectable) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  if (inspectable) webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (command_line->HasSwitch("disable-gpu") || command_line->HasSwitch("disable-gpu-compositing"))
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

void NotifyContextInitialized(CefRefPtr<CefApp> application) {
  if (!application) return;
  if (auto handler = application->GetBrowserProcessHandler()) handler->OnContextInitialized();
}

}  // namespace

}  // namespace cef_internal

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  (void)args, (void)windows_sandbox_info;
  using namespace cef_internal;
  BrowserState& state = BrowserRoleState();
  if (state.context) return false;  // once per process
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "cannot open display: %s\n", display ? display : "");
    return false;
  }

  CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine();
  LetApplicationAdjust(application, command_line);
  int debug_port = RemoteDebuggingPort(settings, command_line);
  if (debug_port > 0) StartRemoteInspection(debug_port);
#if defined(__SANITIZE_ADDRESS__)
  PreloadSanitizerRuntimes();
#endif

  state.context = NewWebContext(settings.cache_path.ToString());
  TouchLogFile(settings.log_file.ToString());
  UseRendererModule(state.context);
  g_signal_connect(state.context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
  state.settings = NewSettings(command_line, debug_port > 0);
  state.app = application;
  SetGlobalCookieManager(webkit_web_context_get_cookie_manager(state.context));
  SetRole(Role::kBrowser);
  NotifyContextInitialized(application);
  StartSpareWebProcess();
  return true;
}

void CefShutdown() {}
