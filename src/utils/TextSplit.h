// Splitting narrow text at a delimiter and wide version strings at dots.
#pragma once

#include <string>
#include <vector>

// Takes the next token off the front of `rest`. Returns false (token empty)
// when the rest is empty. Token and rest are trimmed of spaces and control
// bytes below 0x1E.
bool NextToken(std::string& rest, const std::string& delimiter, std::string& token);

// Every token of `text`, empty ones included, except that nothing follows a
// trailing delimiter.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);

// The non-empty dot-separated parts of a version text ("1..2.3" -> 1, 2, 3).
std::vector<std::wstring> SplitVersionString(const wchar_t* version);
