// The main window's shape, maximised: a caption bar, a tab box with a native
// form page and a page whose control carries a child window of its own (as
// the web view does) and fills the rest, and a status bar. Built and shown as
// the program does it (moved to the work area when the skin is loaded,
// centred, shown maximised), with a dock so that the work area is smaller
// than the monitor. The screenshots stay in the build folder's
// "screenshots".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit_test_util.h"

using namespace kit_test;

namespace {

constexpr uint32_t kCaptionColour = 0xFF2D6CDF;  // "blue" of global.xml
constexpr uint32_t kPageColour = 0xFF3366AA;     // the child window's paint
constexpr uint32_t kFormColour = 0xFFF0F2F5;     // the window's background
constexpr uint32_t kStatusColour = 0xFF404850;
constexpr int kCaptionHeight = 48;
constexpr int kStatusHeight = 24;
constexpr int kDockHeight = 30;

// Stands where the web view stands: a control with a child window over its
// rectangle, moved by PlaceAt and shrunk to nothing while hidden.
class PagePlaceholder : public ui::Control {
 public:
  ~PagePlaceholder() override {
    if (child_) DestroyWindow(child_);
  }
  std::wstring ClassName() const override { return L"PagePlaceholder"; }
  void OnAttached() override {
    ui::Control::OnAttached();
    if (child_ || !GetWindow()) return;
    GtkWidget* view = gtk_drawing_area_new();
    g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                       cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0xAA / 255.0);
                       cairo_paint(cr);
                       return TRUE;
                     }),
                     nullptr);
    RECT rc{rect_.left, rect_.top, rect_.right, rect_.bottom};
    child_ = CreateChildWindow(GetWindow()->GetHWND(), view, rc, WS_CHILD | WS_VISIBLE);
  }
  void PlaceAt(ui::UiRect rc, bool need_invalidate) override {
    ui::Control::PlaceAt(rc, need_invalidate);
    if (child_) SetWindowPos(child_, nullptr, rc.left, rc.top, rc.GetWidth(), rc.GetHeight(), SWP_NOZORDER);
  }
  void SetShownByParent(bool visible) override {
    ui::Control::SetShownByParent(visible);
    if (!child_) return;
    if (visible) {
      ShowWindow(child_, SW_SHOW);
    } else {
      SetWindowPos(child_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  HWND Child() const { return child_; }

 private:
  HWND child_ = nullptr;
};

struct SizeMessage {
  WPARAM kind;
  int width;
  int height;
};

// Built like the main window: shows the page on load and moves itself to
// the work area's size at (0, 0); maximises to the whole monitor while the
// screen is locked, else to the work area.
class MainLikeWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"MainWnd"; }
  std::wstring SkinFolderName() const override { return L"mainlike"; }
  std::wstring SkinFileName() const override { return L"mainlike.xml"; }
  int QueryEscapePolicy() override { return 1; }
  ui::Control* CreateControl(const std::wstring& name) override {
    if (name == L"PagePlaceholder") return page = new PagePlaceholder();
    return nullptr;
  }
  void OnSkinLoaded() override {
    Tabs()->ShowPage(2);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    MoveWindow(GetHWND(), 0, 0, work.right - work.left, work.bottom - work.top, TRUE);
  }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_SIZE) sizes.push_back({wparam, static_cast<int>(lparam & 0xFFFF), static_cast<int>(lparam >> 16)});
    return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
  }
  LRESULT OnMinMaxInfo(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
    nim_comp::WindowEx::OnMinMaxInfo(msg, wparam, lparam, handled);
    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(GetHWND(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT rc = screen_locked ? monitor.rcMonitor : monitor.rcWork;
    info->ptMaxPosition = {rc.left, rc.top};
    info->ptMaxSize = {rc.right - rc.left, rc.bottom - rc.top};
    info->ptMaxTrackSize = info->ptMaxSize;
    handled = TRUE;
    return 0;
  }
  ui::TabBox* Tabs() const { return dynamic_cast<ui::TabBox*>(ControlByName(L"tab_box")); }

  bool screen_locked = false;
  PagePlaceholder* page = nullptr;
  std::vector<SizeMessage> sizes;
};

ui::UiRect Screen(const RECT& rc) { return ui::UiRect(rc.left, rc.top, rc.right, rc.bottom); }

std::string Describe(const ui::UiRect& rc) {
  return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
         std::to_string(rc.bottom);
}

// Every place that must follow a client size of `width` x `height`; empty
// when all agree, else what does not.
std::string LayoutMismatch(MainLikeWnd* window, int width, int height) {
  struct Expected {
    const wchar_t* name;
    ui::UiRect rect;
  };
  int page_bottom = height - kStatusHeight;
  const Expected table[] = {
      {L"root", ui::UiRect(0, 0, width, height)},
      {L"caption_bar", ui::UiRect(0, 0, width, kCaptionHeight)},
      {L"closewwindowbtn", ui::UiRect(width - 40, 8, width - 8, 40)},
      {L"tab_box", ui::UiRect(0, kCaptionHeight, width, page_bottom)},
      {L"cef_control", ui::UiRect(0, kCaptionHeight, width, page_bottom)},
      {L"status_bar", ui::UiRect(0, page_bottom, width, height)},
  };
  std::string mismatch;
  for (const Expected& e : table) {
    ui::UiRect rc = window->ControlByName(e.name)->CurrentRect();
    if (rc != e.rect) mismatch += win32::WideToUtf8(e.name) + " at " + Describe(rc) + " ";
  }
  RECT client{};
  GetClientRect(window->GetHWND(), &client);
  if (client.right != width || client.bottom != height) mismatch += "client " + Describe(Screen(client)) + " ";
  // The page's child window lies over the page control.
  RECT origin{}, child{};
  GetWindowRect(window->GetHWND(), &origin);
  GetWindowRect(window->page->Child(), &child);
  ui::UiRect want(origin.left, origin.top + kCaptionHeight, origin.left + width, origin.top + page_bottom);
  if (window->Tabs()->CurrentPage() == 2 && Screen(child) != want) mismatch += "child at " + Describe(Screen(child));
  return mismatch;
}

bool XGeometryIs(HWND hwnd, const RECT& want) {
  RECT rc = XGeometry(hwnd);
  return rc.left == want.left && rc.top == want.top && rc.right == want.right && rc.bottom == want.bottom;
}

class KitMaximiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartKit());
    dock_display_ = XOpenDisplay(nullptr);
    ASSERT_NE(dock_display_, nullptr);
    MakeDock(dock_display_, kDockHeight);
    ASSERT_TRUE(RunUntil([&] {
      work_ = WorkArea();
      return work_.top == monitor_.top + kDockHeight;
    }));
  }
  void TearDown() override {
    if (!dock_display_) return;
    XCloseDisplay(dock_display_);
    // The next test on this display starts without the dock.
    RunUntil([&] { return WorkArea().top == monitor_.top; }, 3000);
  }

  RECT WorkArea() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    monitor_ = info.rcMonitor;
    return info.rcWork;
  }

  // Created, centred and shown maximised as the program starts its main
  // window.
  MainLikeWnd* OpenMaximised() {
    auto* window = new MainLikeWnd();
    HWND hwnd = window->CreateNativeWindow(nullptr, L"MainWnd", 0x06CF0000, 0, false, ui::UiRect());
    EXPECT_NE(hwnd, nullptr);
    // The move of the skin-loaded hook stands, and the controls follow it
    // before the window is ever shown.
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(Describe(Screen(rc)), Describe(ui::UiRect(0, 0, WorkWidth(), WorkHeight())));
    EXPECT_EQ(LayoutMismatch(window, WorkWidth(), WorkHeight()), "");
    window->MoveToCenter();
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(WaitShown(hwnd));
    return window;
  }

  int WorkWidth() const { return work_.right - work_.left; }
  int WorkHeight() const { return work_.bottom - work_.top; }

  Display* dock_display_ = nullptr;
  RECT monitor_{};
  RECT work_{};
};

