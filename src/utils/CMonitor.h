// The display monitors, one CMonitor each, in enumeration order, kept in the
// process-wide MonitorInfoList that the hardware inventory rebuilds.
#pragma once

#include <string>
#include <vector>

#include "win32/display/display.h"

class CMonitor {
 public:
  CMonitor(HMONITOR monitor, int index, const std::wstring& deviceName);
  virtual ~CMonitor();

  HMONITOR GetHandle() const { return m_hMonitor; }
  int GetIndex() const { return m_index; }            // 1-based
  std::wstring GetDeviceName() const;                 // e.g. \\.\DISPLAY1

 private:
  HMONITOR m_hMonitor;
  int m_index;
  std::wstring m_deviceName;
};

class MonitorInfoList {
 public:
  // Created on first use and never freed; not guarded (main thread only).
  static MonitorInfoList* Instance();

  // Deletes the entries and enumerates the monitors of the whole desktop.
  void Refresh();
  const std::vector<CMonitor*>& Monitors() const { return m_monitors; }

 private:
  MonitorInfoList() = default;
  static BOOL EnumMonitorProc(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);

  std::vector<CMonitor*> m_monitors;  // owned
};
