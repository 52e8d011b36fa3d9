// Base64 with the standard alphabet and "=" padding, for every caller in the
// program (toolkit, browser, field cipher).
#pragma once

#include <cstddef>
#include <string>

namespace win32 {

std::string Base64Encode(const void* data, size_t size);
inline std::string Base64Encode(const std::string& bytes) {
  return Base64Encode(bytes.data(), bytes.size());
}
// Strict: the length must be a multiple of 4 with at most two "=" at the end,
// and any other character fails. `bytes` is emptied first, so it stays empty
// on failure.
bool Base64Decode(const std::string& text, std::string* bytes);

}  // namespace win32
