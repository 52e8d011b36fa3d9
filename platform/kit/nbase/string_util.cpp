#include "kit/nbase/string_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "win32/base/base64.h"

namespace nbase {

namespace {
bool IsWideSpace(wchar_t c) { return c == 0x3000 || std::iswspace(static_cast<wint_t>(c)); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

void TrimInPlaceWide(std::wstring& text) {
  size_t begin = 0;
  while (begin < text.size() && IsWideSpace(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && IsWideSpace(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
}

void TrimInPlace(std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && IsSpace(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
}

std::wstring FormatToWideStringV(const wchar_t* format, va_list args) {
  if (!format) return std::wstring();
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list attempt;
    va_copy(attempt, args);
    int written = std::vswprintf(buffer.data(), buffer.size(), format, attempt);
    va_end(attempt);
    if (written >= 0 && static_cast<size_t>(written) < buffer.size()) {
      return std::wstring(buffer.data(), static_cast<size_t>(written));
    }
    // vswprintf does not tell the needed size; grow until it fits.
    if (buffer.size() > (1u << 26)) return std::wstring();
    buffer.resize(buffer.size() * 4);
  }
}

std::string FormatToStringV(const char* format, va_list args) {
  if (!format) return std::string();
  va_list measure;
  va_copy(measure, args);
  int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string result;
  if (needed > 0) {
    result.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(&result[0], result.size(), format, args);
    result.resize(static_cast<size_t>(needed));
  }
  return result;
}

std::wstring FormatToWideString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring result = FormatToWideStringV(format, args);
  va_end(args);
  return result;
}

std::string FormatToString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatToStringV(format, args);
  va_end(args);
  return result;
}

std::string Base64Encode(const std::string& bytes) { return win32::Base64Encode(bytes); }

bool Base64Decode(const std::string& text, std::string* bytes) {
  return win32::Base64Decode(text, bytes);
}

}  // namespace nbase
