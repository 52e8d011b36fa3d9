/*
 * Turns the server's doubly Base64-encoded lists into names and builds the key under which
 * identical list requests share one transfer.
 */
#include "api/ForbiddenList.h"

#include "kit/nbase/string_util.h"

std::string DecodeForbiddenList(const std::string& encoded) {
  std::string once;
  if (!nbase::Base64Decode(encoded, &once)) return std::string();
  std::string twice;
  if (!nbase::Base64Decode(once, &twice)) return std::string();
  return twice;
}

std::vector<std::wstring> SplitForbiddenList(const std::wstring& text) {
  std::vector<std::wstring> names;
  size_t start = 0;
  for (;;) {
    // Example: L"a,,b," yields "a" and "b". The empty piece between the two commas and the empty
    // piece after the last comma are skipped.
    size_t comma = text.find(L',', start);
    std::wstring piece =
        text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    if (!piece.empty()) names.push_back(piece);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return names;
}

std::string ListRequestKey(const FormMap& signedForm) {
  auto field = [&](const char* name) {
    auto it = signedForm.find(name);
    return it == signedForm.end() ? std::string() : it->second;
  };
  // The user's length first: no two pairs give the same key.
  const std::string user = field("formMap.username");
  // Example: user "ab" with token "c" gives "2:abc", and user "a" with token "bc" gives "1:abc". A
  // missing field counts as empty.
  return std::to_string(user.size()) + ":" + user + field("formMap.token");
}
