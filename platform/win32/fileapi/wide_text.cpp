#include "win32/fileapi/wide_text.h"

#include <locale.h>
#include <wctype.h>

#include <cwchar>

#include "win32/base/codepage.h"

namespace win32 {

namespace {

std::wstring Decode(UINT code_page, const char* text, size_t size) {
  if (text == nullptr || size == 0) return std::wstring();
  int needed = MultiByteToWideChar(code_page, 0, text, static_cast<int>(size), nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(needed), L'\0');
  int n = MultiByteToWideChar(code_page, 0, text, static_cast<int>(size), &out[0], needed);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Encode(UINT code_page, const wchar_t* text, size_t size) {
  if (text == nullptr || size == 0) return std::string();
  int needed = WideCharToMultiByte(code_page, 0, text, static_cast<int>(size), nullptr, 0,
                                   nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<size_t>(needed), '\0');
  int n = WideCharToMultiByte(code_page, 0, text, static_cast<int>(size), &out[0], needed,
                              nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

locale_t FoldLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

}  // namespace

std::string WideToUtf8Text(const wchar_t* text) {
  return text == nullptr ? std::string() : Encode(CP_UTF8, text, std::wcslen(text));
}

std::string WideToUtf8Text(const std::wstring& text) {
  return Encode(CP_UTF8, text.data(), text.size());
}

std::wstring Utf8ToWideText(const std::string& text) {
  return Decode(CP_UTF8, text.data(), text.size());
}

std::wstring AnsiToWideText(const char* text) {
  return text == nullptr ? std::wstring() : Decode(CP_ACP, text, std::char_traits<char>::length(text));
}

std::string WideToAnsiText(const std::wstring& text) {
  return Encode(CP_ACP, text.data(), text.size());
}

wchar_t FoldCase(wchar_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  locale_t locale = FoldLocale();
  return locale ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

std::wstring FoldCase(const std::wstring& text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = FoldCase(c);
  return out;
}

bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

}  // namespace win32
