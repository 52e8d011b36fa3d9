/*
 * Browser-side half of the script bridge. It keeps native functions by name and browser id, runs a
 * page's call of one on the UI thread, and answers with an "ExecuteJsCallback" message. It also
 * passes a page function's answer to the native callback waiting under its id. RegisterCppFunction
 * and AddCppCallback fill the two maps that ExecuteCppFunction and ExecuteCppCallback read.
 */
#include "browser/CefJSBridge.h"

#include "kit/nbase/thread_registry.h"
#include "log/loguru2.h"
#include "utils/FreedMemory.h"
#include "utils/UiThreadId.h"

namespace nim_cef {

namespace {

// The bytes of a call's texts, what it costs in memory.
size_t TextBytes(CefRefPtr<CefListValue> list) {
  size_t bytes = 0;
  // A null list counts as zero bytes, and only string entries are counted.
  for (size_t i = 0; list && i < list->GetSize(); ++i) {
    if (list->GetType(i) == VTYPE_STRING) bytes += list->GetString(i).utf8().size();
  }
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Browser side

bool CefJSBridge::RegisterCppFunction(const CefString& function_name, CppFunction function,
                                      CefRefPtr<CefBrowser> browser) {
  FunctionKey key(function_name, browser ? browser->GetIdentifier() : -1);
  // A duplicate is refused and the first function is kept.
  if (cpp_functions_.count(key)) return false;
  cpp_functions_[key] = std::move(function);
  return true;
}

// Each Send overwrites the three arguments of the one shared message and sends it again, which is
// how a single reply can answer several times.
void CefJSBridge::JsCallbackReply::Send(bool flag, const std::string& json) const {
  CefRefPtr<CefListValue> args = message_->GetArgumentList();
  args->SetInt(0, js_callback_id_);
  args->SetBool(1, flag);
  args->SetString(2, CefString(json));
  browser_->SendProcessMessage(PID_RENDERER, message_);
  freed_memory::NoteTraffic(json.size());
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
    // The function and a copy of the parameters go into the posted task, so it depends on neither
    // the map entry nor the caller's list.
    CefRefPtr<CefListValue> copy = params ? params->Copy() : CefListValue::Create();
    std::wstring name = function_name.ToWString();
    nbase::ThreadRegistry::PostTo(kUiThreadId, [function, name, copy, js_callback_id, browser,
                                                message]() {
      JsCallbackReply reply(browser, message, js_callback_id);
      // What the function logs is the page's doing: it comes out of the
      // page's share of the log.
      loguru2::PageCallScope page_call;
      function(name, copy, js_callback_id,
               [reply](bool flag, const std::string& json) { reply.Send(flag, json); });
      freed_memory::NoteTraffic(TextBytes(copy));
    });
    return true;
  }

  args->SetInt(0, js_callback_id);
  // A missing function is answered with flag true and an error text, while the call itself returns
  // false.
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
  // The entry is erased even when the callback is empty, so each id fires at most once.
  cpp_callbacks_.erase(it);
}

bool CefJSBridge::AddCppCallback(int cpp_callback_id, CallJsFunctionCallback callback) {
  // emplace never overwrites, so an id that is already waiting returns false.
  return cpp_callbacks_.emplace(cpp_callback_id, std::move(callback)).second;
}

}  // namespace nim_cef
