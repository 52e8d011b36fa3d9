// Code-page conversions (MultiByteToWideChar, WideCharToMultiByte).
// CP_ACP is the locale's character set, CP_UTF8 is UTF-8 and 936 is GBK.
// Wide text is wchar_t (UTF-32 on Linux).
#pragma once

#include <string>

#include "win32/base/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_GBK = 936;
constexpr DWORD MB_PRECOMPOSED = 0x1;

// Same contract as Win32: a source length of -1 includes the terminator in
// the count; a destination size of 0 asks for the needed size; 0 is returned
// on failure (unknown code page, destination too small).
int MultiByteToWideChar(UINT code_page, DWORD flags, const char* src, int src_len,
                        wchar_t* dst, int dst_len);
int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* src, int src_len,
                        char* dst, int dst_len, const char* default_char,
                        BOOL* used_default_char);

namespace win32 {

// Whole-text conversions over the same code pages. Embedded NULs are kept;
// text in an unknown character set gives an empty result.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text);  // null gives an empty text
// The ANSI code page (the locale's character set).
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

}  // namespace win32
