/*
 * Wraps script values for native code. RValue reads numbers, strings and properties through the
 * JavaScriptCore API. It calls functions through a per-context script helper that applies the
 * function and records what it threw. Exceptions reach native code as RException messages, taken
 * either from the context's pending exception (TakeException) or from the helper's thrown and
 * message properties (TakeThrown). The CefV8Value::Create functions make values in the context
 * CurrentJsc picks and return null outside any context.
 */
#include "src/renderer_role/v8_value.h"

#include <cmath>
#include <vector>

#include "src/internal.h"
#include "src/renderer_role/renderer_state.h"
#include "src/renderer_role/v8_context.h"

namespace cef_internal {

namespace {

// Holds just the message text.
class RException : public CefV8Exception {
 public:
  explicit RException(const std::string& message) : message_(message) {}
  CefString GetMessage() override { return message_; }

 private:
  std::string message_;
  IMPLEMENT_REFCOUNTING(RException);
};

// A new value of the current context; null outside any context.
template <typename Make>
CefRefPtr<CefV8Value> NewValue(Make make) {
  JSCContext* ctx = CurrentJsc();
  return ctx ? RValue::Wrap(make(ctx)) : nullptr;
}

// UTF-16 code units of valid UTF-8 text.
size_t Utf16Units(const char* text, size_t size) {
  // Counts lead bytes: each non-continuation byte is one unit, and a four-byte lead (0xF0 and up)
  // is two, as its character needs a surrogate pair. E.g. a, é and one emoji take 1+2+4 bytes and
  // give 1+1+2 = 4 units.
  size_t units = 0;
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string BytesOf(JSCValue* string) {
  // The size comes from the buffer, so embedded NULs are kept; a null buffer gives an empty
  // string.
  GBytes* bytes = jsc_value_to_string_as_bytes(string);
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  std::string out(data ? data : "", data ? size : 0);
  if (bytes) g_bytes_unref(bytes);
  return out;
}

}  // namespace

std::string StringBytes(JSCValue* string) {
  // The UTF-8 form holds NUL characters, but ends early at a lone
  // surrogate: such a text is made well-formed (U+FFFD) first.
  std::string text = BytesOf(string);
  JSCValue* length = jsc_value_object_get_property(string, "length");
  // A missing length reads as 0.
  size_t units = length ? static_cast<size_t>(jsc_value_to_double(length)) : 0;
  if (length) g_object_unref(length);
  // Equal counts mean no character was lost; e.g. a length of 3 against 2 counted units sends the
  // string through toWellFormed.
  if (units == Utf16Units(text.data(), text.size())) return text;
  // A non-string result is ignored. When the call gives no value, its exception is cleared, and
  // the text read first is kept.
  JSCValue* fixed = jsc_value_object_invoke_method(string, "toWellFormed", G_TYPE_NONE);
  if (fixed && jsc_value_is_string(fixed)) text = BytesOf(fixed);
  if (fixed)
    g_object_unref(fixed);
  else
    TakeException(jsc_value_get_context(string));
  return text;
}

JSCValue* NewCallHelper(JSCContext* context) {
  // Reflect.apply and String are taken once, so that a page replacing them
  // later changes nothing here.
  return jsc_context_evaluate(
      context,
      "(function (apply, text) {"
      "  var h = function (f, t) {"
      "    var a = [];"
      "    for (var i = 2; i < arguments.length; ++i) a[i - 2] = arguments[i];"
      "    h.thrown = false;"
      "    try { return apply(f, t, a); } catch (e) {"
      "      h.thrown = true;"
      "      try { h.message = text(e && e.message !== undefined ? e.message : e); }"
      "      catch (e2) { h.message = ''; }"
      "    }"
      "  };"
      "  return h;"
      "})(Reflect.apply, String)",
      -1);
}

// The exception the helper caught in its last call, if any.
CefRefPtr<CefV8Exception> TakeThrown(JSCValue* helper) {
  // A true thrown flag becomes an exception whose message is the helper's message when it is a
  // string, else empty.
  JSCValue* thrown = jsc_value_object_get_property(helper, "thrown");
  bool was_thrown = thrown && jsc_value_to_boolean(thrown);
  if (thrown) g_object_unref(thrown);
  if (!was_thrown) return nullptr;
  JSCValue* message = jsc_value_object_get_property(helper, "message");
  std::string text = message && jsc_value_is_string(message) ? StringBytes(message) : std::string();
  if (message) g_object_unref(message);
  return new RException(text);
}

CefRefPtr<CefV8Exception> TakeException(JSCContext* context) {
  // Clears the pending exception so later calls in the context start clean; null when none is
  // pending.
  JSCException* e = jsc_context_get_exception(context);
  if (!e) return nullptr;
  CefRefPtr<CefV8Exception> out = new RException(FromUtf8(jsc_exception_get_message(e)));
  jsc_context_clear_exception(context);
  return out;
}

CefRefPtr<CefV8Value> RValue::Wrap(JSCValue* value) {
  // Null in gives null out, so failed lookups reach callers as null values.
  return value ? new RValue(value) : nullptr;
}

// Page numbers may be anything (Date.now(), 3e9, NaN, Infinity): the range
// is checked before any cast to an integer.
bool RValue::IsInt() {
  if (!jsc_value_is_number(value_)) return false;
  double d = jsc_value_to_double(value_);
  // Whole doubles in int32 range, without -0. E.g. 3e9 fails the range check, 2.5 fails the trunc
  // check, and NaN fails every comparison.
  return d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d) && !(d == 0 && std::signbit(d));
}

bool RValue::IsUInt() {
  if (!jsc_value_is_number(value_)) return false;
  // The same rules for uint32: 4294967295 passes, -1 and 4294967296 do not.
  double d = jsc_value_to_double(value_);
  return d >= 0 && d <= UINT32_MAX && d == std::trunc(d) && !(d == 0 && std::signbit(d));
}

bool RValue::IsDate() {
  return jsc_value_is_object(value_) && jsc_value_object_is_instance_of(value_, "Date");
}

bool RValue::IsSame(CefRefPtr<CefV8Value> that) {
  auto* other = static_cast<RValue*>(that.get());
  if (!other) return false;
  // The same JSCValue pointer needs no call into script.
  if (other->value_ == value_) return true;
  // The same object seen through two wrappers: strict equality in script.
  JSCContext* ctx = jsc_value_get_context(value_);
  JSCValue* eq = jsc_context_evaluate(ctx, "(function(a,b){return a===b;})", -1);
  JSCValue* args[] = {value_, other->value_};
  // A failed call, giving no result, counts as not the same.
  JSCValue* r = jsc_value_function_callv(eq, 2, args);
  bool same = r && jsc_value_to_boolean(r);
  if (r) g_object_unref(r);
  g_object_unref(eq);
  return same;
}

// Non-booleans read as false, without script truthiness.
bool RValue::GetBoolValue() { return jsc_value_is_boolean(value_) && jsc_value_to_boolean(value_); }

// Non-numbers read as 0.
int32_t RValue::GetIntValue() { return jsc_value_is_number(value_) ? jsc_value_to_int32(value_) : 0; }

uint32_t RValue::GetUIntValue() {
  // Script's own ToUint32: modulo 2^32, 0 for NaN and the infinities.
  return jsc_value_is_number(value_) ? static_cast<uint32_t>(jsc_value_to_int32(value_)) : 0;
}

double RValue::GetDoubleValue() {
  return jsc_value_is_number(value_) ? jsc_value_to_double(value_) : 0;
}

CefString RValue::GetStringValue() {
  // The UTF-8 text is made once per wrapper and cached; a non-string gives an empty string and
  // caches nothing.
  if (!has_text_) {
    if (!jsc_value_is_string(value_)) return CefString();
    text_ = StringBytes(value_);
    has_text_ = true;
  }
  return CefString(text_);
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
  // Fails on a non-object target or a null value.
  if (!jsc_value_is_object(value_) || !v) return false;
  std::string name = key.ToString();
  // No attributes means a plain assignment. Any attribute defines a data property whose flags are
  // the attributes inverted; e.g. READONLY alone gives enumerable and configurable but not
  // writable.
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
  // Success means no exception was pending afterwards; any pending one, including one left before
  // this call, is cleared here.
  return TakeException(jsc_value_get_context(value_)) == nullptr;
}

int RValue::GetArrayLength() {
  if (!jsc_value_is_array(value_)) return 0;
  JSCValue* length = jsc_value_object_get_property(value_, "length");
  // Non-arrays, including array-like objects, read 0.
  int n = length ? jsc_value_to_int32(length) : 0;
  if (length) g_object_unref(length);
  return n;
}

bool RValue::ClearException() {
  // Forgets the exception from the last ExecuteFunction; nothing in script is touched.
  exception_ = nullptr;
  return true;
}

CefRefPtr<CefV8Value> RValue::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                              const CefV8ValueList& arguments) {
  if (!jsc_value_is_function(value_)) return nullptr;
  JSCContext* ctx = jsc_value_get_context(value_);
  // Calls go through the context's helper: it sets `this` and catches what
  // the function throws, since an exception crossing into C costs WebKit a
  // native stack trace (about half a millisecond).
  JSCValue* helper = nullptr;
  RContext* context = nullptr;
  // A live context reuses its cached helper; any other context gets a new helper for this call.
  auto it = RendererRoleState().contexts.find(ctx);
  if (it != RendererRoleState().contexts.end()) {
    context = it->second.get();
    helper = JSC_VALUE(g_object_ref(context->CallHelper()));
  } else {
    helper = NewCallHelper(ctx);
  }
  std::vector<JSCValue*> owned;  // undefined in place of null arguments
  // Null arguments and a non-object receiver become undefined. For contexts that are not live,
  // those values are made here and released after the call.
  auto undefined = [&] {
    if (context) return context->Undefined();
    owned.push_back(jsc_value_new_undefined(ctx));
    return owned.back();
  };
  auto* receiver = static_cast<RValue*>(object.get());
  // The helper gets the function, the receiver, then the arguments; e.g. f(1, 2) with no receiver
  // runs as helper(f, undefined, 1, 2).
  std::vector<JSCValue*> args = {value_, receiver && jsc_value_is_object(receiver->value_)
                                             ? receiver->value_
                                             : undefined()};
  for (const auto& a : arguments) {
    auto* v = static_cast<RValue*>(a.get());
    args.push_back(v ? v->value_ : undefined());
  }
  JSCValue* result = jsc_value_function_callv(helper, static_cast<guint>(args.size()), args.data());
  for (JSCValue* v : owned) g_object_unref(v);
  // The context's pending exception is checked first. The helper's flag is read only for an
  // undefined or missing result, since a caught throw makes the helper return undefined. A
  // function that returns undefined normally leaves thrown false and gives no exception.
  exception_ = TakeException(ctx);
  if (!exception_ && (!result || jsc_value_is_undefined(result))) exception_ = TakeThrown(helper);
  g_object_unref(helper);
  // On an exception the result is dropped and null returned; exception_ stays until ClearException
  // or the next call.
  if (exception_) {
    if (result) g_object_unref(result);
    return nullptr;
  }
  return Wrap(result);
}

CefRefPtr<CefV8Value> RValue::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                         CefRefPtr<CefV8Value> object,
                                                         const CefV8ValueList& arguments) {
  // The context is entered just for this call, so CurrentJsc and GetCurrentContext see it in any
  // handler the function reaches.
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

// Integers become script numbers; IsInt and IsUInt later tell whole values apart.
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) { return CreateDouble(value); }

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) { return CreateDouble(value); }

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return NewValue([value](JSCContext* ctx) { return jsc_value_new_number(ctx, value); });
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  const std::string& text = value.utf8();
  return NewValue([&text](JSCContext* ctx) {
    // Script makes its own copy of the text.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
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
    // An empty array whose length is then set, leaving holes; a negative length becomes 0.
    JSCValue* array = jsc_value_new_array_from_garray(ctx, nullptr);
    JSCValue* n = jsc_value_new_number(ctx, length < 0 ? 0 : length);
    jsc_value_object_set_property(array, "length", n);
    g_object_unref(n);
    return array;
  });
}
