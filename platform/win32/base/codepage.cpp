/*
 * Implements the code-page calls and the string helpers on one path. Each resolves the code page
 * to a character set with CharsetOf and converts the whole text through ToWide or ToNarrow. Only
 * then is the result measured or copied into the caller's buffer. UTF-8 is converted directly;
 * other known sets go through iconv.
 */
#include "win32/base/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>

#include "win32/base/utf8.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

std::wstring DecodeUtf8(const char* s, size_t n) {
  std::wstring out;
  // Each decoded character takes at least one byte, so n characters is an upper bound.
  out.reserve(n);
  win32::ForEachUtf8Char(s, n, [&out](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
  return out;
}

std::string EncodeUtf8(const wchar_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char bytes[4];
    // bytes holds the longest UTF-8 encoding, four bytes; the helper's return tells how many to
    // append.
    out.append(bytes, win32::EncodeUtf8Char(static_cast<char32_t>(s[i]), bytes));
  }
  return out;
}

// The character set a code page stands for; empty means UTF-8 handled here.
std::string CharsetOf(UINT code_page) {
  if (code_page == CP_UTF8) return std::string();
  if (code_page == CP_GBK) return "GBK";
  // Any code page other than UTF-8, GBK and the ANSI one is unknown and marked "?", which makes
  // the conversion fail.
  if (code_page != CP_ACP) return "?";
  const char* set = nl_langinfo(CODESET);
  std::string name = set ? set : "";
  if (name == "UTF-8" || name == "utf8" || name == "UTF8") return std::string();
  // A locale naming UTF-8 is handled as UTF-8 here; one naming nothing falls back to a fixed
  // default set.
  return name.empty() ? "ANSI_X3.4-1968" : name;
}

bool IconvDecode(const std::string& charset, const char* s, size_t n, std::wstring* out) {
  iconv_t cd = iconv_open("WCHAR_T", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = const_cast<char*>(s);
  size_t in_left = n;
  while (in_left > 0) {
    wchar_t buf[256];
    char* o = reinterpret_cast<char*>(buf);
    size_t o_left = sizeof(buf);
    // iconv converts as much as fits, advancing in and shrinking in_left; E2BIG only means buf is
    // full, so the loop appends it and goes on.
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out->append(buf, (sizeof(buf) - o_left) / sizeof(wchar_t));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // Stopping at a bad byte would lose the rest of the text, so each such byte becomes one
      // U+FFFD and decoding resumes right after it.
      out->push_back(kReplacement);  // invalid or truncated: skip one byte
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return true;
}

bool IconvEncode(const std::string& charset, const wchar_t* s, size_t n, const char* def,
                 std::string* out, bool* used_default) {
  iconv_t cd = iconv_open(charset.c_str(), "WCHAR_T");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(s));
  size_t in_left = n * sizeof(wchar_t);
  while (in_left > 0) {
    char buf[512];
    char* o = buf;
    size_t o_left = sizeof(buf);
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out->append(buf, sizeof(buf) - o_left);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // The default string, or "?" without one, stands in for the character and sets used_default;
      // conversion resumes at the next wide character.
      out->append(def ? def : "?");  // unmappable character
      *used_default = true;
      in += sizeof(wchar_t);
      in_left -= sizeof(wchar_t);
    }
  }
  iconv_close(cd);
  return true;
}

// Whole-text conversions behind both the buffer API and the string helpers.
bool ToWide(UINT code_page, const char* src, size_t n, std::wstring* out) {
  std::string charset = CharsetOf(code_page);
  if (charset.empty()) {
    *out = DecodeUtf8(src, n);
    return true;
  }
  // A "?" charset fails without opening iconv; iconv_open itself fails for a set it does not know.
  return charset != "?" && IconvDecode(charset, src, n, out);
}

bool ToNarrow(UINT code_page, const wchar_t* src, size_t n, const char* default_char,
              std::string* out, bool* used_default) {
  std::string charset = CharsetOf(code_page);
  if (charset.empty()) {
    *out = EncodeUtf8(src, n);
    return true;
  }
  return charset != "?" && IconvEncode(charset, src, n, default_char, out, used_default);
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD, const char* src, int src_len, wchar_t* dst,
                        int dst_len) {
  if (src == nullptr || src_len == 0 || dst_len < 0) return 0;
  // A length of -1 counts the terminator: "ab" gives n = 3 and a wide result of 3 characters
  // ending in L'\0'.
  size_t n = src_len < 0 ? std::strlen(src) + 1 : static_cast<size_t>(src_len);
  std::wstring wide;
  if (!ToWide(code_page, src, n, &wide)) return 0;
  if (dst_len == 0) return static_cast<int>(wide.size());
  // A destination too small gets nothing written and 0 back, never a cut result.
  if (wide.size() > static_cast<size_t>(dst_len)) return 0;
  std::wmemcpy(dst, wide.data(), wide.size());
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT code_page, DWORD, const wchar_t* src, int src_len, char* dst,
                        int dst_len, const char* default_char, BOOL* used_default_char) {
  if (src == nullptr || src_len == 0 || dst_len < 0) return 0;
  size_t n = src_len < 0 ? std::wcslen(src) + 1 : static_cast<size_t>(src_len);
  std::string narrow;
  bool used_default = false;
  if (!ToNarrow(code_page, src, n, default_char, &narrow, &used_default)) return 0;
  // used_default_char is set even when only the size is asked for.
  if (used_default_char) *used_default_char = used_default ? TRUE : FALSE;
  if (dst_len == 0) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(dst_len)) return 0;
  std::memcpy(dst, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}

namespace win32 {

namespace {

std::wstring Decode(UINT code_page, const std::string& text) {
  std::wstring out;
  // Empty text skips conversion and gives an empty result.
  if (!text.empty() && !ToWide(code_page, text.data(), text.size(), &out)) out.clear();
  return out;
}

std::string Encode(UINT code_page, const wchar_t* text, size_t size) {
  std::string out;
  bool used_default = false;
  // A null default makes unmappable characters "?".
  if (size > 0 && !ToNarrow(code_page, text, size, nullptr, &out, &used_default)) out.clear();
  return out;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) { return Decode(CP_UTF8, text); }

std::string WideToUtf8(const std::wstring& text) {
  return Encode(CP_UTF8, text.data(), text.size());
}

std::string WideToUtf8(const wchar_t* text) {
  return text == nullptr ? std::string() : Encode(CP_UTF8, text, std::wcslen(text));
}

std::wstring AnsiToWide(const std::string& text) { return Decode(CP_ACP, text); }

std::string WideToAnsi(const std::wstring& text) {
  return Encode(CP_ACP, text.data(), text.size());
}

}  // namespace win32
