// CefString's UTF-8 edge goes through the platform's code-page conversions.
#include "include/cef_base.h"
#include "win32/base/codepage.h"

void CefString::FromString(const std::string& utf8) { str_ = win32::Utf8ToWide(utf8); }

std::string CefString::ToString() const { return win32::WideToUtf8(str_); }
