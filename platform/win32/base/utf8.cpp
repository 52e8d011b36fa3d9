/*
 * Converts between UTF-8 bytes and code points one character at a time. DecodeUtf8Char and
 * EncodeUtf8Char are the base that the validity check and the two NUL-terminated buffer
 * conversions loop over. None of it allocates; the buffer forms write into caller storage and stop
 * before a character that would not fit.
 */
#include "win32/base/utf8.h"

namespace win32 {

char32_t DecodeUtf8Char(const unsigned char** p, const unsigned char* end) {
  const unsigned char* s = *p;
  unsigned char lead = *s++;
  if (lead < 0x80) {
    *p = s;
    return lead;
  }
  int extra;
  char32_t c;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    // The lead byte's low bits start the value and each continuation byte shifts in six more bits:
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    *p = s;
    return kReplacementCharacter;
  }
  int k = 0;
  // A byte that does not continue the sequence is left unconsumed, so it starts the next
  // character.
  for (; k < extra && s < end && (*s & 0xC0) == 0x80; ++k) c = (c << 6) | (*s++ & 0x3F);
  *p = s;
  if (k < extra) return kReplacementCharacter;  // cut short or broken
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacementCharacter;
  return c;
}

bool IsWellFormedUtf8(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + length;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const unsigned char* start = p;
    // U+FFFD comes back for a broken sequence, and for U+FFFD itself.
    if (DecodeUtf8Char(&p, end) == kReplacementCharacter &&
        !(p - start == 3 && start[0] == 0xEF && start[1] == 0xBF && start[2] == 0xBD)) {
      return false;
    }
  }
  return true;
}

size_t EncodeUtf8Char(char32_t c, char out[4]) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

size_t Utf8ToWideBuffer(const char* text, wchar_t* out, size_t capacity) {
  if (capacity == 0) return 0;
  size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (p == nullptr) p = reinterpret_cast<const unsigned char*>("");
  const unsigned char* end = p;
  while (*end != 0) ++end;
  while (p < end && n + 1 < capacity) out[n++] = static_cast<wchar_t>(DecodeUtf8Char(&p, end));
  out[n] = L'\0';
  return n;
}

size_t WideToUtf8Buffer(const wchar_t* text, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  size_t n = 0;
  for (const wchar_t* w = text; w != nullptr && *w != L'\0'; ++w) {
    char bytes[4];
    size_t len = EncodeUtf8Char(static_cast<char32_t>(*w), bytes);
    // A character is written whole or not at all. With capacity 4, "a€" writes only "a", since the
    // euro's three bytes would need 1 + 3 + 1 = 5.
    if (n + len + 1 > capacity) break;
    for (size_t i = 0; i < len; ++i) out[n++] = bytes[i];
  }
  out[n] = '\0';
  return n;
}

}  // namespace win32
