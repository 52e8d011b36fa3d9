// The multipart calls the exam server's protocol was written against
// (curl_formadd, CURLOPT_HTTPPOST) are deprecated in favour of the mime API
// but still supported; they are kept so the parts go out exactly as before.
#define CURL_DISABLE_DEPRECATION 1

#include "utils/HttpSocketLayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/TextConvert.h"
#include "win32/base/trim.h"

namespace {

constexpr long kDefaultConnectMs = 10 * 1000;
constexpr long kDefaultTotalMs = 50 * 1000;
std::atomic<long> g_connect_ms{kDefaultConnectMs};
std::atomic<long> g_total_ms{kDefaultTotalMs};

const char kMask[] = "******";
// Form keys whose values never reach the log in the clear.
// The SMS code proves the candidate's phone for a password reset, and day
// logs are uploaded: it is as secret as the password.
const char* const kSecretKeys[] = {"formMap.token", "formMap.password", "formMap.signature",
                                   "formMap.phoneCode"};

// curl_global_init is not thread-safe; the first transfers may start on
// several threads at once.
void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsSecretKey(const std::string& key) {
  for (const char* secret : kSecretKeys) {
    if (key == secret) return true;
  }
  return false;
}

std::string MaskValue(const std::string& key, const std::string& value) {
  return IsSecretKey(key) && !value.empty() ? std::string(kMask) : value;
}

// Query pairs of a URL with a secret key get their value masked.
std::string MaskUrl(const std::string& url) {
  size_t query = url.find('?');
  if (query == std::string::npos) return url;
  std::string out = url.substr(0, query + 1);
  size_t pos = query + 1;
  while (pos <= url.size()) {
    size_t end = url.find('&', pos);
    if (end == std::string::npos) end = url.size();
    std::string pair = url.substr(pos, end - pos);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      pair = pair.substr(0, eq + 1) + MaskValue(pair.substr(0, eq), pair.substr(eq + 1));
    }
    out += pair;
    if (end < url.size()) out += '&';
    pos = end + 1;
  }
  return out;
}

std::string FormLines(const FormMap& form) {
  std::string lines;
  for (const auto& pair : form) {
    lines += pair.first + ":" + LogExcerpt(MaskValue(pair.first, pair.second)) + "\n";
  }
  return lines;
}

std::string Outcome(const std::string& url, int result, const std::string& response) {
  char head[64];
  if (url.find("examUserIndex.do") != std::string::npos) {
    std::snprintf(head, sizeof(head), "ret=%d, response=xxxx", result);
    return head;
  }
  std::snprintf(head, sizeof(head), "ret=%d, response=", result);
  // A reply of any size (an error page, a flood) shows as its first bytes
  // and its size.
  return head + LogExcerpt(response);
}

void WriteRecord(int result, const std::string& text) {
  loguru2::instance()->logA(result == 0 ? LOG_LEVEL_INFO : LOG_LEVEL_ERROR, __FILE__, __LINE__,
                            "%s", text.c_str());
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_httppost* first = nullptr;
  curl_httppost* last = nullptr;
  ~EasyHandle() {
    if (handle != nullptr) curl_easy_cleanup(handle);
    if (first != nullptr) curl_formfree(first);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

// Steps shared by the three operations: headers, URL, body sink, time-outs.
void CommonSetup(EasyHandle& easy, const std::string& url, std::string& response) {
  easy.headers = curl_slist_append(nullptr, "Accept:*/*");
  if (easy.headers != nullptr) {
    curl_slist* more = curl_slist_append(easy.headers, "charset: utf-8");
    if (more != nullptr) easy.headers = more;
    curl_easy_setopt(easy.handle, CURLOPT_HTTPHEADER, easy.headers);
  }
  HttpSocketLayer::SetUrl(easy.handle, url);
  curl_easy_setopt(easy.handle, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, OnDefaultHttpComplete);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT_MS, g_connect_ms.load());
  curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT_MS, g_total_ms.load());
}

void AddFormParts(EasyHandle& easy, const FormMap& form) {
  for (const auto& pair : form) {
    curl_formadd(&easy.first, &easy.last, CURLFORM_COPYNAME, pair.first.c_str(),
                 CURLFORM_COPYCONTENTS, pair.second.c_str(), CURLFORM_END);
  }
}

// A multipart POST of `form`; the caller may add parts before it sets
// CURLOPT_HTTPPOST.
void PostSetup(EasyHandle& easy, const std::string& url, std::string& response,
               const FormMap& form) {
  CommonSetup(easy, url, response);
  curl_easy_setopt(easy.handle, CURLOPT_POST, 1L);
  curl_easy_setopt(easy.handle, CURLOPT_NOSIGNAL, 1L);
  AddFormParts(easy, form);
}

void Finish(int result, std::string& response) {
  if (result != CURLE_OK) response = HttpSocketLayer::FormatCurlError(result);
}

}  // namespace

void HttpSocketLayer::SetTimeoutsForTesting(long connectMs, long totalMs) {
  g_connect_ms = connectMs > 0 ? connectMs : kDefaultConnectMs;
  g_total_ms = totalMs > 0 ? totalMs : kDefaultTotalMs;
}

std::string HttpSocketLayer::FormatCurlError(int code) {
  const char* text = curl_easy_strerror(static_cast<CURLcode>(code));
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer), "网络错误[%d]：%s", code, text != nullptr ? text : "");
  return buffer;
}

