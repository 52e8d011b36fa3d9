/*
 * Splits text into trimmed tokens. NextToken takes one token off the front of a remaining string,
 * and SplitString repeats it until that string is empty, so "a,b," gives only "a" and "b".
 * SplitVersionString cuts wide text at dots with wcstok, which skips empty parts.
 */
#include "utils/TextSplit.h"

#include <cwchar>

#include "win32/base/trim.h"

namespace {

bool IsTrimmed(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b == 0x20 || b < 0x1E;
}

std::string Trim(const std::string& text) { return win32::TrimIf(text, IsTrimmed); }

}  // namespace

bool NextToken(std::string& rest, const std::string& delimiter, std::string& token) {
  token.clear();
  if (rest.empty()) return false;
  size_t at = rest.find(delimiter);
  if (at == std::string::npos) {
    token = Trim(rest);
    rest.clear();
  } else {
    token = Trim(rest.substr(0, at));
    rest = Trim(rest.substr(at + delimiter.size()));
  }
  return true;
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> tokens;
  std::string rest = text;
  std::string token;
  while (NextToken(rest, delimiter, token)) tokens.push_back(token);
  return tokens;
}

std::vector<std::wstring> SplitVersionString(const wchar_t* version) {
  std::vector<std::wstring> parts;
  if (version == nullptr) return parts;
  // wcstok writes NULs into the text it walks, so it works on this copy and never on the caller's
  // string.
  std::wstring copy = version;
  wchar_t* state = nullptr;
  for (wchar_t* part = std::wcstok(&copy[0], L".", &state); part != nullptr;
       part = std::wcstok(nullptr, L".", &state)) {
    parts.emplace_back(part);
  }
  return parts;
}
