// The forbidden-program and forbidden-camera lists arrive as the Base64 text
// of the Base64 text of the names joined by ",".
#pragma once

#include <string>
#include <vector>

// The decoded UTF-8 text; empty when either decoding fails.
std::string DecodeForbiddenList(const std::string& encoded);
// The non-empty names of the decoded text, in order.
std::vector<std::wstring> SplitForbiddenList(const std::wstring& text);
