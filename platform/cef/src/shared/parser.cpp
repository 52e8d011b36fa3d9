// Base64 and URI escaping.
#include <glib.h>

#include <cstring>

#include "include/cef_parser.h"
#include "win32/base/base64.h"

CefString CefBase64Encode(const void* data, size_t data_size) {
  return CefString(win32::Base64Encode(data, data_size));
}

// Works on the UTF-8 bytes: letters, digits and -_.!~*'() stay, and every other byte becomes %XX
// in upper-case hex, e.g. "a b" gives a%20b, or a+b with use_plus.
CefString CefURIEncode(const CefString& text, bool use_plus) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string in = text.ToString();
  std::string out;
  out.reserve(in.size() * 3);
  for (unsigned char c : in) {
    // (strchr would also find the terminator for a NUL byte.)
    if (g_ascii_isalnum(c) || (c != 0 && std::strchr("-_.!~*'()", c) != nullptr)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && use_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return CefString(out);
}

// The last two parameters are ignored and '+' stays as it is; when GLib returns null the input
// comes back unchanged.
CefString CefURIDecode(const CefString& text, bool convert_to_utf8, int unescape_rule) {
  (void)convert_to_utf8, (void)unescape_rule;
  std::string in = text.ToString();
  gchar* decoded = g_uri_unescape_string(in.c_str(), nullptr);
  CefString out(std::string(decoded ? decoded : in.c_str()));
  g_free(decoded);
  return out;
}
