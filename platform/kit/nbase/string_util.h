// Small text helpers of the toolkit.
#pragma once

#include <string>

namespace nbase {

// Removes white space (ASCII white space and U+3000) at both ends.
void TrimInPlaceWide(std::wstring& text);
void TrimInPlace(std::string& text);
// printf-style formatting into a new string (wide: glibc rules, %ls for
// wide strings, %s for narrow ones).
std::wstring FormatToWideString(const wchar_t* format, ...);
std::string FormatToString(const char* format, ...);
// Base64 with the standard alphabet and "=" padding. Decoding skips white
// space and fails on any other character outside the alphabet.
std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string* bytes);

}  // namespace nbase
