/*
 * Handles the browser library's callbacks in each process. In the browser process it adds
 * command-line switches and limits cookies to http and https. In a renderer it makes one script
 * bridge on first need, hands it to the V8 handler and binds the globals on each new context, and
 * removes a frame's callbacks and functions when its context goes. It reports only changes in
 * whether the focused node is editable, and routes two message names to the bridge.
 */
#include "browser/ClientApp.h"

#include <string>

#include "include/cef_cookie.h"

namespace nim_cef {

ClientApp::~ClientApp() = default;

void ClientApp::OnBeforeCommandLineProcessing(const CefString& process_type,
                                              CefRefPtr<CefCommandLine> command_line) {
  // An empty process type means the browser process; sub-processes and a null command line get no
  // switches here.
  if (!process_type.empty() || !command_line) return;
  command_line->AppendSwitchWithValue("ppapi-flash-version", "20.0.0.228");
  command_line->AppendSwitchWithValue("ppapi-flash-path", "PepperFlash\\pepflashplayer.dll");
  command_line->AppendSwitch("process-per-site");
  command_line->AppendSwitch("disable-gpu");
  command_line->AppendSwitch("disable-gpu-compositing");
  // Port 0 adds no debugging switch.
  if (remote_debugging_port_ != 0)
    command_line->AppendSwitchWithValue("remote-debugging-port",
                                        std::to_string(remote_debugging_port_));
}

// The list filled here is handed to the cookie manager in OnContextInitialized.
void ClientApp::OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {
  (void)registrar;
  cookieable_schemes_.push_back("http");
  cookieable_schemes_.push_back("https");
}

void ClientApp::OnContextInitialized() {
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  // Without a global manager the scheme list is not applied.
  if (manager) manager->SetSupportedSchemes(cookieable_schemes_, nullptr);
}

void ClientApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  (void)browser;
  // One bridge serves every browser in this renderer; later browsers reuse it.
  if (!render_js_bridge_) render_js_bridge_ = std::make_shared<CefJSBridge>();
}

void ClientApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {
  (void)browser, (void)frame;
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  if (!render_js_bridge_) render_js_bridge_ = std::make_shared<CefJSBridge>();
  // With no handler set, the context gets no globals, though the bridge still exists.
  if (!v8_handler_) return;
  // The bridge is attached before binding, so the first call from the page already reaches it.
  v8_handler_->AttachJSBridge(render_js_bridge_);
  v8_handler_->BindFunctions(global);
}

void ClientApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {
  (void)browser, (void)context;
  if (!render_js_bridge_) return;
  // Both the frame's pending callbacks and its registered functions go, so nothing runs in a
  // released context.
  render_js_bridge_->RemoveContextCallbacks(frame);
  render_js_bridge_->RemoveFrameFunctions(frame);
}

void ClientApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefDOMNode> node) {
  (void)frame;
  bool editable = node && node->IsEditable();
  // Starting at false, a first focus on a non-editable node sends nothing; repeated focus on
  // editable fields sends one message.
  if (editable == last_node_is_editable_) return;
  last_node_is_editable_ = editable;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kFocusedNodeChangedMessage);
  message->GetArgumentList()->SetBool(0, editable);
  if (browser) browser->SendProcessMessage(PID_BROWSER, message);
}

bool ClientApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                         cef_process_id_t source_process,
                                         CefRefPtr<CefProcessMessage> message) {
  (void)source_process;
  if (!message || !render_js_bridge_) return false;
  std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  // Arguments: 0 is the callback id, 1 a flag, 2 the text.
  if (name == kExecuteJsCallbackMessage) {
    render_js_bridge_->ExecuteJsCallback(args->GetInt(0), args->GetBool(1), args->GetString(2));
  } else if (name == kCallJsFunctionMessage) {
    int64_t frame_id = args->GetInt(3);
    // A negative frame id picks the main frame; otherwise the frame with that id.
    CefRefPtr<CefFrame> frame = frame_id < 0 ? browser->GetMainFrame() : browser->GetFrame(frame_id);
    render_js_bridge_->ExecuteJsFunction(args->GetString(0), args->GetString(1), frame,
                                         args->GetInt(2));
  }
  // False is returned even for a message that was handled.
  return false;
}

}  // namespace nim_cef
