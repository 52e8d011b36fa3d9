#include "utils/TextConvert.h"

#include <vector>

#include "win32/base/codepage.h"

namespace {

// Measures with the terminator included, converts, and keeps the text up to
// the first NUL, so anything after an embedded NUL is dropped.
std::wstring ToWide(UINT code_page, DWORD flags, const std::string& text) {
  int needed = MultiByteToWideChar(code_page, flags, text.c_str(), -1, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<size_t>(needed) + 1, L'\0');
  if (MultiByteToWideChar(code_page, flags, text.c_str(), -1, buffer.data(), needed) <= 0) {
    return std::wstring();
  }
  return std::wstring(buffer.data());
}

std::string ToNarrow(UINT code_page, const std::wstring& text) {
  int needed =
      WideCharToMultiByte(code_page, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(needed) + 1, '\0');
  if (WideCharToMultiByte(code_page, 0, text.c_str(), -1, buffer.data(), needed, nullptr,
                          nullptr) <= 0) {
    return std::string();
  }
  return std::string(buffer.data());
}

}  // namespace

std::string WideToAnsi(const std::wstring& text) { return ToNarrow(CP_ACP, text); }

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  return ToWide(CP_ACP, MB_PRECOMPOSED, text);
}

std::wstring Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, 0, text); }

std::string WideToUtf8(const std::wstring& text) { return ToNarrow(CP_UTF8, text); }

std::string AnsiToUtf8(const std::string& text) { return WideToUtf8(AnsiToWide(text)); }
