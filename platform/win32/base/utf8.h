// The program's one UTF-8 codec. Everything here is async-signal-safe (no
// heap, no locks), so the crash handler and message boxes use it as well as
// the code-page conversions.
//
// Decoding: an invalid lead byte, a sequence cut short or broken by a byte
// that does not continue it, an overlong form, an encoded surrogate and a
// value above U+10FFFF each become one U+FFFD; a broken sequence consumes the
// bytes that belonged to it and decoding goes on after them.
// Encoding: surrogates and values above U+10FFFF become U+FFFD.
#pragma once

#include <cstddef>

namespace win32 {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the character at *p (p < end) and moves *p past it.
char32_t DecodeUtf8Char(const unsigned char** p, const unsigned char* end);
// Writes the character's 1 to 4 bytes to `out` and returns their count.
size_t EncodeUtf8Char(char32_t c, char out[4]);

// Whether `length` bytes are UTF-8 that decoding keeps byte for byte:
// shortest forms, no surrogates, nothing beyond U+10FFFF.
bool IsWellFormedUtf8(const char* text, size_t length);

// NUL-terminated buffer forms: they stop at the text's NUL or before the
// first character that does not fit (capacity counts the terminator) and
// return the units written, terminator excluded. Capacity 0 writes nothing;
// a null text is empty.
size_t Utf8ToWideBuffer(const char* text, wchar_t* out, size_t capacity);
size_t WideToUtf8Buffer(const wchar_t* text, char* out, size_t capacity);

// Calls sink(char32_t) for each character of `length` bytes of UTF-8.
template <class Sink>
void ForEachUtf8Char(const char* text, size_t length, Sink&& sink) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + length;
  while (p < end) sink(DecodeUtf8Char(&p, end));
}

}  // namespace win32
