#include "kit/nbase/string_util.h"

#include <glib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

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

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string Base64Encode(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = encoded ? encoded : "";
  g_free(encoded);
  return out;
}

bool Base64Decode(const std::string& text, std::string* bytes) {
  if (!bytes) return false;
  bytes->clear();
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return false;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const char* p = std::strchr(kAlphabet, text[i]);
    if (text[i] == '\0' || p == nullptr) return false;  // "=" inside the text too
    buffer = (buffer << 6) | static_cast<unsigned>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  bytes->swap(out);
  return true;
}

}  // namespace nbase
