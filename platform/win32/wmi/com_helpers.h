// Scope holders for the COM objects the client's code uses (interfaces,
// BSTR, VARIANT, apartments): each releases what it holds on every way out,
// exceptions included.
#pragma once

#include <string>

#include "win32/wmi/com.h"

namespace win32 {

// One reference to an interface.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  // For a call that hands out a new reference; drops the one held first.
  T** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

class ComBstr {
 public:
  explicit ComBstr(const std::wstring& text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~ComBstr() { SysFreeString(b_); }
  ComBstr(const ComBstr&) = delete;
  ComBstr& operator=(const ComBstr&) = delete;
  BSTR get() const { return b_; }

 private:
  BSTR b_;
};

struct ComVariant {
  VARIANT value;
  ComVariant() { VariantInit(&value); }
  ~ComVariant() { VariantClear(&value); }
  ComVariant(const ComVariant&) = delete;
  ComVariant& operator=(const ComVariant&) = delete;
};

// Pairs a successful COM initialisation of this thread with one
// uninitialisation.
class ComApartment {
 public:
  explicit ComApartment(DWORD coinit = COINIT_APARTMENTTHREADED)
      : hr_(CoInitializeEx(nullptr, coinit)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace win32
