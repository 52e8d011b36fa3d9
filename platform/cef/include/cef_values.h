// Counted value lists: what process messages carry between the browser and
// its renderers (strings, integers, doubles, booleans, null, nested lists).
#pragma once

#include <memory>
#include <vector>

#include "include/cef_base.h"

class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  // A list owned by a process message stays writable; a list read from a
  // received message is read-only.
  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  virtual CefRefPtr<CefListValue> Copy() = 0;

  virtual bool SetSize(size_t size) = 0;
  virtual size_t GetSize() = 0;
  virtual bool Clear() = 0;
  virtual bool Remove(size_t index) = 0;

  // Missing or mistyped entries read as VTYPE_INVALID, false, 0, 0.0, empty
  // text or null.
  virtual cef_value_type_t GetType(size_t index) = 0;
  virtual bool GetBool(size_t index) = 0;
  virtual int GetInt(size_t index) = 0;
  virtual double GetDouble(size_t index) = 0;
  virtual CefString GetString(size_t index) = 0;
  virtual CefRefPtr<CefListValue> GetList(size_t index) = 0;

  // Setting past the end grows the list; the gap is filled with null.
  virtual bool SetNull(size_t index) = 0;
  virtual bool SetBool(size_t index, bool value) = 0;
  virtual bool SetInt(size_t index, int value) = 0;
  virtual bool SetDouble(size_t index, double value) = 0;
  virtual bool SetString(size_t index, const CefString& value) = 0;
  // Stores a copy of the list.
  virtual bool SetList(size_t index, CefRefPtr<CefListValue> value) = 0;
};
