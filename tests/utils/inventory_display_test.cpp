// Monitors, display modes, work area and metrics on an X display of
// 1280 by 800 (one monitor, then two made with XRandR), and the inventory
// of this machine as the start sequence logs it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <fstream>
#include <sstream>

#include "log/loguru2.h"
#include "test_env.h"
#include "test_log.h"
#include "utils/CMonitor.h"
#include "utils/TextConvert.h"
#include "utils/hardWareMgr.h"
#include "win32/display/display.h"

using qvxtest::ReadLog;
using qvxtest::ScopedEnv;
using qvxtest::StartLog;

namespace {

// Splits the screen into two monitors: "LEFT" (800 wide, on the output,
// primary) and "RIGHT" (480 wide, without output).
void MakeTwoMonitors() {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window root = DefaultRootWindow(d);
  XRRScreenResources* res = XRRGetScreenResources(d, root);
  ASSERT_NE(res, nullptr);
  ASSERT_GT(res->noutput, 0);
  // XRRAllocateMonitor reserves one output slot for LEFT, filled with the first output, and none
  // for RIGHT. Widths 800 and 480 add up to the 1280-pixel screen, and mwidth and mheight are
  // millimetres.
  XRRMonitorInfo* left = XRRAllocateMonitor(d, 1);
  left->name = XInternAtom(d, "LEFT", False);
  left->primary = True;
  left->automatic = False;
  left->x = 0;
  left->y = 0;
  left->width = 800;
  left->height = 800;
  left->mwidth = 211;
  left->mheight = 211;
  left->outputs[0] = res->outputs[0];
  XRRSetMonitor(d, root, left);
  XRRMonitorInfo* right = XRRAllocateMonitor(d, 0);
  right->name = XInternAtom(d, "RIGHT", False);
  right->primary = False;
  right->automatic = False;
  right->x = 800;
  right->y = 0;
  right->width = 480;
  right->height = 800;
  right->mwidth = 127;
  right->mheight = 211;
  XRRSetMonitor(d, root, right);
  // XSync makes the server process both monitor definitions before the structures are freed and
  // the connection closes.
  XSync(d, False);
  XFree(left);
  XFree(right);
  XRRFreeScreenResources(res);
  XCloseDisplay(d);
}

// Callback for EnumDisplayMonitors: the LPARAM carries the result vector, and returning TRUE keeps
// the enumeration going.
BOOL Collect(HMONITOR monitor, HDC, RECT* rect, LPARAM data) {
  auto* out = reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(data);
  out->emplace_back(monitor, *rect);
  return TRUE;
}

}  // namespace

TEST(Display, OneMonitorMetricsAndModes) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);

  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_GE(work.left, 0);
  EXPECT_GE(work.top, 0);
  EXPECT_LE(work.right, 1280);
  EXPECT_LE(work.bottom, 800);
  // The full-screen width is the work-area width, while the full-screen height also loses
  // kCaptionHeight.
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), work.right - work.left);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), work.bottom - work.top - kCaptionHeight);

  std::vector<std::pair<HMONITOR, RECT>> monitors;
  ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, &Collect, reinterpret_cast<LPARAM>(&monitors)));
  ASSERT_EQ(monitors.size(), 1u);
  // cbSize picks the structure. MONITORINFOEXW fills the device name and plain MONITORINFO is
  // accepted too. Any other size, such as 12, is refused, as is an unknown handle.
  MONITORINFOEXW info;
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(monitors[0].first, &info));
  EXPECT_STREQ(info.szDevice, L"\\\\.\\DISPLAY1");
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(info.rcMonitor.right, 1280);
  EXPECT_EQ(info.rcMonitor.bottom, 800);
  EXPECT_EQ(info.rcWork.right, work.right);
  MONITORINFO plain;
  plain.cbSize = sizeof(plain);
  EXPECT_TRUE(GetMonitorInfoW(monitors[0].first, &plain));
  plain.cbSize = 12;
  EXPECT_FALSE(GetMonitorInfoW(monitors[0].first, &plain));
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(0x5), &info));

  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  // Device names match without regard to case, and a null name means the primary. Mode index 0 is
  // accepted, and no second device exists here.
  ASSERT_TRUE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1280u);
  EXPECT_EQ(mode.dmPelsHeight, 800u);
  EXPECT_EQ(mode.dmBitsPerPel, 32u);
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_STREQ(mode.dmDeviceName, L"\\\\.\\DISPLAY1");
  EXPECT_TRUE(EnumDisplaySettingsW(L"\\\\.\\display1", 0, &mode));
  EXPECT_FALSE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));

  POINT p;
  p.x = 100;
  p.y = 100;
  EXPECT_EQ(MonitorFromPoint(p, MONITOR_DEFAULTTONULL), monitors[0].first);
  // A point off every monitor gives null with MONITOR_DEFAULTTONULL but the single monitor with
  // MONITOR_DEFAULTTONEAREST.
  p.x = 5000;
  EXPECT_EQ(MonitorFromPoint(p, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), monitors[0].first);
}

