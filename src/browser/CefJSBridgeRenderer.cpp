// The renderer side of the script bridge: page calls to native functions,
// their answers, and native calls of page functions.
#include "browser/CefJSBridge.h"

#include <algorithm>
#include <climits>

#include "utils/FreedMemory.h"

namespace nim_cef {

namespace {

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

// A reply's way to the page's callback as one script call: the text goes
// through the context's JSON.parse as the page has it at that moment (the
// raw text when that is missing or throws), then to the callback, whose
// exception ends there. Each step taken from native code would cost a call
// across the engine's boundary. Reflect.apply is taken once, when the
// context's first reply comes.
const char kReplyFunction[] =
    "(function (global, apply) {"
    "  return function (callback, flag, text) {"
    "    var value = text;"
    "    try {"
    "      var json = global.JSON;"
    "      if (json !== null && (typeof json === 'object' || typeof json === 'function')) {"
    "        var parse = json.parse;"
    "        if (typeof parse === 'function') value = apply(parse, json, [text]);"
    "      }"
    "    } catch (e) {"
    "      value = text;"
    "    }"
    "    try { apply(callback, undefined, [flag, value]); } catch (e) {}"
    "    return true;"
    "  };"
    "})(this, Reflect.apply)";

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
  // The calling frame, for the browser's own check of who calls.
  CefRefPtr<CefFrame> frame = context->GetFrame();
  args->SetString(3, frame ? frame->GetURL() : CefString());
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
  if (CefRefPtr<CefV8Value> deliver = ReplyFunction(context)) {
    deliver->ExecuteFunction(nullptr, {callback, CefV8Value::CreateBool(flag), text});
  } else {
    CefRefPtr<CefV8Value> parsed = CallJson(context, "parse", text);
    // A reply that is not JSON (native functions print values unescaped)
    // reaches the page as its raw text.
    CefV8ValueList arguments = {CefV8Value::CreateBool(flag), parsed ? parsed : text};
    callback->ExecuteFunction(nullptr, arguments);
  }
  context->Exit();
  js_callbacks_.erase(js_callback_id);
  freed_memory::NoteTraffic(json_string.utf8().size());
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

CefRefPtr<CefV8Value> CefJSBridge::ReplyFunction(CefRefPtr<CefV8Context> context) {
  for (const JsCallback& entry : reply_functions_) {
    if (entry.first->IsSame(context)) return entry.second;
  }
  CefRefPtr<CefV8Value> function;
  CefRefPtr<CefV8Exception> exception;
  if (!context->Eval(kReplyFunction, CefString(), 1, function, exception) || !function ||
      !function->IsFunction())
    function = nullptr;
  reply_functions_.emplace_back(context, function);
  return function;
}

void CefJSBridge::RemoveContextCallbacks(CefRefPtr<CefFrame> frame) {
  CefRefPtr<CefV8Context> context = frame ? frame->GetV8Context() : nullptr;
  if (!context) return;
  reply_functions_.erase(std::remove_if(reply_functions_.begin(), reply_functions_.end(),
                                        [&](const JsCallback& entry) {
                                          return entry.first->IsSame(context);
                                        }),
                         reply_functions_.end());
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

}  // namespace nim_cef
