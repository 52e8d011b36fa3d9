// A cookie line of the HTTP client's cookie list, as it goes to the browser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "utils/HttpSocketLayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  CefCookie cookie;
  if (!ParseCookieLine(line, cookie)) return 0;
  if (cookie.has_expires) {
    // An expiry is always one the record and the browser can hold.
    double seconds = 0;
    if (!cef_time_to_doublet(&cookie.expires, &seconds)) __builtin_trap();
    if (!(seconds >= 0 && seconds <= kCefTimeLatest)) __builtin_trap();
  }
  return 0;
}
