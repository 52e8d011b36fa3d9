/*
 * Turns the configured server address into the handbook's download address, keeping only the
 * scheme and the host part.
 */
#include "app/HandbookAddress.h"

#include <cctype>

namespace {

// prefix must be lower case, since only the text is folded.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string HandbookAddress(const std::string& apiHost) {
  std::string scheme = "http";
  std::string rest = apiHost;
  // Without a recognised scheme the whole text is kept as rest and http is used.
  if (StartsWithNoCase(rest, "https://")) {
    scheme = "https";
    rest = rest.substr(8);
  } else if (StartsWithNoCase(rest, "http://")) {
    rest = rest.substr(7);
  }
  // Host and port only: the server's path, query and any user part go.
  size_t end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  return scheme + "://" + authority + "/qvx/download/exam_handbook.zip";
}
