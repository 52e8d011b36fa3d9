#include "browser/CefJSBridge.h"

#include <climits>

#include "kit/nbase/thread_registry.h"

namespace nim_cef {

const char kCallCppFunctionMessage[] = "CallCppFunction";
const char kExecuteJsCallbackMessage[] = "ExecuteJsCallback";
const char kCallJsFunctionMessage[] = "CallJsFunction";
const char kExecuteCppCallbackMessage[] = "ExecuteCppCallback";
const char kFocusedNodeChangedMessage[] = "FocusedNodeChanged";

namespace {

constexpr int kUiThreadId = 0;

// The context's JSON.parse or JSON.stringify applied to `value`; null when it
// throws.
CefRefPtr<CefV8Value> CallJson(CefRefPtr<CefV8Context> context, const char* member,
                               CefRefPtr<CefV8Value> value) {
  CefRefPtr<CefV8Value> json = context->GetGlobal()->GetValue("JSON");
  if (!json) return nullptr;
  CefRefPtr<CefV8Value> fn = json->GetValue(member);
  if (!fn || !fn->IsFunction()) return nullptr;
  return fn->ExecuteFunction(json, {value});
}

}  // namespace

// ---------------------------------------------------------------------------
// Renderer side

bool CefJSBridge::CallCppFunction(const CefString& function_name, CefRefPtr<CefListValue> params,
                                  CefRefPtr<CefV8Value> callback) {
  // Only a call with a callback takes an id. When the next one is still
  // waiting the call is refused, and the counter moves on so that the
  // following calls are not refused forever.
  if (callback && js_callbacks_.count(js_callback_id_)) {
    js_callback_id_ = js_callback_id_ == INT_MAX ? 1 : js_callback_id_ + 1;
    return false;
  }
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context) return false;
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  if (!browser) return false;

  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kCallCppFunctionMessage);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetString(0, function_name);
  args->SetList(1, params ? params : CefListValue::Create());

  int id = 0;
  if (callback) {
    id = js_callback_id_;
    js_callback_id_ = js_callback_id_ == INT_MAX ? 1 : js_callback_id_ + 1;
    js_callbacks_[id] = JsCallback(context, callback);
  }
  args->SetInt(2, id);
  browser->SendProcessMessage(PID_BROWSER, message);
  return true;
}

bool CefJSBridge::ExecuteJsCallback(int js_callback_id, bool flag, const CefString& json_string) {
  auto it = js_callbacks_.find(js_callback_id);
  if (it == js_callbacks_.end()) return false;
  CefRefPtr<CefV8Context> context = it->second.first;
  CefRefPtr<CefV8Value> callback = it->second.second;
  if (!context || !callback) return false;

  context->Enter();
  CefRefPtr<CefV8Value> text = CefV8Value::CreateString(json_string);
  CefRefPtr<CefV8Value> parsed = CallJson(context, "parse", text);
  // A reply that is not JSON (native functions print values unescaped)
  // reaches the page as its raw text.
  CefV8ValueList arguments = {CefV8Value::CreateBool(flag), parsed ? parsed : text};
  callback->ExecuteFunction(nullptr, arguments);
  context->Exit();
  js_callbacks_.erase(js_callback_id);
  return true;
}

bool CefJSBridge::RegisterJsFunction(const CefString& function_name,
                                     CefRefPtr<CefV8Value> function) {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
  if (!frame) return false;
  FunctionKey key(function_name, frame->GetIdentifier());
  if (js_functions_.count(key)) return false;
  js_functions_[key] = function;
  return true;
}

void CefJSBridge::RemoveContextCallbacks(CefRefPtr<CefFrame> frame) {
  CefRefPtr<CefV8Context> context = frame ? frame->GetV8Context() : nullptr;
  if (!context) return;
  for (auto it = js_callbacks_.begin(); it != js_callbacks_.end();) {
    if (it->second.first && it->second.first->IsSame(context))
      it = js_callbacks_.erase(it);
    else
      ++it;
  }
}

void CefJSBridge::RemoveFrameFunctions(CefRefPtr<CefFrame> frame) {
  CefRefPtr<CefV8Context> context = frame ? frame->GetV8Context() : nullptr;
  CefRefPtr<CefBrowser> browser = frame ? frame->GetBrowser() : nullptr;
  if (!context || !browser) return;
  for (auto it = js_functions_.begin(); it != js_functions_.end();) {
    CefRefPtr<CefFrame> owner = browser->GetFrame(it->first.second);
    CefRefPtr<CefV8Context> owner_context = owner ? owner->GetV8Context() : nullptr;
    if (owner_context && owner_context->IsSame(context))
      it = js_functions_.erase(it);
    else
      ++it;
  }
}

