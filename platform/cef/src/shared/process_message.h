// The named message behind CefProcessMessage.
#pragma once

#include "include/cef_process_message.h"

namespace cef_internal {

// Holds a name and an argument list that must not be null; read-only status follows the list, so a
// message built on a received read-only list reports itself read-only, while Copy copies the list,
// which for ListValueImpl comes back writable.
class ProcessMessageImpl : public CefProcessMessage {
 public:
  ProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args)
      : name_(name), args_(args) {}

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return args_->IsReadOnly(); }
  CefRefPtr<CefProcessMessage> Copy() override {
    return new ProcessMessageImpl(name_, args_->Copy());
  }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return args_; }

 private:
  CefString name_;
  CefRefPtr<CefListValue> args_;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace cef_internal
