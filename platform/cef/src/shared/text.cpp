// CefString's UTF-8 edge goes through the platform's code-page conversions.
#include "include/cef_base.h"
#include "win32/base/codepage.h"
#include "win32/base/utf8.h"

void CefString::FromString(std::string&& utf8) {
  // Clean UTF-8 is kept as it came; anything else is repaired through the
  // wide form.
  if (win32::IsWellFormedUtf8(utf8.data(), utf8.size())) {
    utf8_ = std::move(utf8), has_utf8_ = true;
    wide_.clear(), has_wide_ = false;
  } else {
    wide_ = win32::Utf8ToWide(utf8), has_wide_ = true;
    utf8_.clear(), has_utf8_ = false;
  }
}

const std::string& CefString::utf8() const {
  if (!has_utf8_) {
    utf8_ = win32::WideToUtf8(wide_);
    has_utf8_ = true;
  }
  return utf8_;
}

const std::wstring& CefString::wstr() const {
  if (!has_wide_) {
    wide_ = win32::Utf8ToWide(utf8_);
    has_wide_ = true;
  }
  return wide_;
}