bool CefJSBridge::ExecuteJsFunction(const CefString& function_name, const CefString& json_string,
                                    CefRefPtr<CefFrame> frame, int cpp_callback_id) {
  if (!frame) return false;
  auto it = js_functions_.find(FunctionKey(function_name, frame->GetIdentifier()));
  if (it == js_functions_.end()) return false;
  CefRefPtr<CefV8Context> context = frame->GetV8Context();
  CefRefPtr<CefV8Value> function = it->second;
  if (!context || !function) return false;

  context->Enter();
  CefRefPtr<CefV8Value> argument = CallJson(context, "parse", CefV8Value::CreateString(json_string));
  CefRefPtr<CefV8Value> result =
      function->ExecuteFunction(nullptr, {argument ? argument : CefV8Value::CreateUndefined()});
  if (result && result->IsObject()) {
    CefRefPtr<CefV8Value> text = CallJson(context, "stringify", result);
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kExecuteCppCallbackMessage);
    message->GetArgumentList()->SetString(0, text && text->IsString() ? text->GetStringValue()
                                                                      : CefString());
    message->GetArgumentList()->SetInt(1, cpp_callback_id);
    if (CefRefPtr<CefBrowser> browser = context->GetBrowser())
      browser->SendProcessMessage(PID_BROWSER, message);
  }
  context->Exit();
  return true;
}

// ---------------------------------------------------------------------------
// Browser side

bool CefJSBridge::RegisterCppFunction(const CefString& function_name, CppFunction function,
                                      CefRefPtr<CefBrowser> browser) {
  FunctionKey key(function_name, browser ? browser->GetIdentifier() : -1);
  if (cpp_functions_.count(key)) return false;
  cpp_functions_[key] = std::move(function);
  return true;
}

void CefJSBridge::JsCallbackReply::Send(bool flag, const std::string& json) const {
  CefRefPtr<CefListValue> args = message_->GetArgumentList();
  args->SetInt(0, js_callback_id_);
  args->SetBool(1, flag);
  args->SetString(2, CefString(json));
  browser_->SendProcessMessage(PID_RENDERER, message_);
}

bool CefJSBridge::ExecuteCppFunction(const CefString& function_name,
                                     CefRefPtr<CefListValue> params, int js_callback_id,
                                     CefRefPtr<CefBrowser> browser) {
  if (!browser) return false;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kExecuteJsCallbackMessage);
  CefRefPtr<CefListValue> args = message->GetArgumentList();

  auto it = cpp_functions_.find(FunctionKey(function_name, browser->GetIdentifier()));
  if (it == cpp_functions_.end()) it = cpp_functions_.find(FunctionKey(function_name, -1));
  if (it != cpp_functions_.end()) {
    CppFunction function = it->second;
    CefRefPtr<CefListValue> copy = params ? params->Copy() : CefListValue::Create();
    std::wstring name = function_name.ToWString();
    nbase::ThreadRegistry::PostTo(kUiThreadId, [function, name, copy, js_callback_id, browser,
                                                message]() {
      JsCallbackReply reply(browser, message, js_callback_id);
      function(name, copy, js_callback_id,
               [reply](bool flag, const std::string& json) { reply.Send(flag, json); });
    });
    return true;
  }

  args->SetInt(0, js_callback_id);
  args->SetBool(1, true);
  args->SetString(2, "{\"message\":\"Function does not exist.\"}");
  browser->SendProcessMessage(PID_RENDERER, message);
  return false;
}

void CefJSBridge::ExecuteCppCallback(int cpp_callback_id, const CefString& json_string) {
  auto it = cpp_callbacks_.find(cpp_callback_id);
  if (it == cpp_callbacks_.end()) return;
  if (CallJsFunctionCallback callback = it->second) {
    std::string json = json_string.ToString();
    nbase::ThreadRegistry::PostTo(kUiThreadId, [callback, json]() { callback(json); });
  }
  cpp_callbacks_.erase(it);
}

bool CefJSBridge::AddCppCallback(int cpp_callback_id, CallJsFunctionCallback callback) {
  return cpp_callbacks_.emplace(cpp_callback_id, std::move(callback)).second;
}

}  // namespace nim_cef
