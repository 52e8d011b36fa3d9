// The renderer's V8 handler: the native side of "call", "register" and
// "async_call". It answers five functions inside the renderer and hands every
// other call to the renderer's bridge.
#pragma once

#include <memory>

#include "browser/CefJSBridge.h"
#include "include/cef_v8.h"

namespace Json {
class Value;
}

namespace nim_cef {

class CefRenderV8Handler : public CefV8Handler {
 public:
  void AttachJSBridge(std::shared_ptr<CefJSBridge> bridge) { js_bridge_ = std::move(bridge); }
  // Binds the global functions on a context's global object.
  virtual void BindFunctions(CefRefPtr<CefV8Value> object) = 0;

 protected:
  std::shared_ptr<CefJSBridge> js_bridge_;
};

class CefJSHandler : public CefRenderV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;
  void BindFunctions(CefRefPtr<CefV8Value> object) override;

 private:
  bool ExecuteCall(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                   CefString& exception);
  IMPLEMENT_REFCOUNTING(CefJSHandler);
};

// Fills `list` from script arguments (numbers, strings, booleans, null; other
// values leave their index unset).
void V8ArgumentsToList(const CefV8ValueList& arguments, CefRefPtr<CefListValue> list);
// The arguments as text for the log; adds the bytes of their texts to
// `text_bytes` when given.
std::string V8ArgumentsToString(const CefV8ValueList& arguments, size_t* text_bytes = nullptr);
// Parses JSON text that came from a page; false (never an exception) for
// text that is not JSON or nests deeper than the reader allows.
bool ParsePageJson(const std::string& text, Json::Value* value);
// Opens an http or https address with the system's browser; false for any
// other address.
bool OpenWebAddress(const std::string& url);

}  // namespace nim_cef
