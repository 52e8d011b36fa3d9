/*
 * Decides whether an address belongs to the platform in one of two ways. An http or https address
 * is reduced to an origin string and compared with the origins built from the settings. A file URL
 * is turned into a path, which passes only if it resolves to a regular file under the executable's
 * folder. SplitHierarchical serves both WebOrigin and FileUrlPath, and PercentDecode turns a file
 * URL into a path for InsideExeFolder. Nothing is cached: each IsPlatformPage call reads the
 * settings again through PlatformOrigins.
 */
#include "utils/PlatformPages.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "utils/AppConfig.h"
#include "utils/ExeDir.h"
#include "utils/TextConvert.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  std::string p = prefix;
  return text.size() >= p.size() && Lower(text.substr(0, p.size())) == p;
}

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// The scheme in lower case and what follows its "//"; false when the
// address has no scheme followed by two slashes.
bool SplitHierarchical(const std::string& url, std::string* scheme, std::string* rest) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  if (url.size() < colon + 3 || !IsSlash(url[colon + 1]) || !IsSlash(url[colon + 2])) return false;
  *scheme = Lower(url.substr(0, colon));
  *rest = url.substr(colon + 3);
  return true;
}

// A port's digits as a number; -1 when they are not one.
long ParsePort(const std::string& digits) {
  // At most five digits, so the value stays below 100000 before the range check; "080" gives 80
  // and "65536" gives -1.
  if (digits.empty() || digits.size() > 5) return -1;
  long value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 65535 ? value : -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX escapes decoded; false for a broken escape or a NUL.
bool PercentDecode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two more characters: in "a%2" the '%' sits at 1, and 1 + 2 = 3 is not
      // below the size 3, so decoding fails.
      if (i + 2 >= text.size()) return false;
      int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return false;
    out->push_back(c);
  }
  return true;
}

// The local path of a file URL on this machine; false for anything else.
bool FileUrlPath(const std::string& url, std::string* path) {
  std::string scheme, rest;
  if (!SplitHierarchical(url, &scheme, &rest) || scheme != "file") return false;
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  std::string host = Lower(rest.substr(0, slash));
  if (!host.empty() && host != "localhost") return false;
  std::string encoded = rest.substr(slash);
  // Query and fragment are cut off before decoding, so an escaped "%3F" stays part of the file
  // name.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  return PercentDecode(encoded, path);
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out = real;
  std::free(real);
  return out;
}

// The real path of `path` when it is a regular file inside the
// executable's folder (links followed, "." and ".." resolved); else empty.
std::string InsideExeFolder(const std::string& path) {
  // An embedded NUL would cut the string that c_str hands to realpath, so such paths are refused
  // outright.
  if (path.find('\0') != std::string::npos) return std::string();
  std::string folder = RealPath(GetExeDirA());
  std::string real = RealPath(path);
  // Comparing with the folder plus "/" keeps "/opt/app2/x" out of "/opt/app"; the folder itself
  // fails too, since its real path has no trailing slash.
  if (folder.empty() || real.empty() || real.compare(0, folder.size() + 1, folder + "/") != 0)
    return std::string();
  struct stat st;
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return real;
}

}  // namespace

std::string WebOrigin(const std::string& url) {
  std::string scheme, rest;
  if (!SplitHierarchical(url, &scheme, &rest) || (scheme != "http" && scheme != "https")) return std::string();
  // The authority ends at the first slash of either kind, '?' or '#'. Any user part up to its last
  // '@' is then dropped.
  size_t end = 0;
  while (end < rest.size() && !IsSlash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  std::string authority = rest.substr(0, end);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);

  std::string host, port;
  // A bracketed IPv6 host keeps its brackets, and only ":port" may follow the ']'.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::string();
    host = authority.substr(0, close + 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::string();
      port = after.substr(1);
    }
  } else {
    // The last colon splits host from port; with no colon, substr takes the whole authority. A
    // trailing colon leaves an empty port, which counts as the default.
    size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::string();
  long number = scheme == "http" ? 80 : 443;
  if (!port.empty() && (number = ParsePort(port)) < 0) return std::string();
  bool default_port = number == (scheme == "http" ? 80 : 443);
  return scheme + "://" + Lower(host) + (default_port ? std::string() : ":" + std::to_string(number));
}

bool IsWebAddress(const std::string& url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

std::vector<std::string> PlatformOrigins() {
  AppConfig* config = AppConfig::Instance();
  std::vector<std::string> origins;
  auto add = [&origins](const std::string& url) {
    std::string origin = WebOrigin(url);
    if (!origin.empty()) origins.push_back(origin);
  };
  add(WideToUtf8(config->mainUrl));
  add(g_apiHost);
  // Blanks, commas or semicolons between the entries.
  const std::string& listed = config->platformOrigins;
  size_t at = 0;
  while (at < listed.size()) {
    size_t end = listed.find_first_of(" \t,;", at);
    if (end == std::string::npos) end = listed.size();
    if (end > at) add(listed.substr(at, end - at));
    at = end + 1;
  }
  return origins;
}

std::string LocalPagePath(const std::string& name) {
  if (name.empty()) return std::string();
  return InsideExeFolder(GetExeDirA() + "/" + name);
}

bool IsPlatformPage(const std::string& url) {
  // A blob address is of the origin of the page that made it.
  if (StartsWithNoCase(url, "blob:")) return IsPlatformPage(url.substr(5));
  std::string origin = WebOrigin(url);
  if (!origin.empty()) {
    for (const std::string& platform : PlatformOrigins()) {
      if (platform == origin) return true;
    }
    return false;
  }
  std::string path;
  return FileUrlPath(url, &path) && !InsideExeFolder(path).empty();
}

std::string PageOriginForLog(const std::string& url) {
  std::string origin = WebOrigin(url);
  if (!origin.empty()) return origin.size() > 200 ? origin.substr(0, 200) + "..." : origin;
  size_t colon = url.find(':');
  // Otherwise only a scheme of 1 to 16 letters or digits is logged, lowered, with its colon.
  // "Data:text/html,x" gives "data:", while "chrome-extension:x" gives "(no scheme)" because of
  // the '-'.
  if (colon == std::string::npos || colon == 0 || colon > 16) return "(no scheme)";
  for (size_t i = 0; i < colon; ++i) {
    if (!std::isalnum(static_cast<unsigned char>(url[i]))) return "(no scheme)";
  }
  return Lower(url.substr(0, colon + 1));
}
