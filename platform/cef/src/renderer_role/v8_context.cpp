/*
 * Wraps a JSCContext it holds a reference to, with a call helper, global object and undefined
 * value made lazily and released in the destructor. Enter and Exit push and remove the context on
 * the process-wide entered stack. CurrentJsc and GetCurrentContext prefer that stack's innermost
 * entry over the context script is running in.
 */
#include "src/renderer_role/v8_context.h"

#include "src/renderer_role/renderer_browser.h"
#include "src/renderer_role/renderer_state.h"
#include "src/renderer_role/v8_value.h"

namespace cef_internal {

RContext::RContext(JSCContext* context, guint64 page_id, int64_t frame_id)
    : context_(JSC_CONTEXT(g_object_ref(context))), page_id_(page_id), frame_id_(frame_id) {}

RContext::~RContext() {
  if (call_helper_) g_object_unref(call_helper_);
  if (global_) g_object_unref(global_);
  if (undefined_) g_object_unref(undefined_);
  g_object_unref(context_);
}

JSCValue* RContext::CallHelper() {
  // Made once per context and kept until the context is destroyed.
  if (!call_helper_) call_helper_ = NewCallHelper(context_);
  return call_helper_;
}

CefRefPtr<CefBrowser> RContext::GetBrowser() { return BrowserById(page_id_); }

CefRefPtr<CefFrame> RContext::GetFrame() {
  RBrowser* browser = BrowserById(page_id_);
  // Null once the page or frame record is gone, or the frame is detached.
  return browser ? browser->GetFrame(frame_id_) : nullptr;
}

JSCValue* RContext::NewGlobalRef() {
  // The cached reference stays here; each call hands out a further reference the caller must
  // release.
  if (!global_) global_ = jsc_context_get_global_object(context_);
  return global_ ? JSC_VALUE(g_object_ref(global_)) : nullptr;
}

JSCValue* RContext::Undefined() {
  if (!undefined_) undefined_ = jsc_value_new_undefined(context_);
  return undefined_;
}

CefRefPtr<CefV8Value> RContext::GetGlobal() { return RValue::Wrap(NewGlobalRef()); }

bool RContext::Enter() {
  // Entries nest, and the same context may be pushed more than once.
  RendererRoleState().entered.push_back(this);
  return true;
}

bool RContext::Exit() {
  auto& entered = RendererRoleState().entered;
  // Removes the innermost occurrence, so nested Enter/Exit pairs of one context balance; e.g. [A,
  // B, A] after A's Exit becomes [A, B]. False when the context was not entered.
  for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
    if (it->get() == this) {
      entered.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

bool RContext::IsSame(CefRefPtr<CefV8Context> that) {
  auto* other = static_cast<RContext*>(that.get());
  // Same underlying JSCContext, not necessarily the same wrapper.
  return other && other->context_ == context_;
}

bool RContext::Eval(const CefString& code, const CefString& script_url, int start_line,
                    CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
  std::string text = code.ToString(), uri = script_url.ToString();
  JSCValue* result = jsc_context_evaluate_with_source_uri(
      context_, text.c_str(), static_cast<gssize>(text.size()), uri.empty() ? nullptr : uri.c_str(),
      static_cast<guint>(start_line < 1 ? 1 : start_line));
  exception = TakeException(context_);
  // A pending exception means failure even if a result came back; that result is dropped and
  // retval left as it was.
  if (exception) {
    if (result) g_object_unref(result);
    return false;
  }
  retval = RValue::Wrap(result);
  return true;
}

JSCContext* CurrentJsc() {
  const auto& entered = RendererRoleState().entered;
  // Falls back to the context script is running in when nothing was entered.
  return entered.empty() ? jsc_context_get_current() : entered.back()->jsc();
}

}  // namespace cef_internal

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  using cef_internal::RendererRoleState;
  // An entered context wins; otherwise the running context, if it is live.
  if (!RendererRoleState().entered.empty()) return RendererRoleState().entered.back().get();
  const auto& contexts = RendererRoleState().contexts;
  auto it = contexts.find(jsc_context_get_current());
  return it == contexts.end() ? nullptr : it->second.get();
}

// Entered and current contexts are not told apart.
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }

bool CefV8Context::InContext() { return GetCurrentContext() != nullptr; }
