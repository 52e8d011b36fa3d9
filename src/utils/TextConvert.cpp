#include "utils/TextConvert.h"

#include "win32/base/codepage.h"

// These keep the text up to the first NUL, so anything after an embedded NUL
// is dropped (the win32 helpers keep it).
namespace {

std::string UpToNul(const std::string& text) { return std::string(text.c_str()); }
std::wstring UpToNul(const std::wstring& text) { return std::wstring(text.c_str()); }

}  // namespace

std::string WideToAnsi(const std::wstring& text) { return win32::WideToAnsi(UpToNul(text)); }

std::wstring AnsiToWide(const std::string& text) { return win32::AnsiToWide(UpToNul(text)); }

std::wstring Utf8ToWide(const std::string& text) { return win32::Utf8ToWide(UpToNul(text)); }

std::string WideToUtf8(const std::wstring& text) { return win32::WideToUtf8(UpToNul(text)); }

std::string AnsiToUtf8(const std::string& text) { return WideToUtf8(AnsiToWide(text)); }