TEST_F(KitMaximiseTest, MaximisedMainWindowFillsTheWorkAreaAndItsPagesFollow) {
  MainLikeWnd* window = OpenMaximised();
  HWND hwnd = window->GetHWND();
  EXPECT_TRUE(IsZoomed(hwnd));
  ASSERT_FALSE(window->sizes.empty());
  EXPECT_EQ(window->sizes.front().kind, SIZE_RESTORED);  // the move on skin load
  ASSERT_TRUE(RunUntil([&] { return XGeometryIs(hwnd, work_); }));
  RunFor(300);  // GTK's allocation must agree with the layout
  EXPECT_EQ(LayoutMismatch(window, WorkWidth(), WorkHeight()), "");

  std::string file = ScreenshotOf("root", "kit_mainwnd_maximised");
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr) << file;
  int mid = (work_.left + work_.right) / 2;
  EXPECT_NE(PixelAt(shot, mid, monitor_.top + 5), kCaptionColour);  // the dock stays free
  EXPECT_EQ(PixelAt(shot, mid, work_.top + 5), kCaptionColour);
  EXPECT_EQ(PixelAt(shot, work_.right - 2, work_.top + kCaptionHeight + 200), kPageColour);
  EXPECT_EQ(PixelAt(shot, mid, work_.bottom - 2 - kStatusHeight), kPageColour);
  EXPECT_EQ(PixelAt(shot, mid, work_.bottom - 5), kStatusColour);
  g_object_unref(shot);

  // The native form page: the page's child window gets out of its way.
  ASSERT_TRUE(window->Tabs()->ShowPage(0));
  ui::Control* login = window->ControlByName(L"btnLogin");
  ASSERT_TRUE(RunUntil([&] { return login->CurrentRect().left == (WorkWidth() - 320) / 2; }))
      << Describe(login->CurrentRect());
  RunFor(300);
  RECT child{};
  GetWindowRect(window->page->Child(), &child);
  EXPECT_TRUE(child.right == child.left || !IsWindowVisible(window->page->Child())) << Describe(Screen(child));
  file = ScreenshotOf("root", "kit_mainwnd_maximised_login_page");
  shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr) << file;
  ui::UiRect button = login->CurrentRect();
  EXPECT_EQ(PixelAt(shot, work_.left + button.left + 4, work_.top + button.top + 4), kCaptionColour);
  EXPECT_EQ(PixelAt(shot, work_.left + 20, work_.top + kCaptionHeight + 300), kFormColour);
  EXPECT_EQ(PixelAt(shot, work_.left, work_.top + kCaptionHeight), kFormColour);  // not a pixel of the page
  g_object_unref(shot);

  // Back to the page: its child window covers the page control again.
  ASSERT_TRUE(window->Tabs()->ShowPage(2));
  ASSERT_TRUE(RunUntil([&] { return LayoutMismatch(window, WorkWidth(), WorkHeight()).empty(); }))
      << LayoutMismatch(window, WorkWidth(), WorkHeight());

  // Restored: the rectangle from before maximising (the work area's size,
  // centred on it); then a smaller window maximised and restored again.
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(hwnd));
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  EXPECT_EQ(Describe(Screen(rc)), Describe(Screen(work_)));
  MoveWindow(hwnd, 100, 120, 900, 600, TRUE);
  EXPECT_EQ(LayoutMismatch(window, 900, 600), "");
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  EXPECT_EQ(LayoutMismatch(window, WorkWidth(), WorkHeight()), "");
  EXPECT_EQ(window->sizes.back().kind, SIZE_MAXIMIZED);
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_EQ(window->sizes.back().kind, SIZE_RESTORED);
  EXPECT_EQ(window->sizes.back().width, 900);
  EXPECT_EQ(LayoutMismatch(window, 900, 600), "");
  ASSERT_TRUE(RunUntil([&] { return XGeometryIs(hwnd, RECT{100, 120, 1000, 720}); }));
  RunFor(300);
  EXPECT_EQ(LayoutMismatch(window, 900, 600), "");
  ScreenshotOf("root", "kit_mainwnd_restored");
  DestroyWindow(hwnd);
}

