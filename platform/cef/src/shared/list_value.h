// The counted value list behind CefListValue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "include/cef_values.h"

namespace cef_internal {

class ListValueImpl : public CefListValue {
 public:
  explicit ListValueImpl(bool read_only = false) : read_only_(read_only) {}

  // Lists read from a received message cannot be changed.
  void MakeReadOnly() { read_only_ = true; }

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }
  CefRefPtr<CefListValue> Copy() override;

  bool SetSize(size_t size) override;
  size_t GetSize() override { return values_.size(); }
  bool Clear() override;
  bool Remove(size_t index) override;

  cef_value_type_t GetType(size_t index) override;
  bool GetBool(size_t index) override;
  int GetInt(size_t index) override;
  double GetDouble(size_t index) override;
  CefString GetString(size_t index) override;
  CefRefPtr<CefListValue> GetList(size_t index) override;

  bool SetNull(size_t index) override;
  bool SetBool(size_t index, bool value) override;
  bool SetInt(size_t index, int value) override;
  bool SetDouble(size_t index, double value) override;
  bool SetString(size_t index, const CefString& value) override;
  bool SetList(size_t index, CefRefPtr<CefListValue> value) override;

  // For the message decoder: the entry takes the text or the list itself,
  // without the copy that the setters above make.
  bool PutString(size_t index, CefString&& value);
  bool PutList(size_t index, CefRefPtr<CefListValue> value);

 private:
  struct Value {
    cef_value_type_t type = VTYPE_NULL;
    bool b = false;
    int i = 0;
    double d = 0;
    CefString s;
    CefRefPtr<CefListValue> list;
  };

  const Value* At(size_t index, cef_value_type_t type) const;
  bool Put(size_t index, Value&& value);

  bool read_only_;
  std::vector<std::shared_ptr<Value>> values_;
  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

}  // namespace cef_internal
