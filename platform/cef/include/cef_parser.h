// Base64 and URI escaping.
#pragma once

#include <cstddef>

#include "include/cef_base.h"

CefString CefBase64Encode(const void* data, size_t data_size);
// Escapes every byte outside the unreserved URI set (letters, digits and
// "-_.!~*'()") as %XX; with use_plus a space becomes "+".
CefString CefURIEncode(const CefString& text, bool use_plus);
CefString CefURIDecode(const CefString& text, bool convert_to_utf8, int unescape_rule);
