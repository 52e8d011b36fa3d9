/*
 * Lower-cases wide characters so names compare without regard to case: ASCII by adding 32, others
 * through towlower_l in a C.UTF-8 locale; the string fold and EqualsIgnoreCase apply it character
 * by character.
 */
#include "win32/fileapi/wide_text.h"

#include <locale.h>
#include <wctype.h>

namespace win32 {

namespace {

locale_t FoldLocale() {
  // Made once; a null result is kept, and FoldCase then leaves non-ASCII characters as they are.
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

}  // namespace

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
