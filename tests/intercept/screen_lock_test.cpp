// The screen lock: keyboard interception with the window topmost over the
// whole monitor, then back to the work area with the grab released. The
// keyboard is held until the lock ends, whatever happens to the windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "intercept/intercept.h"
#include "kit_test_util.h"
#include "win32/window/window_host.h"

using namespace kit_test;

namespace {

class ScreenLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartKit()); }
  void TearDown() override { intercept::End(); }
};

int GrabFromAnotherClient() {
  Display* other = XOpenDisplay(nullptr);
  if (!other) return -1;
  int result = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (result == GrabSuccess) XUngrabKeyboard(other, CurrentTime);
  XCloseDisplay(other);
  return result;
}

bool HasState(HWND hwnd, const char* state) {
  auto states = NetWmState(hwnd);
  return std::find(states.begin(), states.end(), state) != states.end();
}

MONITORINFO MonitorOf(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
  return info;
}

bool CoversMonitor(HWND hwnd) {
  RECT rc = XGeometry(hwnd), monitor = MonitorOf(hwnd).rcMonitor;
  return rc.left == monitor.left && rc.top == monitor.top && rc.right == monitor.right &&
         rc.bottom == monitor.bottom;
}

HWND OpenShown(const wchar_t* class_name) {
  auto* window = new PlainWnd(class_name);
  HWND hwnd = window->CreateNativeWindow(nullptr, class_name, 0x06CF0000, 0, false, ui::UiRect());
  if (!hwnd) return nullptr;
  window->MoveToCenter();
  ShowWindow(hwnd, SW_SHOW);
  return WaitShown(hwnd) ? hwnd : nullptr;
}

// Locks as the page function does: keyboard, then topmost over the monitor.
void Lock(HWND hwnd) {
  ASSERT_EQ(intercept::Start(), 0);
  RECT rc = MonitorOf(hwnd).rcMonitor;
  SetWindowPos(hwnd, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_SHOWWINDOW);
}

void Unlock(HWND hwnd) {
  EXPECT_EQ(intercept::End(), 0);
  RECT rc = MonitorOf(hwnd).rcWork;
  SetWindowPos(hwnd, HWND_NOTOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_SHOWWINDOW);
}

// Keys typed now reach the window's edit.
bool KeysReach(ui::Window* window, const std::string& text) {
  auto* edit = dynamic_cast<ui::RichEdit*>(window->ControlByName(L"edtUser"));
  if (!edit) return false;
  edit->WriteText(L"");
  edit->TakeFocus();
  RunFor(200);
  Shell("xdotool type --delay 20 '" + text + "'");
  return RunUntil([&] { return edit->ReadText() == win32::Utf8ToWide(text); });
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

// The window that held the keyboard closes while the lock is on (an exam
// window): the keyboard stays held, and the next Start holds it for real.
TEST_F(ScreenLockTest, TheKeyboardStaysHeldWhenTheWindowThatHeldItCloses) {
  HWND first = OpenShown(L"ExamWnd");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(intercept::Start(), 0);
  EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed);
  DestroyWindow(first);
  RunFor(300);
  EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed) << "held after its window closed";

  HWND second = OpenShown(L"MainWnd");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed) << "held while another window shows";
  ASSERT_EQ(intercept::Start(), 0);
  EXPECT_TRUE(intercept::IsStarted());
  EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed);
  auto* window = dynamic_cast<ui::Window*>(nim_comp::WindowExMgr::Instance()->FindWindowEx(L"MainWnd"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(KeysReach(window, "again"));
  EXPECT_EQ(intercept::End(), 0);
  EXPECT_EQ(GrabFromAnotherClient(), GrabSuccess);
  DestroyWindow(second);
}

// A locked window shown again while nothing has the focus (the keys go to
// the window under the pointer), which the window manager focuses only
// later: it becomes the active window all the same, so its page takes keys,
// and the keyboard is held throughout.
TEST_F(ScreenLockTest, AWindowShownAgainIsActiveWhenTheWindowManagerFocusesItLate) {
  HWND hwnd = OpenShown(L"MainWnd");
  ASSERT_NE(hwnd, nullptr);
  GtkWindow* window = GTK_WINDOW(GetWindowWidget(hwnd));
  ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(window) != FALSE; }));
  Lock(hwnd);
  ShowWindow(hwnd, SW_HIDE);
  ASSERT_TRUE(RunUntil([&] { return !IsMapped(hwnd); }));

  // The window manager hands the focus on only when this test says so.
  Display* wm = XOpenDisplay(nullptr);
  ASSERT_NE(wm, nullptr);
  XWarpPointer(wm, None, DefaultRootWindow(wm), 0, 0, 0, 0, 400, 300);
  XSetInputFocus(wm, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(wm, False);
  gtk_window_set_accept_focus(window, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  ASSERT_TRUE(WaitShown(hwnd));
  RunFor(500);
  EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed) << "held while nothing has the focus";

  gtk_window_set_accept_focus(window, TRUE);
  XSetInputFocus(wm, GetWindowXid(hwnd), RevertToPointerRoot, CurrentTime);
  XSync(wm, False);
  EXPECT_TRUE(RunUntil([&] { return gtk_window_is_active(window) != FALSE; }))
      << "the window knows it has the focus";
  EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed);
  XCloseDisplay(wm);
  Unlock(hwnd);
  DestroyWindow(hwnd);
}

