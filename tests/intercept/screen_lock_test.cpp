// The screen lock: keyboard interception with the window topmost over the
// whole monitor, then back to the work area with the grab released.
#include <gtest/gtest.h>

#include <algorithm>

#include "intercept/intercept.h"
#include "kit_test_util.h"

using namespace kit_test;

namespace {

class ScreenLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartKit()); }
};

int GrabFromAnotherClient() {
  Display* other = XOpenDisplay(nullptr);
  if (!other) return -1;
  int result = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (result == GrabSuccess) XUngrabKeyboard(other, CurrentTime);
  XCloseDisplay(other);
  return result;
}

TEST_F(ScreenLockTest, CoversTheMonitorAndGrabsTheKeyboard) {
  Display* dock_display = XOpenDisplay(nullptr);
  ASSERT_NE(dock_display, nullptr);
  MakeDock(dock_display, 30);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  GdkRectangle whole, work;
  gdk_monitor_get_geometry(monitor, &whole);
  ASSERT_TRUE(RunUntil([&] {
    gdk_monitor_get_workarea(monitor, &work);
    return work.height == whole.height - 30;
  }));

  auto* window = new PlainWnd(L"MainWnd");
  HWND hwnd = window->CreateNativeWindow(nullptr, L"MainWnd", 0x06CF0000, 0, false, ui::UiRect());
  window->MoveToCenter();
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(WaitShown(hwnd));
  ASSERT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.top == work.y && rc.bottom == work.y + work.height;
  }));
  EXPECT_EQ(GrabFromAnotherClient(), GrabSuccess);

  // The window's monitor as the lock reads it.
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info));
  EXPECT_EQ(info.rcMonitor.bottom - info.rcMonitor.top, whole.height);
  EXPECT_EQ(info.rcWork.top, work.y);
  RECT lock = info.rcMonitor;
  RECT unlock = info.rcWork;

  // Lock: keyboard grabbed, topmost over the whole monitor.
  ASSERT_EQ(intercept::Start(), 0);
  EXPECT_TRUE(intercept::IsStarted());
  SetWindowPos(hwnd, HWND_TOPMOST, lock.left, lock.top, lock.right - lock.left, lock.bottom - lock.top,
               SWP_SHOWWINDOW);
  ASSERT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.left == whole.x && rc.top == whole.y && rc.right == whole.x + whole.width &&
           rc.bottom == whole.y + whole.height;
  })) << XGeometry(hwnd).left << "," << XGeometry(hwnd).top << "," << XGeometry(hwnd).right << "," << XGeometry(hwnd).bottom;
  ASSERT_TRUE(RunUntil([&] {
    auto state = NetWmState(hwnd);
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
  }));
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed);
  Window stacking_top = 0;
  {
    std::string stacking = ShellOutput("xprop -root _NET_CLIENT_LIST_STACKING");
    size_t last = stacking.find_last_of("0123456789abcdefx");
    size_t start = stacking.find_last_of(' ', last);
    stacking_top = std::strtoul(stacking.substr(start + 1, last - start).c_str(), nullptr, 16);
  }
  EXPECT_EQ(stacking_top, GetWindowXid(hwnd));
  // Keys still reach the client's own window.
  auto* edit = dynamic_cast<ui::RichEdit*>(window->ControlByName(L"edtUser"));
  edit->TakeFocus();
  RunFor(200);
  Shell("xdotool type --delay 20 'lock'");
  EXPECT_TRUE(RunUntil([&] { return edit->ReadText() == L"lock"; })) << win32::WideToUtf8(edit->ReadText());

  // Unlock: back to the work area, no longer topmost, keyboard free.
  EXPECT_EQ(intercept::End(), 0);
  EXPECT_FALSE(intercept::IsStarted());
  SetWindowPos(hwnd, HWND_NOTOPMOST, unlock.left, unlock.top, unlock.right - unlock.left,
               unlock.bottom - unlock.top, SWP_SHOWWINDOW);
  ASSERT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.top == work.y && rc.bottom == work.y + work.height;
  }));
  ASSERT_TRUE(RunUntil([&] {
    auto state = NetWmState(hwnd);
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") == state.end();
  }));
  EXPECT_EQ(GrabFromAnotherClient(), GrabSuccess);
  EXPECT_EQ(intercept::End(), -1);
  DestroyWindow(hwnd);
  XCloseDisplay(dock_display);
}

}  // namespace
