/*
 * Lets script call native handlers. NewNativeFunction makes a variadic script function that
 * carries a NativeFunction (handler and name), deleted when the function is destroyed. Each call
 * enters the calling context if it is live, wraps the arguments and receiver, and runs the
 * handler's Execute. It then turns the handler's exception or return value into the script result.
 */
#include "src/renderer_role/native_function.h"

#include "src/renderer_role/renderer_state.h"
#include "src/renderer_role/v8_context.h"
#include "src/renderer_role/v8_value.h"

namespace cef_internal {

namespace {

struct NativeFunction {
  CefRefPtr<CefV8Handler> handler;
  std::string name;
};

// Each argument gets its own reference before it is wrapped; a null array gives an empty list.
CefV8ValueList ArgumentsOf(GPtrArray* args) {
  CefV8ValueList arguments;
  for (guint i = 0; args && i < args->len; ++i) {
    auto* value = static_cast<JSCValue*>(g_ptr_array_index(args, i));
    arguments.push_back(RValue::Wrap(JSC_VALUE(g_object_ref(value))));
  }
  return arguments;
}

// The handler's answer as script sees it: its exception thrown, or its
// return value (undefined when it set none).
JSCValue* AnswerOf(JSCContext* ctx, RContext* context, CefRefPtr<CefV8Value> retval,
                   const CefString& exception) {
  auto undefined = [&] {
    return context ? JSC_VALUE(g_object_ref(context->Undefined())) : jsc_value_new_undefined(ctx);
  };
  // A non-empty exception wins over any return value: it is thrown in the calling context and the
  // call itself answers undefined.
  if (!exception.empty()) {
    jsc_context_throw(ctx, exception.ToString().c_str());
    return undefined();
  }
  auto* r = static_cast<RValue*>(retval.get());
  // A handler that left retval null answers undefined.
  return r ? JSC_VALUE(g_object_ref(r->jsc())) : undefined();
}

// Runs the handler inside the calling context, so that values it creates
// belong there.
JSCValue* CallNative(GPtrArray* args, gpointer data) {
  auto* fn = static_cast<NativeFunction*>(data);
  JSCContext* ctx = jsc_context_get_current();
  CefRefPtr<CefV8Context> context;
  // A call from a context missing from the live map, such as one whose document was released, runs
  // with nothing entered and the bare global object as receiver.
  auto it = RendererRoleState().contexts.find(ctx);
  if (it != RendererRoleState().contexts.end()) context = it->second.get();
  if (context) context->Enter();
  CefV8ValueList arguments = ArgumentsOf(args);
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  CefRefPtr<CefV8Value> receiver =
      RValue::Wrap(context ? static_cast<RContext*>(context.get())->NewGlobalRef()
                           : jsc_context_get_global_object(ctx));
  CefRefPtr<CefV8Handler> handler = fn->handler;
  handler->Execute(fn->name, receiver, arguments, retval, exception);
  // Exit comes before the answer is built, so the entered stack is back where it was even when the
  // handler reported an exception.
  if (context) context->Exit();
  return AnswerOf(ctx, static_cast<RContext*>(context.get()), retval, exception);
}

}  // namespace

JSCValue* NewNativeFunction(JSCContext* ctx, const std::string& name,
                            CefRefPtr<CefV8Handler> handler) {
  // The destroy callback deletes the NativeFunction when the function goes away.
  return jsc_value_new_function_variadic(
      ctx, name.c_str(), G_CALLBACK(CallNative), new NativeFunction{handler, name},
      [](gpointer data) { delete static_cast<NativeFunction*>(data); }, JSC_TYPE_VALUE);
}

}  // namespace cef_internal

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
  JSCContext* ctx = cef_internal::CurrentJsc();
  // Null outside any context, or without a handler.
  if (!ctx || !handler) return nullptr;
  return cef_internal::RValue::Wrap(cef_internal::NewNativeFunction(ctx, name.ToString(), handler));
}
