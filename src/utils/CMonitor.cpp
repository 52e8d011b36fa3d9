/*
 * Wraps one display monitor's handle, 1-based position and device name, and keeps the process-wide
 * list that Refresh rebuilds through a callback that appends each monitor in enumeration order.
 */
#include "utils/CMonitor.h"

CMonitor::CMonitor(HMONITOR monitor, int index, const std::wstring& deviceName)
    : m_hMonitor(monitor), m_index(index), m_deviceName(deviceName) {}

CMonitor::~CMonitor() = default;

std::wstring CMonitor::GetDeviceName() const { return m_deviceName; }

MonitorInfoList* MonitorInfoList::Instance() {
  static MonitorInfoList* list = new MonitorInfoList();
  return list;
}

void MonitorInfoList::Refresh() {
  // Entries are owned and deleted here, so pointers taken from Monitors() before a Refresh no
  // longer point at live objects.
  for (CMonitor* monitor : m_monitors) delete monitor;
  m_monitors.clear();
  EnumDisplayMonitors(nullptr, nullptr, &MonitorInfoList::EnumMonitorProc,
                      reinterpret_cast<LPARAM>(this));
}

BOOL MonitorInfoList::EnumMonitorProc(HMONITOR monitor, HDC, RECT*, LPARAM data) {
  auto* self = reinterpret_cast<MonitorInfoList*>(data);
  MONITORINFOEXW info;
  info.cbSize = sizeof(MONITORINFOEXW);
  info.szDevice[0] = L'\0';
  if (!GetMonitorInfoW(monitor, &info)) info.szDevice[0] = L'\0';
  // The list size before the push plus one, so the first monitor gets index 1; a failed info query
  // still adds an entry, with an empty device name.
  int index = static_cast<int>(self->m_monitors.size()) + 1;
  self->m_monitors.push_back(new CMonitor(monitor, index, info.szDevice));
  return TRUE;
}
