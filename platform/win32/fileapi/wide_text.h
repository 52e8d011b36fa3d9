// Case folding Windows applies to file, registry and profile names. The
// wide <-> UTF-8/ANSI conversions live in win32/base/codepage.h.
#pragma once

#include <string>

namespace win32 {

// Case folding independent of the process locale, so that every process
// compares names alike.
wchar_t FoldCase(wchar_t c);
std::wstring FoldCase(const std::wstring& text);
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);

}  // namespace win32
