/*
 * Stores each entry as a shared Value in a vector; typed getters go through At, which yields null
 * for an index out of range or of another type, so they return 0, false or empty instead. Setters
 * go through Put, which fails on a read-only list and fills gaps with nulls. SetList copies the
 * given list while PutList keeps it as given, and Copy copies nested lists as well.
 */
#include "src/shared/list_value.h"

#include <utility>

namespace cef_internal {

// Nested lists are copied too, and the copy is writable even if this list is read-only.
CefRefPtr<CefListValue> ListValueImpl::Copy() {
  CefRefPtr<ListValueImpl> copy = new ListValueImpl();
  for (const auto& value : values_) {
    auto item = std::make_shared<Value>(*value);
    if (item->list) item->list = item->list->Copy();
    copy->values_.push_back(item);
  }
  return copy.get();
}

// Growing adds null entries; shrinking drops the tail, e.g. SetSize(1) on three entries keeps only
// the first.
bool ListValueImpl::SetSize(size_t size) {
  if (read_only_) return false;
  while (values_.size() < size) values_.push_back(std::make_shared<Value>());
  values_.resize(size);
  return true;
}

bool ListValueImpl::Clear() {
  if (read_only_) return false;
  values_.clear();
  return true;
}

bool ListValueImpl::Remove(size_t index) {
  if (read_only_ || index >= values_.size()) return false;
  values_.erase(values_.begin() + static_cast<long>(index));
  return true;
}

cef_value_type_t ListValueImpl::GetType(size_t index) {
  return index < values_.size() ? values_[index]->type : VTYPE_INVALID;
}

bool ListValueImpl::GetBool(size_t index) {
  const Value* v = At(index, VTYPE_BOOL);
  return v ? v->b : false;
}

int ListValueImpl::GetInt(size_t index) {
  const Value* v = At(index, VTYPE_INT);
  return v ? v->i : 0;
}

// An integer entry also reads as a double (SetInt 3 gives 3.0), but GetInt on a double entry
// returns 0.
double ListValueImpl::GetDouble(size_t index) {
  if (const Value* v = At(index, VTYPE_DOUBLE)) return v->d;
  if (const Value* v = At(index, VTYPE_INT)) return v->i;
  return 0;
}

CefString ListValueImpl::GetString(size_t index) {
  const Value* v = At(index, VTYPE_STRING);
  return v ? v->s : CefString();
}

// Returns the stored list itself, so changes made through it show up in this list.
CefRefPtr<CefListValue> ListValueImpl::GetList(size_t index) {
  const Value* v = At(index, VTYPE_LIST);
  return v ? v->list : nullptr;
}

bool ListValueImpl::SetNull(size_t index) { return Put(index, Value{}); }

bool ListValueImpl::SetBool(size_t index, bool value) {
  Value v;
  v.type = VTYPE_BOOL, v.b = value;
  return Put(index, std::move(v));
}

bool ListValueImpl::SetInt(size_t index, int value) {
  Value v;
  v.type = VTYPE_INT, v.i = value;
  return Put(index, std::move(v));
}

bool ListValueImpl::SetDouble(size_t index, double value) {
  Value v;
  v.type = VTYPE_DOUBLE, v.d = value;
  return Put(index, std::move(v));
}

bool ListValueImpl::SetString(size_t index, const CefString& value) {
  Value v;
  v.type = VTYPE_STRING, v.s = value;
  return Put(index, std::move(v));
}

// The list is copied, so later changes by the caller do not reach this entry; a null list is
// refused.
bool ListValueImpl::SetList(size_t index, CefRefPtr<CefListValue> value) {
  if (!value) return false;
  Value v;
  v.type = VTYPE_LIST, v.list = value->Copy();
  return Put(index, std::move(v));
}

bool ListValueImpl::PutString(size_t index, CefString&& value) {
  Value v;
  v.type = VTYPE_STRING, v.s = std::move(value);
  return Put(index, std::move(v));
}

bool ListValueImpl::PutList(size_t index, CefRefPtr<CefListValue> value) {
  if (!value) return false;
  Value v;
  v.type = VTYPE_LIST, v.list = value;
  return Put(index, std::move(v));
}

const ListValueImpl::Value* ListValueImpl::At(size_t index, cef_value_type_t type) const {
  if (index >= values_.size() || values_[index]->type != type) return nullptr;
  return values_[index].get();
}

// e.g. Put(3) on a one-entry list adds nulls at 1 and 2, then appends at 3.
bool ListValueImpl::Put(size_t index, Value&& value) {
  if (read_only_) return false;
  // Lists are mostly filled in order: the next index is appended as it is,
  // with no placeholder made first.
  while (values_.size() < index) values_.push_back(std::make_shared<Value>());
  auto item = std::make_shared<Value>(std::move(value));
  if (index == values_.size())
    values_.push_back(std::move(item));
  else
    values_[index] = std::move(item);
  return true;
}

}  // namespace cef_internal

CefRefPtr<CefListValue> CefListValue::Create() { return new cef_internal::ListValueImpl(); }
