// The application object of every process: command-line switches and the
// cookie schemes in the browser process; the script bridge, the global
// functions, focus reports and bridge messages in a renderer.
#pragma once

#include <memory>
#include <vector>

#include "browser/CefJSBridge.h"
#include "browser/CefJSHandler.h"
#include "include/cef_app.h"

namespace nim_cef {

// One object plays both handler roles; the library calls its browser-process or renderer methods
// depending on the process it runs in.
class ClientApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
 public:
  ClientApp() = default;
  ~ClientApp() override;

  // Set by CefManager::Initialize in a renderer only.
  void SetV8Handler(CefRefPtr<CefJSHandler> handler) { v8_handler_ = handler; }
  CefRefPtr<CefJSHandler> GetV8Handler() const { return v8_handler_; }
  // 0: no remote debugging.
  void SetRemoteDebuggingPort(int port) { remote_debugging_port_ = port; }
  int GetRemoteDebuggingPort() const { return remote_debugging_port_; }
  const std::vector<CefString>& CookieableSchemes() const { return cookieable_schemes_; }

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override;
  // Returns itself, so state in this object is reachable from the browser-process callbacks.
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  // Returns itself as the renderer handler as well.
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefBrowserProcessHandler
  void OnContextInitialized() override;

  // CefRenderProcessHandler
  void OnWebKitInitialized() override {}
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t source_process,
                                CefRefPtr<CefProcessMessage> message) override;

 protected:
  // Made lazily in a renderer and shared with the V8 handler; null in the browser process.
  std::shared_ptr<CefJSBridge> render_js_bridge_;
  // Filled only by OnRegisterCustomSchemes.
  std::vector<CefString> cookieable_schemes_;
  // Null unless set, and then no global functions are bound.
  CefRefPtr<CefJSHandler> v8_handler_;
  // Last editable state reported, so only changes are sent.
  bool last_node_is_editable_ = false;
  // Read only in the browser process's command-line step.
  int remote_debugging_port_ = 0;

 private:
  IMPLEMENT_REFCOUNTING(ClientApp);
};

}  // namespace nim_cef
