// Signing of request forms and building of request URLs for the exam server.
#pragma once

#include <string>

#include "utils/FormMap.h"

// 16 ASCII letters from a cryptographically secure source, new on every call.
std::string MakeNonce();

// Sets "formMap.timestamp", "formMap.nonce", "formMap.token" (`token`, the
// session's token, which the request classes read from the API client) and
// "formMap.signature" (SHA-1 over all values and the signing key, sorted by
// bytes and concatenated); the key itself never stays in the form. Returns
// the signature.
std::string SignForm(FormMap& form, const std::string& token);

// "<api host>/<path>?sid=<machine guid>" followed, when a form is given, by
// "&key=value" for each pair in key order; keys and values percent-encoded.
std::string BuildApiUrl(const std::string& path, const FormMap* form);

// RFC 3986: unreserved characters stay, every other byte becomes %XX.
std::string PercentEncode(const std::string& text);