// Hidden, minimised or unmapped by another client while locked, the window
// keeps the keyboard from other clients; shown again it is locked as before.
TEST_F(ScreenLockTest, TheLockHoldsWhileTheWindowIsAwayAndWhenItIsBack) {
  struct Way {
    const char* name;
    const char* shot;
    std::function<void(HWND)> away;
    std::function<void(HWND)> back;
  };
  const Way ways[] = {
      // The main window's hide button, then a second start.
      {"hidden", "screen_lock_back_after_hide",
       [](HWND hwnd) {
         SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
         ShowWindow(hwnd, SW_HIDE);
       },
       [](HWND hwnd) { ShowWindow(hwnd, SW_RESTORE); }},
      {"minimised by the window manager", "screen_lock_back_after_minimise",
       [](HWND hwnd) { Shell("xdotool windowminimize " + std::to_string(GetWindowXid(hwnd))); },
       [](HWND hwnd) { ShowWindow(hwnd, SW_RESTORE); }},
      {"unmapped by another client", "screen_lock_back_after_unmap",
       [](HWND hwnd) { Shell("xdotool windowunmap " + std::to_string(GetWindowXid(hwnd))); },
       [](HWND hwnd) { SetForegroundWindow(hwnd); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    HWND hwnd = OpenShown(L"MainWnd");
    ASSERT_NE(hwnd, nullptr);
    auto* window = dynamic_cast<ui::Window*>(nim_comp::WindowExMgr::Instance()->FindWindowEx(L"MainWnd"));
    ASSERT_NE(window, nullptr);
    Lock(hwnd);
    ASSERT_TRUE(RunUntil([&] { return HasState(hwnd, "_NET_WM_STATE_ABOVE") && CoversMonitor(hwnd); }));
    EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed);

    way.away(hwnd);
    ASSERT_TRUE(RunUntil([&] { return !IsMapped(hwnd); }));
    RunFor(300);
    EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed) << "held while the window is away";
    EXPECT_TRUE(intercept::IsStarted());

    way.back(hwnd);
    ASSERT_TRUE(WaitShown(hwnd));
    EXPECT_TRUE(RunUntil([&] { return HasState(hwnd, "_NET_WM_STATE_ABOVE"); })) << "topmost again";
    EXPECT_TRUE(RunUntil([&] { return HasState(hwnd, "_NET_WM_STATE_FULLSCREEN") && CoversMonitor(hwnd); }))
        << "over the whole monitor again";
    EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed);
    EXPECT_TRUE(KeysReach(window, "back"));
    RunFor(200);
    ScreenshotOf("root", way.shot);

    Unlock(hwnd);
    EXPECT_TRUE(RunUntil([&] { return !HasState(hwnd, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_TRUE(RunUntil([&] { return GrabFromAnotherClient() == GrabSuccess; }));
    DestroyWindow(hwnd);
    RunFor(200);
  }
}

// A pop-up of the client (a menu, a page's drop-down list) takes the
// keyboard while it shows and lets go as it closes: the lock holds on.
TEST_F(ScreenLockTest, TheLockHoldsWhenAPopupOfTheClientCloses) {
  HWND hwnd = OpenShown(L"MainWnd");
  ASSERT_NE(hwnd, nullptr);
  auto* window = dynamic_cast<ui::Window*>(nim_comp::WindowExMgr::Instance()->FindWindowEx(L"MainWnd"));
  ASSERT_NE(window, nullptr);
  Lock(hwnd);
  ASSERT_TRUE(RunUntil([&] { return HasState(hwnd, "_NET_WM_STATE_ABOVE"); }));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // What a menu does: a pop-up window that grabs the keyboard as it shows
    // and ungrabs as it hides.
    GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(popup), 120, 80);
    int popup_keys = 0;
    g_signal_connect(popup, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer keys) -> gboolean {
                       ++*static_cast<int*>(keys);
                       return TRUE;
                     }),
                     &popup_keys);
    gtk_widget_show(popup);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(popup) != FALSE; }));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    ASSERT_EQ(gdk_seat_grab(seat, gtk_widget_get_window(popup), GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr,
                            nullptr, nullptr, nullptr),
              GDK_GRAB_SUCCESS);
    RunFor(200);
    EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed) << "held by the pop-up";
    Shell("xdotool key x");
    EXPECT_TRUE(RunUntil([&] { return popup_keys > 0; })) << "the pop-up keeps the keys while it shows";
    gdk_seat_ungrab(seat);
    gtk_widget_destroy(popup);
    RunFor(300);
    EXPECT_EQ(GrabFromAnotherClient(), AlreadyGrabbed) << "held after the pop-up closed";
    EXPECT_TRUE(intercept::IsStarted());
  }
  EXPECT_TRUE(KeysReach(window, "menu"));
  Unlock(hwnd);
  EXPECT_TRUE(RunUntil([&] { return GrabFromAnotherClient() == GrabSuccess; }));
  DestroyWindow(hwnd);
}

}  // namespace
