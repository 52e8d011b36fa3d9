/*
 * Fills Win32 time structures from the C library's local time, naming the zone by its identifier
 * from TZ or the /etc/localtime link when one is found.
 */
#include "win32/base/local_time.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The IANA name behind TZ or /etc/localtime, or empty.
std::string ZoneIdentifier() {
  const char* tz = std::getenv("TZ");
  // A leading ":" in TZ is dropped, so ":Asia/Shanghai" gives "Asia/Shanghai".
  if (tz != nullptr && *tz != '\0') return tz[0] == ':' ? tz + 1 : tz;
  char target[PATH_MAX];
  ssize_t n = readlink("/etc/localtime", target, sizeof(target) - 1);
  if (n <= 0) return std::string();
  std::string path(target, static_cast<size_t>(n));
  const std::string marker = "zoneinfo/";
  size_t at = path.rfind(marker);
  // A link to ".../zoneinfo/Asia/Shanghai" gives "Asia/Shanghai"; a link without "zoneinfo/" gives
  // empty.
  return at == std::string::npos ? std::string() : path.substr(at + marker.size());
}

void CopyName(const std::string& name, WCHAR* out) {
  size_t i = 0;
  // At most 31 characters fit before the NUL in the 32-wide field; each byte becomes one
  // character, so only ASCII names come through unchanged.
  for (; i < name.size() && i < 31; ++i) out[i] = static_cast<unsigned char>(name[i]);
  out[i] = L'\0';
}

}  // namespace

void GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
  if (info == nullptr) return TIME_ZONE_ID_UNKNOWN;
  *info = TIME_ZONE_INFORMATION();
  // localtime_r is not required to read TZ, so tzset runs first to pick up a changed zone.
  tzset();
  time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is seconds east of UTC, so UTC+8 gives 28800 and a bias of -480.
  info->Bias = static_cast<LONG>(-local.tm_gmtoff / 60);
  std::string id = ZoneIdentifier();
  CopyName(id.empty() ? tzname[0] : id, info->StandardName);
  CopyName(tzname[1], info->DaylightName);
  return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
