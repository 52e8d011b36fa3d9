#include "kit/nbase/string_util.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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

namespace {

// Narrow "%s" arguments of a wide format are the program's own text, UTF-8,
// whatever the process's locale says (the C locale would refuse every
// non-ASCII byte).
locale_t Utf8CharacterTypes() {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8;
}

}  // namespace

std::wstring FormatToWideStringV(const wchar_t* format, va_list args) {
  if (!format) return std::wstring();
  locale_t utf8 = Utf8CharacterTypes();
  locale_t previous = utf8 != nullptr ? uselocale(utf8) : nullptr;
  // A memory stream grows with what is written, so the cost follows the
  // text's own length (vswprintf cannot tell the length it needs).
  wchar_t* buffer = nullptr;
  size_t size = 0;
  std::wstring result;
  if (FILE* stream = open_wmemstream(&buffer, &size)) {
    va_list attempt;
    va_copy(attempt, args);
    int written = std::vfwprintf(stream, format, attempt);
    va_end(attempt);
    std::fclose(stream);
    if (buffer != nullptr) result.assign(buffer, size);
    // An argument that is not UTF-8 ends the text there; keep what came
    // before and mark the cut.
    if (written < 0) result += L'\uFFFD';
  }
  std::free(buffer);
  if (previous != nullptr) uselocale(previous);
  return result;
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
