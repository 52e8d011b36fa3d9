// The browser library's cookie record and time conversion, as the client
// uses them: a cookie handed to the browser's cookie manager, and the
// conversion of seconds since 1970-01-01 UTC into the library's time record.
#pragma once

#include <time.h>

#include <cmath>
#include <string>

// Broken-down UTC time; all zero means "no time".
typedef struct _cef_time_t {
  int year = 0;          // four digits, e.g. 2024
  int month = 0;         // 1 (January) to 12
  int day_of_week = 0;   // 0 (Sunday) to 6
  int day_of_month = 0;  // 1 to 31
  int hour = 0;          // 0 to 23
  int minute = 0;        // 0 to 59
  int second = 0;        // 0 to 59 (60 for a leap second)
  int millisecond = 0;   // 0 to 999
} cef_time_t;

using CefTime = cef_time_t;

// The range the record holds, in seconds since the epoch: years 1 to 9999.
constexpr double kCefTimeEarliest = -62135596800.0;  // 0001-01-01 00:00:00
constexpr double kCefTimeLatest = 253402300799.0;    // 9999-12-31 23:59:59

// Fills `cef_time` from seconds since the epoch (UTC); returns 1 on success,
// 0 when the value is not representable.
inline int cef_time_from_doublet(double time, cef_time_t* cef_time) {
  if (cef_time == nullptr || !std::isfinite(time)) return 0;
  double whole = std::floor(time);
  if (whole < kCefTimeEarliest || whole > kCefTimeLatest) return 0;
  time_t seconds = static_cast<time_t>(whole);
  struct tm parts {};
  if (gmtime_r(&seconds, &parts) == nullptr) return 0;
  cef_time->year = parts.tm_year + 1900;
  cef_time->month = parts.tm_mon + 1;
  cef_time->day_of_week = parts.tm_wday;
  cef_time->day_of_month = parts.tm_mday;
  cef_time->hour = parts.tm_hour;
  cef_time->minute = parts.tm_min;
  cef_time->second = parts.tm_sec;
  int millis = static_cast<int>((time - whole) * 1000.0);
  cef_time->millisecond = millis < 0 ? 0 : (millis > 999 ? 999 : millis);
  return 1;
}

// The inverse: seconds since the epoch (UTC); returns 1 on success.
inline int cef_time_to_doublet(const cef_time_t* cef_time, double* time) {
  if (cef_time == nullptr || time == nullptr || cef_time->year == 0) return 0;  // no time
  struct tm parts {};
  parts.tm_year = cef_time->year - 1900;
  parts.tm_mon = cef_time->month - 1;
  parts.tm_mday = cef_time->day_of_month;
  parts.tm_hour = cef_time->hour;
  parts.tm_min = cef_time->minute;
  parts.tm_sec = cef_time->second;
  time_t seconds = timegm(&parts);
  *time = static_cast<double>(seconds) + cef_time->millisecond / 1000.0;
  return 1;
}

// One cookie. Texts are wide strings; the flags are integers used as booleans.
struct CefCookie {
  std::wstring name;
  std::wstring value;
  std::wstring domain;  // a leading "." lets subdomains see the cookie
  std::wstring path;
  int secure = 0;
  int httponly = 0;
  cef_time_t creation;
  cef_time_t last_access;
  int has_expires = 0;
  cef_time_t expires;
};

// ---------------------------------------------------------------------------
// The browser's cookie store. Declared here for the browser role; code that
// only parses cookies needs none of it (and need not link the browser).

#include <vector>

#include "include/cef_base.h"

class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};

class CefSetCookieCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(bool success) = 0;
};

class CefDeleteCookiesCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(int num_deleted) = 0;
};

class CefCookieVisitor : public virtual CefBaseRefCounted {
 public:
  // Once per cookie; false stops the visit.
  virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

// May be used from any thread: the work runs on the main thread and the
// callbacks are called there.
class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // The browser's one cookie store; null before CefInitialize.
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

  // Schemes whose responses may set cookies ("http" and "https" always may).
  virtual void SetSupportedSchemes(const std::vector<CefString>& schemes,
                                   CefRefPtr<CefCompletionCallback> callback) = 0;
  // Stores `cookie` for `url`: an empty cookie domain means the URL's host
  // only; an empty path means "/". False when the URL is not a valid http(s)
  // URL or the cookie has no name.
  virtual bool SetCookie(const CefString& url, const CefCookie& cookie,
                         CefRefPtr<CefSetCookieCallback> callback) = 0;
  virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
  virtual bool VisitUrlCookies(const CefString& url, bool includeHttpOnly,
                               CefRefPtr<CefCookieVisitor> visitor) = 0;
  virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                             CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
  virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};
