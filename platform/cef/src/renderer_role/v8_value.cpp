#include "src/renderer_role/v8_value.h"

#include <cmath>
#include <vector>

#include "src/internal.h"
#include "src/renderer_role/v8_context.h"

namespace cef_internal {

namespace {

class RException : public CefV8Exception {
 public:
  explicit RException(const std::string& message) : message_(message) {}
  CefString GetMessage() override { return message_; }

 private:
  std::string message_;
  IMPLEMENT_REFCOUNTING(RException);
};

// Calls `fn` with `receiver` as `this`, through Function.prototype.apply.
JSCValue* CallWithReceiver(JSCContext* ctx, JSCValue* fn, JSCValue* receiver,
                           const std::vector<JSCValue*>& args) {
  JSCValue* apply = jsc_context_evaluate(
      ctx, "(function(f,t,a){return Function.prototype.apply.call(f,t,a);})", -1);
  JSCValue* array = jsc_value_new_array_from_garray(ctx, nullptr);
  for (size_t i = 0; i < args.size(); ++i)
    jsc_value_object_set_property_at_index(array, static_cast<guint>(i), args[i]);
  JSCValue* apply_args[] = {fn, receiver, array};
  JSCValue* result = jsc_value_function_callv(apply, 3, apply_args);
  g_object_unref(array);
  g_object_unref(apply);
  return result;
}

// A new value of the current context; null outside any context.
template <typename Make>
CefRefPtr<CefV8Value> NewValue(Make make) {
  JSCContext* ctx = CurrentJsc();
  return ctx ? RValue::Wrap(make(ctx)) : nullptr;
}

}  // namespace

CefRefPtr<CefV8Exception> TakeException(JSCContext* context) {
  JSCException* e = jsc_context_get_exception(context);
  if (!e) return nullptr;
  CefRefPtr<CefV8Exception> out = new RException(FromUtf8(jsc_exception_get_message(e)));
  jsc_context_clear_exception(context);
  return out;
}

CefRefPtr<CefV8Value> RValue::Wrap(JSCValue* value) {
  return value ? new RValue(value) : nullptr;
}

bool RValue::IsInt() {
  if (!jsc_value_is_number(value_)) return false;
  double d = jsc_value_to_double(value_);
  return d == static_cast<double>(static_cast<int32_t>(d)) && !(d == 0 && std::signbit(d)) &&
         d >= INT32_MIN && d <= INT32_MAX;
}

bool RValue::IsUInt() {
  if (!jsc_value_is_number(value_)) return false;
  double d = jsc_value_to_double(value_);
  return d >= 0 && d <= UINT32_MAX && d == static_cast<double>(static_cast<uint32_t>(d)) &&
         !(d == 0 && std::signbit(d));
}

bool RValue::IsDate() {
  return jsc_value_is_object(value_) && jsc_value_object_is_instance_of(value_, "Date");
}

bool RValue::IsSame(CefRefPtr<CefV8Value> that) {
  auto* other = static_cast<RValue*>(that.get());
  if (!other) return false;
  if (other->value_ == value_) return true;
  // The same object seen through two wrappers: strict equality in script.
  JSCContext* ctx = jsc_value_get_context(value_);
  JSCValue* eq = jsc_context_evaluate(ctx, "(function(a,b){return a===b;})", -1);
  JSCValue* args[] = {value_, other->value_};
  JSCValue* r = jsc_value_function_callv(eq, 2, args);
  bool same = r && jsc_value_to_boolean(r);
  if (r) g_object_unref(r);
  g_object_unref(eq);
  return same;
}

bool RValue::GetBoolValue() { return jsc_value_is_boolean(value_) && jsc_value_to_boolean(value_); }

int32_t RValue::GetIntValue() { return jsc_value_is_number(value_) ? jsc_value_to_int32(value_) : 0; }

uint32_t RValue::GetUIntValue() {
  if (!jsc_value_is_number(value_)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(jsc_value_to_double(value_)));
}

double RValue::GetDoubleValue() {
  return jsc_value_is_number(value_) ? jsc_value_to_double(value_) : 0;
}

CefString RValue::GetStringValue() {
  if (!jsc_value_is_string(value_)) return CefString();
  gchar* text = jsc_value_to_string(value_);
  CefString out = FromUtf8(text);
  g_free(text);
  return out;
}

bool RValue::HasValue(const CefString& key) {
  return jsc_value_is_object(value_) &&
         jsc_value_object_has_property(value_, key.ToString().c_str());
}

CefRefPtr<CefV8Value> RValue::GetValue(const CefString& key) {
  if (!jsc_value_is_object(value_)) return nullptr;
  return Wrap(jsc_value_object_get_property(value_, key.ToString().c_str()));
}

bool RValue::SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                      cef_v8_propertyattribute_t attribute) {
  auto* v = static_cast<RValue*>(value.get());
  if (!jsc_value_is_object(value_) || !v) return false;
  std::string name = key.ToString();
  if (attribute == V8_PROPERTY_ATTRIBUTE_NONE) {
    jsc_value_object_set_property(value_, name.c_str(), v->value_);
  } else {
    int flags = 0;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= JSC_VALUE_PROPERTY_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= JSC_VALUE_PROPERTY_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= JSC_VALUE_PROPERTY_CONFIGURABLE;
    jsc_value_object_define_property_data(value_, name.c_str(),
                                          static_cast<JSCValuePropertyFlags>(flags), v->value_);
  }
  return TakeException(jsc_value_get_context(value_)) == nullptr;
}