void HttpSocketLayer::SetUrl(CURL* handle, const std::string& url) {
  if (url.compare(0, 8, "https://") == 0) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    // The server's certificate and host name are checked (libcurl's
    // defaults, stated so that no later edit switches them off silently).
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  // A private deployment or a test server trusts its own certificate.
  const std::string& ca_file = AppConfig::Instance()->caFile;
  if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
}

int HttpSocketLayer::Get(const std::string& url, std::string& response) {
  EnsureCurlGlobalInit();
  int result = CURLE_FAILED_INIT;
  {
    EasyHandle easy;
    if (easy.handle != nullptr) {
      CommonSetup(easy, url, response);
      result = curl_easy_perform(easy.handle);
      Finish(result, response);
    }
  }
  WriteRecord(result, "get, url=" + MaskUrl(url) + "\n" + Outcome(url, result, response));
  return result;
}

int HttpSocketLayer::Post(const std::string& url, const FormMap& form, std::string& response,
                          std::vector<std::string>* cookies) {
  EnsureCurlGlobalInit();
  int result = CURLE_FAILED_INIT;
  {
    EasyHandle easy;
    if (easy.handle != nullptr) {
      PostSetup(easy, url, response, form);
      curl_easy_setopt(easy.handle, CURLOPT_HTTPPOST, easy.first);
      // The caller wants the server's cookies (the login hands them to the
      // browser): libcurl reports them only while its engine is on, and an
      // empty file name turns it on without reading any file.
      if (cookies != nullptr) curl_easy_setopt(easy.handle, CURLOPT_COOKIEFILE, "");
      result = curl_easy_perform(easy.handle);
      if (cookies != nullptr) {
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(easy.handle, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
          for (curl_slist* item = list; item != nullptr; item = item->next) {
            cookies->emplace_back(item->data != nullptr ? item->data : "");
          }
        }
        if (list != nullptr) curl_slist_free_all(list);
      }
      Finish(result, response);
    }
  }
  WriteRecord(result, "post, url=" + MaskUrl(url) + "\nformData=" + FormLines(form) +
                          Outcome(url, result, response));
  return result;
}

int HttpSocketLayer::Upload(const std::string& url, const FormMap& form, std::string& response,
                            const std::string& filePath) {
  EnsureCurlGlobalInit();
  const std::string head = "upload, url=" + MaskUrl(url) + "\nformData=" + FormLines(form) +
                           "file:" + filePath + "\n";
  int result = CURLE_FAILED_INIT;
  try {
    {
      EasyHandle easy;
      if (easy.handle != nullptr) {
        PostSetup(easy, url, response, form);
        curl_formadd(&easy.first, &easy.last, CURLFORM_COPYNAME, "file", CURLFORM_FILENAME,
                     "exam.log", CURLFORM_FILE, filePath.c_str(), CURLFORM_CONTENTTYPE,
                     "text/html", CURLFORM_END);
        curl_easy_setopt(easy.handle, CURLOPT_HTTPPOST, easy.first);
        result = curl_easy_perform(easy.handle);
        Finish(result, response);
      }
    }
    WriteRecord(result, head + Outcome(url, result, response));
  } catch (...) {
    WriteRecord(-1, head + "catch error");
    return -1;
  }
  return result;
}

size_t OnDefaultHttpComplete(void* data, size_t size, size_t count, std::string* target) {
  const size_t refuse = static_cast<size_t>(-1);
  if (target == nullptr || data == nullptr || size == 0 || count == 0) return refuse;
  if (count > static_cast<size_t>(-1) / size) return refuse;
  const size_t bytes = size * count;
  try {
    target->append(static_cast<const char*>(data), bytes);
  } catch (...) {
    std::fputs("OnDefaultHttpComplete Exception check!\r\n", stderr);
    return refuse;
  }
  return bytes;
}

namespace {

bool IsBlankOrControl(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b == ' ' || b < 0x20 || b == 0x7F;
}

std::string TrimField(const std::string& text) { return win32::TrimIf(text, IsBlankOrControl); }

}  // namespace

bool ParseCookieLine(const std::string& line, CefCookie& cookie) {
  // Fields are split at every tab and kept by position, so an empty field
  // (above all an empty value) stays in its place instead of shifting the
  // fields after it.
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(TrimField(line.substr(start, tab == std::string::npos ? std::string::npos
                                                                            : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  bool any = false;
  for (const auto& field : fields) any = any || !field.empty();
  if (!any) return false;
  fields.resize(7);

  std::string domain = fields[0];
  const std::string http_only = "#HttpOnly_";
  cookie.httponly = 0;
  for (size_t at = domain.find(http_only); at != std::string::npos; at = domain.find(http_only)) {
    domain.erase(at, http_only.size());
    cookie.httponly = 1;
  }
  cookie.domain = Utf8ToWide(domain);
  cookie.path = Utf8ToWide(fields[2]);
  cookie.name = Utf8ToWide(fields[5]);
  cookie.value = Utf8ToWide(fields[6]);
  cookie.secure = fields[3] == "TRUE" ? 1 : 0;

  cookie.has_expires = 0;
  if (!fields[4].empty()) {
    double seconds = 0;
    if (std::sscanf(fields[4].c_str(), "%lf", &seconds) == 1 && seconds != 0 && !std::isnan(seconds)) {
      // A far-future expiry is the usual "never expires": it stays a
      // persistent cookie at the latest time the record holds.
      seconds = std::min(std::max(seconds, 1.0), kCefTimeLatest);
      cookie.has_expires = cef_time_from_doublet(seconds, &cookie.expires);
    }
  }
  return true;
}