TEST_F(KitMaximiseTest, ScreenLockMovesTheMaximisedWindowOverTheWholeMonitorAndBack) {
  MainLikeWnd* window = OpenMaximised();
  HWND hwnd = window->GetHWND();
  ASSERT_TRUE(RunUntil([&] { return XGeometryIs(hwnd, work_); }));
  int monitor_width = monitor_.right - monitor_.left;
  int monitor_height = monitor_.bottom - monitor_.top;

  // Locked as the page's lock does it: topmost over the whole monitor,
  // still maximised.
  window->screen_locked = true;
  SetWindowPos(hwnd, HWND_TOPMOST, monitor_.left, monitor_.top, monitor_width, monitor_height, SWP_SHOWWINDOW);
  EXPECT_TRUE(IsZoomed(hwnd));
  EXPECT_EQ(window->sizes.back().kind, SIZE_MAXIMIZED);
  EXPECT_EQ(window->sizes.back().height, monitor_height);
  EXPECT_EQ(LayoutMismatch(window, monitor_width, monitor_height), "");
  ASSERT_TRUE(RunUntil([&] { return XGeometryIs(hwnd, monitor_); }));
  // Maximising while locked keeps the whole monitor.
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  RunFor(300);
  EXPECT_TRUE(XGeometryIs(hwnd, monitor_));
  EXPECT_EQ(LayoutMismatch(window, monitor_width, monitor_height), "");
  std::string file = ScreenshotOf("root", "kit_mainwnd_screen_locked");
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr) << file;
  int mid = (monitor_.left + monitor_.right) / 2;
  EXPECT_EQ(PixelAt(shot, mid, monitor_.top + 5), kCaptionColour);  // over the dock
  EXPECT_EQ(PixelAt(shot, mid, monitor_.top + kCaptionHeight + 100), kPageColour);
  EXPECT_EQ(PixelAt(shot, mid, monitor_.bottom - 5), kStatusColour);
  g_object_unref(shot);

  // Unlocked: back to the work area, no longer topmost.
  window->screen_locked = false;
  SetWindowPos(hwnd, HWND_NOTOPMOST, work_.left, work_.top, WorkWidth(), WorkHeight(), SWP_SHOWWINDOW);
  EXPECT_FALSE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(LayoutMismatch(window, WorkWidth(), WorkHeight()), "");
  ASSERT_TRUE(RunUntil([&] { return XGeometryIs(hwnd, work_); }));
  RunFor(300);
  EXPECT_EQ(LayoutMismatch(window, WorkWidth(), WorkHeight()), "");
  DestroyWindow(hwnd);
}

}  // namespace
