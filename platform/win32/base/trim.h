// Trimming with the caller's idea of a blank character: each text format
// (profile files, version resources, cookie lines, ...) has its own.
#pragma once

#include <cstddef>

namespace win32 {

template <class String, class IsBlank>
String TrimIf(const String& text, IsBlank is_blank) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace win32
