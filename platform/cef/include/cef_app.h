// Process roles, start-up and the application object.
//
// The browser role is the client's executable. WebKit starts web processes of
// its own; the renderer role runs inside each of them as the web-process
// extension module in the "cef" folder beside the executable. That module
// calls the program's entry, QuorvexMain (cef_module_entry.h), with the
// command line "<client executable> --type=renderer", so the entry's start
// sequence runs in the renderer too; there CefExecuteProcess installs the
// application's render-process handler and returns 0 at once.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_command_line.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

template <class T>
using CefRawPtr = T*;

class CefSchemeRegistrar {
 public:
  virtual ~CefSchemeRegistrar() = default;
  virtual bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool is_local,
                               bool is_display_isolated, bool is_secure, bool is_cors_enabled,
                               bool is_csp_bypassing) = 0;
};

class CefResourceBundleHandler : public virtual CefBaseRefCounted {};
class CefPrintHandler : public virtual CefBaseRefCounted {};

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // Once the browser context exists (at the end of CefInitialize).
  virtual void OnContextInitialized() {}
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {
    (void)command_line;
  }
  virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {
    (void)extra_info;
  }
  virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return nullptr; }
  virtual void OnScheduleMessagePumpWork(int64_t delay_ms) { (void)delay_ms; }
};

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) { (void)extra_info; }
  // Once per renderer, before any page: the place to register extensions.
  virtual void OnWebKitInitialized() {}
  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) { (void)browser; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, int navigation_type,
                                  bool is_redirect) {
    (void)browser, (void)frame, (void)request, (void)navigation_type, (void)is_redirect;
    return false;
  }
  // A frame got a new document (script context); extensions already ran.
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) {
    (void)browser, (void)frame, (void)context;
  }
  // The frame's document goes away (navigation, frame removed). During the
  // call frame->GetV8Context() is still `context`.
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {
    (void)browser, (void)frame, (void)context;
  }
  virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context,
                                   CefRefPtr<CefV8Exception> exception) {
    (void)browser, (void)frame, (void)context, (void)exception;
  }
  // Focus moved to `node` (null: focus cleared) in one of the page's frames.
  virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefDOMNode> node) {
    (void)browser, (void)frame, (void)node;
  }
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        cef_process_id_t source_process,
                                        CefRefPtr<CefProcessMessage> message) {
    (void)browser, (void)source_process, (void)message;
    return false;
  }
};

class CefApp : public virtual CefBaseRefCounted {
 public:
  // process_type is empty in the browser process.
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                             CefRefPtr<CefCommandLine> command_line) {
    (void)process_type, (void)command_line;
  }
  virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {
    (void)registrar;
  }
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// What the program was started with. The process's own command line is what
// decides the role (CefCommandLine::GetGlobalCommandLine).
struct CefMainArgs {
  CefMainArgs() = default;
  explicit CefMainArgs(HINSTANCE instance_) : instance(instance_) {}
  CefMainArgs(int argc_, char** argv_) : argc(argc_), argv(argv_) {}
  HINSTANCE instance = nullptr;
  int argc = 0;
  char** argv = nullptr;
};

struct CefSettings {
  size_t size = sizeof(CefSettings);
  int single_process = 0;
  int no_sandbox = 0;
  CefString browser_subprocess_path;
  int multi_threaded_message_loop = 0;
  int external_message_pump = 0;
  int windowless_rendering_enabled = 0;
  int command_line_args_disabled = 0;
  // The browser's data (cookies, storage, cache) lives in this folder.
  CefString cache_path;
  CefString user_data_path;
  int persist_session_cookies = 0;
  CefString user_agent;
  CefString locale;
  // The library's own log; WebKit keeps none, so this is only created.
  CefString log_file;
  cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
  CefString resources_dir_path;
  CefString locales_dir_path;
  // Also reachable as the "remote-debugging-port" switch.
  int remote_debugging_port = 0;
  int ignore_certificate_errors = 0;
};

// Runs a sub-process role. Browser process: returns -1 at once. Renderer
// (inside a web process, see above): installs `application`'s render-process
// handler and returns 0. Any other role: returns 0.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* windows_sandbox_info);

// Starts the browser role on the calling (main) thread; false when WebKit
// cannot start (no display, for example).
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windows_sandbox_info);

// Nothing to shut down: the process's exit ends the library.
void CefShutdown();

// Linux addition: a PEM file of certificate authorities that pages may
// present certificates of, besides the system's store (the client's
// "ca_file"). A server certificate that fails the system's check loads when
// it verifies against this file for the page's host; empty: none.
void CefSetTrustedAuthorities(const std::string& pem_file);
