// The forbidden-program and forbidden-camera lists arrive as the Base64 text
// of the Base64 text of the names joined by ",".
#pragma once

#include <string>
#include <vector>

#include "utils/FormMap.h"

// The decoded UTF-8 text; empty when either decoding fails.
std::string DecodeForbiddenList(const std::string& encoded);
// The non-empty names of the decoded text, in order.
std::vector<std::wstring> SplitForbiddenList(const std::wstring& text);

// What makes two list requests the same (the user and the token that signs
// them): a request in flight under this key answers later callers too.
std::string ListRequestKey(const FormMap& signedForm);