TEST(Display, TwoMonitorsEachWithItsOwnMode) {
  MakeTwoMonitors();
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  // The screen-width metric follows the primary monitor, 800, not the 1280 of the whole screen.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);  // the primary monitor

  std::vector<DisplayMonitor> list = ListDisplayMonitors();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].device, L"\\\\.\\DISPLAY1");
  EXPECT_TRUE(list[0].primary);
  EXPECT_EQ(list[1].rcMonitor.left, 800);
  // The same monitors keep their handles.
  EXPECT_EQ(ListDisplayMonitors()[1].handle, list[1].handle);

  RECT mostly_right;
  mostly_right.left = 700;
  mostly_right.top = 10;
  mostly_right.right = 1000;
  mostly_right.bottom = 200;
  // The rectangle spans 700 to 1000. 100 pixels lie on LEFT (700 to 800) and 200 on RIGHT (800 to
  // 1000), so the larger overlap picks RIGHT.
  EXPECT_EQ(MonitorFromRect(&mostly_right, MONITOR_DEFAULTTONULL), list[1].handle);
  RECT clip = mostly_right;
  std::vector<std::pair<HMONITOR, RECT>> clipped;
  // With a clip, each monitor's callback receives the clip cut to that monitor: 700 to 800 for
  // LEFT and 800 to 1000 for RIGHT.
  EnumDisplayMonitors(nullptr, &clip, &Collect, reinterpret_cast<LPARAM>(&clipped));
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_EQ(clipped[0].second.right, 800);
  EXPECT_EQ(clipped[1].second.left, 800);

  Json::Value displays;
  // Each monitor becomes one entry with its device name and its own size written as "width X
  // height".
  QueryDisplayInfo(displays);
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0]["displayModel"].asString(), "\\\\.\\DISPLAY1");
  EXPECT_EQ(displays[0]["displayResolution"].asString(), "800 X 800");
  EXPECT_EQ(displays[1]["displayModel"].asString(), "\\\\.\\DISPLAY2");
  EXPECT_EQ(displays[1]["displayResolution"].asString(), "480 X 800");

  // The monitor list is rebuilt by each query.
  const auto& monitors = MonitorInfoList::Instance()->Monitors();
  ASSERT_EQ(monitors.size(), 2u);
  // Indices count from 1, and the handles are those ListDisplayMonitors returns. The second query
  // replaces the list instead of adding to it.
  EXPECT_EQ(monitors[1]->GetIndex(), 2);
  EXPECT_EQ(monitors[1]->GetDeviceName(), L"\\\\.\\DISPLAY2");
  EXPECT_EQ(monitors[1]->GetHandle(), list[1].handle);
  QueryDisplayInfo(displays);
  EXPECT_EQ(MonitorInfoList::Instance()->Monitors().size(), 2u);
}

TEST(Display, NoDisplayMeansNoMonitors) {
  // DISPLAY points at a display number nothing serves. The metrics are then 0, enumeration
  // succeeds with no monitors, the work-area query fails and the display section stays null.
  ScopedEnv display("DISPLAY", ":48299");
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
  std::vector<std::pair<HMONITOR, RECT>> monitors;
  EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, &Collect, reinterpret_cast<LPARAM>(&monitors)));
  EXPECT_TRUE(monitors.empty());
  RECT work;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  Json::Value displays;
  QueryDisplayInfo(displays);
  EXPECT_TRUE(displays.isNull());
}

namespace {

std::string FirstCpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Takes the first processor's model name, from after the colon with leading blanks and tabs
    // skipped. It is empty when no such line exists, and the test then skips the processor check.
    if (line.rfind("model name", 0) == 0) {
      std::string v = line.substr(line.find(':') + 1);
      return v.substr(v.find_first_not_of(" \t"));
    }
  }
  return std::string();
}

unsigned long long MemTotalKb() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  // MemTotal is the first line of /proc/meminfo, so reading one key and one number yields the
  // total in kB.
  unsigned long long kb = 0;
  in >> key >> kb;
  return kb;
}

}  // namespace

// The inventory of this machine, written as the start sequence writes it:
// styled JSON (3-space indent) converted from the ANSI code page.
TEST(InventoryMachine, LoggedAtStart) {
  StartLog();
  // Both variables are cleared so the inventory reads this machine with no injected failures.
  ScopedEnv real_root("QUORVEX_SYSROOT", nullptr);
  ScopedEnv no_failures("QUORVEX_WMI_FAIL", nullptr);
  Json::Value info;
  ASSERT_TRUE(GetHardwareInfo(info));
  Json::StreamWriterBuilder styled;
  styled["indentation"] = "   ";
  std::string text = Json::writeString(styled, info);
  // Only the log text added after this snapshot is checked, which isolates the line written here.
  std::string before = ReadLog();
  QLOG_W(LOG_LEVEL_INFO, L"hard ware info:\r\n%ls", AnsiToWide(text).c_str());
  std::string logged = ReadLog().substr(before.size());
  // Expects CRLF line breaks and a three-space indent, with board first because the object's
  // members come out sorted.
  EXPECT_NE(logged.find("hard ware info:\r\n{\r\n   \"board\" : "), std::string::npos) << logged;

  std::string model = FirstCpuModel();
  if (!model.empty()) {
    ASSERT_GE(info["cpus"].size(), 1u);
    EXPECT_EQ(info["cpus"][0]["cpuModel"].asString(), model);
  }
  EXPECT_EQ(info["rams"]["memoryStatus"]["totalKb"].asUInt64(), MemTotalKb());
  EXPECT_GT(info["disks"]["space"]["totalMb"].asDouble(), 0.0);
  EXPECT_FALSE(info["system"]["systemName"].asString().empty());
  EXPECT_FALSE(info["system"]["systemVersion"].asString().empty());
  ASSERT_EQ(info["displays"].size(), 1u);
  EXPECT_EQ(info["displays"][0]["displayModel"].asString(), "\\\\.\\DISPLAY1");
  EXPECT_EQ(info["displays"][0]["displayResolution"].asString(), "1280 X 800");
  // The logged inventory is printed so that the run's output shows it.
  std::cout << logged;
}
