// Page arguments through the bridge's conversions: script values made from
// the input (numbers of any bit pattern, texts of any UTF-16 code units,
// NUL and lone surrogates included, and the other kinds) go through the
// value accessors, the list the handler builds, its log text, the process
// message encoding there and back, and the JSON reading of a page's text.
#include <json/json.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "browser/CefJSHandler.h"
#include "src/internal.h"
#include "src/renderer_role/v8_value.h"

namespace {

JSCContext* Context() {
  // One context is created on first use and kept for the whole run, so every value shares it.
  static JSCContext* context = jsc_context_new();
  return context;
}

JSCValue* Evaluate(const char* script) { return jsc_context_evaluate(Context(), script, -1); }

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  // Past the end, Byte returns 0 and Take returns a zero-filled value, so a short input still
  // yields values.
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <typename T>
  T Take() {
    T value{};
    // n is the number of bytes left, capped at sizeof(T); the inner min keeps the subtraction from
    // wrapping. E.g. with 3 bytes left, Take<double> fills 3 bytes and leaves the other 5 zero.
    size_t n = std::min(sizeof(T), size_ - std::min(at_, size_));
    std::memcpy(&value, data_ + at_, n);
    at_ += n;
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A script string of the given UTF-16 code units.
JSCValue* StringOfUnits(const std::vector<uint16_t>& units) {
  // The function is evaluated once and kept; fromCharCode takes each number as one UTF-16 code
  // unit, so NUL and lone surrogates pass through unchanged.
  static JSCValue* from = Evaluate("(function (a) { return String.fromCharCode.apply(null, a); })");
  GPtrArray* array = g_ptr_array_new_with_free_func(g_object_unref);
  // The pointer array owns the numbers through g_object_unref and releases them when it is
  // unreffed below.
  for (uint16_t u : units) g_ptr_array_add(array, jsc_value_new_number(Context(), u));
  JSCValue* list = jsc_value_new_array_from_garray(Context(), array);
  g_ptr_array_unref(array);
  JSCValue* text = jsc_value_function_call(from, JSC_TYPE_VALUE, list, G_TYPE_NONE);
  g_object_unref(list);
  return text;
}

JSCValue* NextValue(Input& in) {
  // The first byte chooses one of nine kinds by remainder; e.g. 11 % 9 = 2 gives a string.
  switch (in.Byte() % 9) {
    case 0: return jsc_value_new_number(Context(), in.Take<double>());
    case 1: return jsc_value_new_number(Context(), in.Take<int32_t>());
    case 2: {
      // Byte() % 32 gives 0 to 31 code units.
      std::vector<uint16_t> units(in.Byte() % 32);
      for (auto& u : units) u = in.Take<uint16_t>();
      return StringOfUnits(units);
    }
    case 3: return jsc_value_new_boolean(Context(), in.Byte() & 1);
    case 4: return jsc_value_new_null(Context());
    case 5: return jsc_value_new_undefined(Context());
    case 6: return Evaluate("({a: 1})");
    case 7: return Evaluate("[1, 2]");
    default: return Evaluate("(function () {})");
  }
}

bool SameEntry(CefRefPtr<CefListValue> a, CefRefPtr<CefListValue> b, size_t i) {
  // Types must match first; two NaNs count as the same because NaN compares unequal to itself, and
  // kinds other than the four checked always count as the same.
  if (a->GetType(i) != b->GetType(i)) return false;
  switch (a->GetType(i)) {
    case VTYPE_INT: return a->GetInt(i) == b->GetInt(i);
    case VTYPE_BOOL: return a->GetBool(i) == b->GetBool(i);
    case VTYPE_DOUBLE: {
      double x = a->GetDouble(i), y = b->GetDouble(i);
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case VTYPE_STRING: return a->GetString(i).ToString() == b->GetString(i).ToString();
    default: return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  CefV8ValueList arguments;
  // At most 16 arguments are built, however long the input is.
  while (!in.empty() && arguments.size() < 16) {
    arguments.push_back(cef_internal::RValue::Wrap(NextValue(in)));
  }
  for (const auto& v : arguments) {
    if (!v) continue;
    (void)v->GetIntValue(), (void)v->GetUIntValue(), (void)v->GetDoubleValue();
    // A value reported as int or uint must read back as the same number through the double
    // accessor.
    if (v->IsInt() && static_cast<double>(v->GetIntValue()) != v->GetDoubleValue()) __builtin_trap();
    if (v->IsUInt() && static_cast<double>(v->GetUIntValue()) != v->GetDoubleValue()) __builtin_trap();
    if (v->IsString()) {
      std::string text = v->GetStringValue().ToString();
      Json::Value parsed;
      (void)nim_cef::ParsePageJson(text, &parsed);
    }
  }
  CefRefPtr<CefListValue> list = CefListValue::Create();
  nim_cef::V8ArgumentsToList(arguments, list);
  (void)nim_cef::V8ArgumentsToString(arguments);

  // Every entry survives the message encoding unchanged.
  GVariant* variant = g_variant_ref_sink(cef_internal::ListToVariant(list));
  CefRefPtr<CefListValue> back = cef_internal::ListFromVariant(variant);
  g_variant_unref(variant);
  if (back->GetSize() != list->GetSize()) __builtin_trap();
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (!SameEntry(list, back, i)) __builtin_trap();
  }
  return 0;
}
