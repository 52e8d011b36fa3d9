// Local time and time zone (GetLocalTime, GetTimeZoneInformation).
#pragma once

#include "win32/base/win_types.h"

void GetLocalTime(SYSTEMTIME* time);

struct TIME_ZONE_INFORMATION {
  LONG Bias = 0;  // minutes, UTC = local time + bias
  WCHAR StandardName[32] = {};
  LONG StandardBias = 0;
  WCHAR DaylightName[32] = {};
  LONG DaylightBias = 0;
};

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;

// StandardName is the zone's identifier (for example "Asia/Shanghai") when
// the system names one, else the standard abbreviation ("CST", "UTC").
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);
