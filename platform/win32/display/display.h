// Screen size, monitors, display modes and the work area (GetSystemMetrics,
// EnumDisplayMonitors, GetMonitorInfoW, EnumDisplaySettingsW,
// SystemParametersInfoW) over the X display named by $DISPLAY, with XRandR's
// monitor list. Every call asks the X server afresh. Without a display there
// are no monitors and the metrics are 0.
//
// Monitors are numbered in XRandR's order; the n-th (1-based) is the GDI
// device "\\.\DISPLAYn". A monitor handle stays the same for the same monitor
// across calls (it is derived from the monitor's name).
#pragma once

#include <string>
#include <vector>

#include "win32/base/win_types.h"

struct HDC__;
using HDC = HDC__*;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CMONITORS = 80;
constexpr int SM_REMOTESESSION = 0x1000;

// SM_CXSCREEN / SM_CYSCREEN: the primary monitor's size. SM_CXFULLSCREEN /
// SM_CYFULLSCREEN: the primary work area's width, and its height less a
// caption bar (kCaptionHeight). SM_CMONITORS: the monitor count.
// SM_REMOTESESSION: 1 in a remote desktop session (remote_session.h).
// Other indexes give 0.
int GetSystemMetrics(int index);
constexpr int kCaptionHeight = 23;

constexpr DWORD MONITORINFOF_PRIMARY = 0x1;
constexpr int CCHDEVICENAME = 32;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};

struct MONITORINFOEXW : MONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
};

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);

// Calls `proc` for every monitor that meets `clip` (null: all), in order,
// until it returns FALSE. `dc` must be null.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);

// cbSize chooses MONITORINFO or MONITORINFOEXW (with szDevice).
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
// The monitor that overlaps `rect` most; without overlap `flags` decides.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);

constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;
constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFE;
constexpr DWORD DM_POSITION = 0x00000020;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;  // sizeof(DEVMODEW)
  WORD dmDriverExtra;
  DWORD dmFields;
  POINT dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;  // Hz, 0 when unknown
};

// `device` is "\\.\DISPLAYn" (null: the primary monitor). ENUM_CURRENT_SETTINGS
// and ENUM_REGISTRY_SETTINGS give the current mode; 0, 1, ... the modes the
// monitor's output offers (the current one only when XRandR lists none).
BOOL EnumDisplaySettingsW(const wchar_t* device, DWORD mode_number, DEVMODEW* mode);

constexpr UINT SPI_GETWORKAREA = 0x0030;
// SPI_GETWORKAREA: `param_out` is a RECT, the primary monitor's work area
// (the desktop's work area from the window manager, within that monitor).
BOOL SystemParametersInfoW(UINT action, UINT param, void* param_out, UINT win_ini);

// The monitor list in plain form, for code that needs more than one call's
// worth (window placement, MonitorFromWindow).
struct DisplayMonitor {
  HMONITOR handle = nullptr;
  std::wstring device;  // "\\.\DISPLAYn"
  RECT rcMonitor;
  RECT rcWork;
  bool primary = false;
  DWORD refresh = 0;         // Hz of the current mode, 0 when unknown
  DWORD bits_per_pixel = 0;
};
std::vector<DisplayMonitor> ListDisplayMonitors();
