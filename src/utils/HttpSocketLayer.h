// The client's only HTTP(S) code: blocking GET, multipart POST and multipart
// upload over libcurl, one easy handle per call, one log record per call.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cef/include/cef_cookie.h"
#include "utils/FormMap.h"

class HttpSocketLayer {
 public:
  // Each returns libcurl's result code (0 = success). On failure `response`
  // is replaced by FormatCurlError(code).
  static int Get(const std::string& url, std::string& response);
  // When `cookies` is not null, libcurl's cookie engine is on for this
  // transfer and the cookie lines it holds afterwards are appended.
  static int Post(const std::string& url, const FormMap& form, std::string& response,
                  std::vector<std::string>* cookies);
  // The form plus one file part ("file", named "exam.log", "text/html").
  // `filePath` is in the ANSI code page. Returns -1 after a caught exception.
  static int Upload(const std::string& url, const FormMap& form, std::string& response,
                    const std::string& filePath);

  // "网络错误[%d]：%s" with the code and libcurl's text for it.
  static std::string FormatCurlError(int code);
  // URL plus the protocol and trust options of a handle.
  static void SetUrl(CURL* handle, const std::string& url);

  // Connect and whole-transfer limits in milliseconds (10 s and 50 s). Tests
  // shorten them; production code never calls this.
  static void SetTimeoutsForTesting(long connectMs, long totalMs);
};

// libcurl write callback: appends the chunk to `target`; returns the byte
// count, or (size_t)-1 to stop the transfer.
size_t OnDefaultHttpComplete(void* data, size_t size, size_t count, std::string* target);

// One line of libcurl's cookie list (7 tab-separated fields) into a cookie;
// false for a line with no field.
bool ParseCookieLine(const std::string& line, CefCookie& cookie);
