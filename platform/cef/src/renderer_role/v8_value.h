// Script values over JavaScriptCore.
#pragma once

#include <jsc/jsc.h>

#include <string>

#include "include/cef_v8.h"

namespace cef_internal {

class RValue : public CefV8Value {
 public:
  explicit RValue(JSCValue* value) : value_(value) {}  // takes the reference
  ~RValue() override { g_object_unref(value_); }
  // Null for a null value; takes the reference.
  static CefRefPtr<CefV8Value> Wrap(JSCValue* value);

  JSCValue* jsc() const { return value_; }

  bool IsValid() override { return true; }
  bool IsUndefined() override { return kind() == Kind::kUndefined; }
  bool IsNull() override { return kind() == Kind::kNull; }
  bool IsBool() override { return kind() == Kind::kBool; }
  bool IsInt() override;
  bool IsUInt() override;
  bool IsDouble() override { return kind() == Kind::kNumber; }
  bool IsDate() override;
  bool IsString() override { return kind() == Kind::kString; }
  bool IsObject() override { return kind() >= Kind::kObject; }
  bool IsArray() override { return kind() == Kind::kArray; }
  bool IsFunction() override { return kind() == Kind::kFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) override;

  bool GetBoolValue() override;
  int32_t GetIntValue() override;
  uint32_t GetUIntValue() override;
  double GetDoubleValue() override;
  CefString GetStringValue() override;

  bool HasValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                cef_v8_propertyattribute_t attribute) override;
  int GetArrayLength() override;

  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override;

  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) override;
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                   CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override;

 private:
  // What a value is never changes: a primitive keeps its type and value, an
  // object stays a function or an array or neither. Each argument is looked
  // at several times per call (log, dispatch), so it is asked once.
  enum class Kind : unsigned char {
    kUnknown, kOther, kUndefined, kNull, kBool, kNumber, kString, kObject, kFunction, kArray
  };
  Kind kind() { return kind_ != Kind::kUnknown ? kind_ : Classify(); }
  Kind Classify();

  JSCValue* value_;
  Kind kind_ = Kind::kUnknown;
  bool bool_ = false;   // a boolean's value
  double number_ = 0;   // a number's value
  // A string's text, read once: the handler reads each argument more than
  // once (log, dispatch), and script strings never change.
  std::string text_;
  bool has_text_ = false;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(RValue);
};

// A script string's text as UTF-8, whole (NUL characters kept, lone
// surrogates as U+FFFD).
std::string StringBytes(JSCValue* string);

// A script function h(f, t, ...args) that calls f with t as `this` and
// returns its result; when f throws, h sets h.thrown and h.error instead.
JSCValue* NewCallHelper(JSCContext* context);

// Takes (and clears) the exception a JavaScriptCore call left on `context`.
CefRefPtr<CefV8Exception> TakeException(JSCContext* context);

}  // namespace cef_internal
