// The script bridge: page calls to native functions and their answers, in
// both roles. A renderer has one bridge (owned by the application object and
// shared with the V8 handler); in the browser every web-view control owns
// one for its browser. The two sides talk through process messages only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

namespace nim_cef {

// Process message names.
inline constexpr char kCallCppFunctionMessage[] = "CallCppFunction";     // renderer -> browser
inline constexpr char kExecuteJsCallbackMessage[] = "ExecuteJsCallback";   // browser -> renderer
inline constexpr char kCallJsFunctionMessage[] = "CallJsFunction";      // browser -> renderer
inline constexpr char kExecuteCppCallbackMessage[] = "ExecuteCppCallback";  // renderer -> browser
inline constexpr char kFocusedNodeChangedMessage[] = "FocusedNodeChanged";  // renderer -> browser

// The reply a native function may call, at once or later, any number of
// times: a flag (handed to the page unchanged) and a UTF-8 JSON text.
using BridgeReplyCallback = std::function<void(bool flag, const std::string& json)>;

// A native function the page can call by name: the name, the parameter list
// (entry 0 is one JSON text), the page's callback id and the reply.
using CppFunction = std::function<void(const std::wstring& name, CefRefPtr<CefListValue> params,
                                       int js_callback_id, BridgeReplyCallback reply)>;

// A native callback waiting for a page function's answer (UTF-8 JSON text).
using CallJsFunctionCallback = std::function<void(const std::string& json)>;

class CefJSBridge {
 public:
  CefJSBridge() = default;
  ~CefJSBridge() = default;
  CefJSBridge(const CefJSBridge&) = delete;
  CefJSBridge& operator=(const CefJSBridge&) = delete;

  // --- renderer side (the renderer's script thread) ---

  // Sends "CallCppFunction" (name, parameter list, callback id, and the
  // calling frame's URL); false only when a call with a callback finds
  // the id it would hand out still waiting.
  bool CallCppFunction(const CefString& function_name, CefRefPtr<CefListValue> params,
                       CefRefPtr<CefV8Value> callback);
  // Calls the waiting page callback with (flag, parsed JSON); false when no
  // callback waits under that id.
  bool ExecuteJsCallback(int js_callback_id, bool flag, const CefString& json_string);
  // A page function registered with AppHost.register in the current frame;
  // false when the name is taken there.
  bool RegisterJsFunction(const CefString& function_name, CefRefPtr<CefV8Value> function);
  // Called when the frame's script context goes away.
  void RemoveContextCallbacks(CefRefPtr<CefFrame> frame);
  void RemoveFrameFunctions(CefRefPtr<CefFrame> frame);
  // Runs a registered page function with the parsed JSON text; an object it
  // returns goes back as "ExecuteCppCallback".
  bool ExecuteJsFunction(const CefString& function_name, const CefString& json_string,
                         CefRefPtr<CefFrame> frame, int cpp_callback_id);

  // --- browser side ---

  // Stores the function for `browser` (null: every browser); false when that
  // name is already registered for it.
  bool RegisterCppFunction(const CefString& function_name, CppFunction function,
                           CefRefPtr<CefBrowser> browser);
  // Finds the function and posts its call to the UI thread; answers
  // "Function does not exist." at once when there is none.
  bool ExecuteCppFunction(const CefString& function_name, CefRefPtr<CefListValue> params,
                          int js_callback_id, CefRefPtr<CefBrowser> browser);
  // Posts the waiting native callback's call to the UI thread.
  void ExecuteCppCallback(int cpp_callback_id, const CefString& json_string);
  // A native callback that a "CallJsFunction" sent under `cpp_callback_id`
  // waits with. The client itself sends no "CallJsFunction"; this is for a
  // peer that does (its tests).
  bool AddCppCallback(int cpp_callback_id, CallJsFunctionCallback callback);
  // Where the next page callback id starts (ids at the end of the range are
  // otherwise out of a test's reach).
  void SetNextJsCallbackId(int id) { js_callback_id_ = id; }

  // The reply handed to native functions: sends "ExecuteJsCallback".
  class JsCallbackReply {
   public:
    JsCallbackReply(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message,
                    int js_callback_id)
        : browser_(browser), message_(message), js_callback_id_(js_callback_id) {}
    void Send(bool flag, const std::string& json) const;

   private:
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefProcessMessage> message_;
    int js_callback_id_;
  };

 private:
  using JsCallback = std::pair<CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>>;
  using FunctionKey = std::pair<CefString, int64_t>;

  // The context's script function that parses a reply and calls the page's
  // callback with it, made at the context's first reply; null when the
  // context could not make it.
  CefRefPtr<CefV8Value> ReplyFunction(CefRefPtr<CefV8Context> context);

  // Page callback ids start at 1: 0 marks a call without a callback, so an
  // answer to such a call never reaches a waiting callback.
  int js_callback_id_ = 1;
  std::map<int, JsCallback> js_callbacks_;
  std::vector<JsCallback> reply_functions_;  // per script context, until it is released
  std::map<int, CallJsFunctionCallback> cpp_callbacks_;
  std::map<FunctionKey, CefRefPtr<CefV8Value>> js_functions_;
  std::map<FunctionKey, CppFunction> cpp_functions_;
};

}  // namespace nim_cef
