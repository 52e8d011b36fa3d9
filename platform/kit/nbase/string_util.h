// Small text helpers of the toolkit.
#pragma once

#include <cstdarg>
#include <string>

namespace nbase {

// Removes white space (ASCII white space and U+3000) at both ends.
void TrimInPlaceWide(std::wstring& text);
void TrimInPlace(std::string& text);
// printf-style formatting into a new string of any length (wide: glibc
// rules, %ls for wide strings, %s for narrow ones).
std::wstring FormatToWideString(const wchar_t* format, ...);
std::string FormatToString(const char* format, ...);
std::wstring FormatToWideStringV(const wchar_t* format, va_list args);
std::string FormatToStringV(const char* format, va_list args);
// Base64 with the standard alphabet and "=" padding. Decoding is strict: the
// length must be a multiple of 4 with at most two "=" at the end, and any
// other character fails; `bytes` is emptied first, so it stays empty on
// failure.
std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string* bytes);

}  // namespace nbase