int RValue::GetArrayLength() {
  if (!jsc_value_is_array(value_)) return 0;
  JSCValue* length = jsc_value_object_get_property(value_, "length");
  int n = length ? jsc_value_to_int32(length) : 0;
  if (length) g_object_unref(length);
  return n;
}

bool RValue::ClearException() {
  exception_ = nullptr;
  return true;
}

CefRefPtr<CefV8Value> RValue::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                              const CefV8ValueList& arguments) {
  if (!jsc_value_is_function(value_)) return nullptr;
  JSCContext* ctx = jsc_value_get_context(value_);
  std::vector<JSCValue*> args;
  std::vector<JSCValue*> owned;  // undefined in place of null arguments
  for (const auto& a : arguments) {
    if (auto* v = static_cast<RValue*>(a.get())) {
      args.push_back(v->value_);
    } else {
      owned.push_back(jsc_value_new_undefined(ctx));
      args.push_back(owned.back());
    }
  }
  auto* receiver = static_cast<RValue*>(object.get());
  JSCValue* result =
      receiver && jsc_value_is_object(receiver->value_)
          ? CallWithReceiver(ctx, value_, receiver->value_, args)
          : jsc_value_function_callv(value_, static_cast<guint>(args.size()), args.data());
  for (JSCValue* v : owned) g_object_unref(v);
  exception_ = TakeException(ctx);
  if (exception_) {
    if (result) g_object_unref(result);
    return nullptr;
  }
  return Wrap(result);
}

CefRefPtr<CefV8Value> RValue::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                         CefRefPtr<CefV8Value> object,
                                                         const CefV8ValueList& arguments) {
  if (context) context->Enter();
  CefRefPtr<CefV8Value> result = ExecuteFunction(object, arguments);
  if (context) context->Exit();
  return result;
}

}  // namespace cef_internal

using cef_internal::NewValue;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return NewValue(jsc_value_new_undefined); }

CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return NewValue(jsc_value_new_null); }

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  return NewValue([value](JSCContext* ctx) { return jsc_value_new_boolean(ctx, value); });
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) { return CreateDouble(value); }

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) { return CreateDouble(value); }

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return NewValue([value](JSCContext* ctx) { return jsc_value_new_number(ctx, value); });
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  std::string text = value.ToString();
  return NewValue([&text](JSCContext* ctx) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* out = jsc_value_new_string_from_bytes(ctx, bytes);
    g_bytes_unref(bytes);
    return out;
  });
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject() {
  return NewValue([](JSCContext* ctx) { return jsc_value_new_object(ctx, nullptr, nullptr); });
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  return NewValue([length](JSCContext* ctx) {
    JSCValue* array = jsc_value_new_array_from_garray(ctx, nullptr);
    JSCValue* n = jsc_value_new_number(ctx, length < 0 ? 0 : length);
    jsc_value_object_set_property(array, "length", n);
    g_object_unref(n);
    return array;
  });
}
