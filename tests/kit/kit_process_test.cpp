// Windows seen from outside: a second process restores a hidden window of
// this one; FindWindowW by class and title.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "kit_test_util.h"

using namespace kit_test;

namespace {

// Each test starts only after StartKit succeeds, because a fatal assertion in SetUp means the test
// body is not run.
class KitProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartKit()); }
};

// Reads the root window's _NET_ACTIVE_WINDOW property to learn which X window has the focus. It
// returns 0 when the property is missing or does not hold exactly one window.
Window ActiveWindow() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Window active = 0;
  // Asks for at most one long of type XA_WINDOW and leaves the property in place. The result is
  // read only when the call succeeds and hands back a buffer.
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0,
                         1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success && data) {
    if (count == 1) active = *reinterpret_cast<Window*>(data);
    // Xlib allocated the buffer, so it is freed whenever it came back, even when count is not one.
    XFree(data);
  }
  return active;
}

TEST_F(KitProcessTest, SecondProcessRestoresAndRaisesAHiddenWindow) {
  auto* window = new PlainWnd(L"MainWnd");
  HWND hwnd = window->CreateNativeWindow(nullptr, L"MainWnd", 0x06CF0000, 0, false, ui::UiRect());
  ASSERT_NE(hwnd, nullptr);
  window->MoveToCenter();
  window->ShowOrHide(true, true);
  ASSERT_TRUE(WaitShown(hwnd));
  // Another window of this process lies above it.
  auto* other = new PlainWnd(L"OtherWnd");
  HWND other_hwnd = other->CreateNativeWindow(nullptr, L"OtherWnd", 0x06CF0000, 0, false, ui::UiRect());
  other->MoveToCenter();
  other->ShowOrHide(true, true);
  ASSERT_TRUE(WaitShown(other_hwnd));

  // The main window's hide button: minimise, then hide.
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  // The window is minimised and then hidden, so the helper should see it both iconic and
  // invisible, which the expected output line checks.
  ShowWindow(hwnd, SW_HIDE);
  // X unmaps the window asynchronously, so the test waits for the unmap before checking the
  // window's state.
  ASSERT_TRUE(RunUntil([&] { return !IsMapped(hwnd); }));
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_FALSE(IsWindowVisible(hwnd));

  gchar* argv[] = {const_cast<gchar*>(KIT_WINDOW_HELPER), const_cast<gchar*>("restore"),
                   const_cast<gchar*>("MainWnd"), nullptr};
  GPid pid = 0;
  gint out_fd = -1;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for g_child_watch_add, which reaps it and passes on
  // its wait status. Only the child's stdout is piped.
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                       nullptr, &out_fd, nullptr, nullptr));
  int status = -1;
  bool exited = false;
  // The watch stores the raw wait status, so -1 means the child has not ended yet. The watch only
  // fires while RunUntil drives the main loop.
  g_child_watch_add(
      pid,
      [](GPid, gint child_status, gpointer data) {
        *static_cast<int*>(data) = child_status;
      },
      &status);
  // Both the child's exit and the window's return are awaited, because the restore comes through X
  // and can land before or after the child ends.
  ASSERT_TRUE(RunUntil([&] {
    exited = status != -1;
    return exited && IsMapped(hwnd) && IsWindowVisible(hwnd);
  }));
  g_spawn_close_pid(pid);
  char output[256] = {0};
  // The helper prints one short line. A single read of at most 255 bytes into the zeroed buffer
  // keeps the text terminated.
  ssize_t length = read(out_fd, output, sizeof(output) - 1);
  close(out_fd);
  ASSERT_GT(length, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The helper reports the state it saw before restoring, which is iconic and not visible.
  EXPECT_STREQ(output, "found iconic=1 visible=0\n");
  EXPECT_FALSE(IsIconic(hwnd));
  // Raised and given the focus.
  EXPECT_TRUE(RunUntil([&] { return ActiveWindow() == GetWindowXid(hwnd); }))
      << ActiveWindow() << " vs " << GetWindowXid(hwnd);
  DestroyWindow(other_hwnd);
  DestroyWindow(hwnd);
}

TEST_F(KitProcessTest, FindWindowLooksAtClassAndTitle) {
  auto* window = new PlainWnd(L"ExamWnd");
  HWND hwnd = window->CreateNativeWindow(nullptr, L"ExamWnd", 0x07CF0000, 0, false, ui::UiRect(0, 0, 640, 480));
  ASSERT_NE(hwnd, nullptr);
  // Found before it was ever shown.
  EXPECT_EQ(FindWindowW(L"ExamWnd", nullptr), hwnd);
  EXPECT_EQ(FindWindowW(L"ExamWnd", L"ExamWnd"), hwnd);
  // A title that is given must match as well, while nullptr matches any title.
  EXPECT_EQ(FindWindowW(L"ExamWnd", L"another title"), nullptr);
  EXPECT_EQ(FindWindowW(L"NoSuchWnd", nullptr), nullptr);
  // WS_MAXIMIZE: shown maximised by a plain SW_SHOW.
  ShowWindow(hwnd, SW_SHOW);
  ASSERT_TRUE(WaitShown(hwnd));
  EXPECT_TRUE(IsZoomed(hwnd));
  DestroyWindow(hwnd);
  // Checked right after DestroyWindow, with no pumping, so the class lookup drops the window at
  // once.
  EXPECT_EQ(FindWindowW(L"ExamWnd", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
