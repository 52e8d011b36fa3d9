// A script context: the JavaScriptCore context of one frame's document.
#pragma once

#include <jsc/jsc.h>

#include "include/cef_v8.h"

namespace cef_internal {

class RContext : public CefV8Context {
 public:
  RContext(JSCContext* context, guint64 page_id, int64_t frame_id);
  ~RContext() override;

  JSCContext* jsc() const { return context_; }
  // The context's function that calls a function for native code and
  // catches what it throws (see CallCatching); made on first use.
  JSCValue* CallHelper();
  // The context's global object, taken once (it never changes); a new
  // reference.
  JSCValue* NewGlobalRef();
  // The context's undefined value, made once; borrowed.
  JSCValue* Undefined();
  // The frame's document went away.
  void Invalidate() { valid_ = false; }

  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override;
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;

 private:
  JSCContext* context_;
  guint64 page_id_;
  int64_t frame_id_;
  bool valid_ = true;
  JSCValue* call_helper_ = nullptr;
  JSCValue* global_ = nullptr;
  JSCValue* undefined_ = nullptr;
  IMPLEMENT_REFCOUNTING(RContext);
};

// The context native code entered last, else the one script runs in.
JSCContext* CurrentJsc();

}  // namespace cef_internal
