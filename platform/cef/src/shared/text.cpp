// CefString's UTF-8 edge goes through the platform's code-page conversions.
#include "include/cef_base.h"
#include "win32/base/codepage.h"

namespace {

// Whether `text` is UTF-8 that the conversions would keep byte for byte:
// shortest forms, no surrogates, nothing beyond U+10FFFF.
bool IsCleanUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    unsigned cp;
    unsigned min;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned cc = p[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

void CefString::FromString(std::string&& utf8) {
  if (IsCleanUtf8(utf8)) {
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
