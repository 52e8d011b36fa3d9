// Text helpers shared by the Win32 stand-ins: wide paths and names to the
// UTF-8 bytes Linux uses, and the case folding Windows applies to file,
// registry and profile names.
#pragma once

#include <string>

namespace win32 {

// Null gives an empty text.
std::string WideToUtf8Text(const wchar_t* text);
std::string WideToUtf8Text(const std::wstring& text);
std::wstring Utf8ToWideText(const std::string& text);
// The ANSI code page (the locale's character set).
std::wstring AnsiToWideText(const char* text);
std::string WideToAnsiText(const std::wstring& text);

// Case folding independent of the process locale, so that every process
// compares names alike.
wchar_t FoldCase(wchar_t c);
std::wstring FoldCase(const std::wstring& text);
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);

}  // namespace win32
