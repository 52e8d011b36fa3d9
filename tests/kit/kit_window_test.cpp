// Skins built into real windows under Xvfb: controls, layout, painting,
// input and events, tab pages.
#include <gtest/gtest.h>

#include "kit_test_wnd.h"

using namespace kit_test;

namespace {

// Builds the test window from its skin and checks that named controls are found with their types
// and read their texts and flags from the skin. Find<T> is used where a typed control is needed,
// and ControlByName where the base control is enough. An unknown name gives null rather than a
// control.
TEST_F(KitWindowTest, SkinIsBuiltAndControlsAreFoundByName) {
  TestWnd* window = Open();
  ASSERT_TRUE(window->skin_loaded);
  EXPECT_NE(Find<ui::HBox>(window, L"title_bar"), nullptr);
  EXPECT_NE(Find<ui::Label>(window, L"title"), nullptr);
  EXPECT_NE(Find<ui::Button>(window, L"closebtn"), nullptr);
  EXPECT_NE(Find<ui::TabBox>(window, L"tabs"), nullptr);
  EXPECT_NE(Find<ui::RichEdit>(window, L"edtUser"), nullptr);
  EXPECT_NE(Find<ui::Option>(window, L"optA"), nullptr);
  EXPECT_NE(Find<PixelControl>(window, L"pixels"), nullptr);
  EXPECT_EQ(window->ControlByName(L"no_such_control"), nullptr);
  EXPECT_EQ(Find<ui::Label>(window, L"title")->ReadText(), L"Quorvex 测试窗口");  // string table
  // The user edit's DataId names the clear_user control, which starts hidden.
  // VisibilityAndMarginFollowTheProgram later shows that control beside the edit.
  EXPECT_EQ(Find<ui::RichEdit>(window, L"edtUser")->DataId(), L"clear_user");
  EXPECT_TRUE(Find<ui::RichEdit>(window, L"edtPsw")->IsPassword());
  EXPECT_EQ(Find<ui::RichEdit>(window, L"edtUser")->PromptText(), L"请输入学号");
  EXPECT_FALSE(window->ControlByName(L"clear_user")->IsShown());

  // The skin's sizes, in client coordinates.
  RECT client;
  // GetClientRect always has left and top at 0, so right and bottom are the client width and
  // height the skin asks for.
  GetClientRect(window->GetHWND(), &client);
  EXPECT_EQ(client.right, 600);
  EXPECT_EQ(client.bottom, 400);
  // The title bar is 40 high across the full width, and the tab box fills the rest from y 40 to
  // the bottom at 400.
  EXPECT_EQ(window->ControlByName(L"title_bar")->CurrentRect(), ui::UiRect(0, 0, 600, 40));
  // The close button is 32 by 32 with a 4-pixel inset in the title bar: 600 - 4 = 596 and 596 - 32
  // = 564.
  EXPECT_EQ(window->ControlByName(L"closebtn")->CurrentRect(), ui::UiRect(564, 4, 596, 36));
  EXPECT_EQ(window->ControlByName(L"tabs")->CurrentRect(), ui::UiRect(0, 40, 600, 400));
  // The page rows keep 40 pixels on each side (40 to 560), and each row starts 10 below the one
  // above. For example, 84 + 10 = 94 for edtUser and 130 + 10 = 140 for edtPsw.
  EXPECT_EQ(window->ControlByName(L"labPrompt")->CurrentRect(), ui::UiRect(40, 60, 560, 84));
  EXPECT_EQ(window->ControlByName(L"edtUser")->CurrentRect(), ui::UiRect(40, 94, 560, 130));
  EXPECT_EQ(window->ControlByName(L"edtPsw")->CurrentRect(), ui::UiRect(40, 140, 560, 176));
  // The button row starts at 176 + 10 = 186. btnLogin is 120 wide, optA starts 20 after it (160 +
  // 20 = 180), and pixels ends at the row's right edge of 560.
  EXPECT_EQ(window->ControlByName(L"btnLogin")->CurrentRect(), ui::UiRect(40, 186, 160, 222));
  EXPECT_EQ(window->ControlByName(L"optA")->CurrentRect(), ui::UiRect(180, 186, 270, 222));
  EXPECT_EQ(window->ControlByName(L"pixels")->CurrentRect(), ui::UiRect(520, 186, 560, 222));
  // float_box is 80 by 60. ChangeMargin in later tests moves this rect by its left and top margins
  // in client coordinates.
  EXPECT_EQ(window->ControlByName(L"float_box")->CurrentRect(), ui::UiRect(500, 320, 580, 380));

  // X11 WM_CLASS is the window's class name.
  std::string wm_class = ShellOutput("xprop -id " + std::to_string(GetWindowXid(window->GetHWND())) + " WM_CLASS");
  // GetWindowXid gives the X window id that xprop queries. The quotes in the search keep a longer
  // class name that merely contains the text from passing.
  EXPECT_NE(wm_class.find("\"TestWnd\""), std::string::npos) << wm_class;
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, ScreenshotShowsTheSkinLayout) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  Find<ui::RichEdit>(window, L"edtUser")->WriteText(L"20231234 张三");
  // The self-painting control's first paint is the sign that a frame was drawn. The extra RunFor
  // lets the remaining controls and the typed text finish before the capture.
  ASSERT_TRUE(RunUntil([&] { return window->pixel->paints > 0; }));
  RunFor(300);
  std::string file = Screenshot(hwnd, "kit_testwnd_page0");
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr) << file;
  EXPECT_EQ(gdk_pixbuf_get_width(shot), 600);
  EXPECT_EQ(gdk_pixbuf_get_height(shot), 400);
  // Each probe point lies inside one control's rect from the layout test. (300, 5) is in the
  // 40-high title bar and left of the close button at 564.
  EXPECT_EQ(PixelAt(shot, 300, 5), 0xFF2D6CDFu);   // title bar
  // x = 5 is left of every page 0 control, since they all start at 40, so only the window
  // background shows there.
  EXPECT_EQ(PixelAt(shot, 5, 300), 0xFFF0F2F5u);   // window background
  // (540, 370) falls inside float_box's rect of 500..580 by 320..380.
  EXPECT_EQ(PixelAt(shot, 540, 370), 0xFF22AA55u);  // floating box
  // (45, 190) is just inside btnLogin's top-left corner at 40, 186.
  EXPECT_EQ(PixelAt(shot, 45, 190), 0xFF2D6CDFu);  // login button (class btn_blue)
  EXPECT_EQ(PixelAt(shot, 540, 200), 0xFFFF00FFu);  // the self-painting control
  // x = 40 is edtUser's leftmost column, and y = 100 is inside its 94..130 span, so the probe
  // lands on the border rather than the fill.
  EXPECT_EQ(PixelAt(shot, 40, 100), 0xFFB0B8C4u);  // edit border
  // This flag is read only after the control has painted; PixelControl sets it there.
  EXPECT_TRUE(window->pixel->stride_matches_client);
  g_object_unref(shot);

  // ShowPage returns false for a page that does not exist (see TabPagesSwitch), so asserting true
  // makes sure page 1 is really shown before the second capture.
  ASSERT_TRUE(Find<ui::TabBox>(window, L"tabs")->ShowPage(1));
  RunFor(300);
  file = Screenshot(hwnd, "kit_testwnd_page1");
  shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  // (100, 300) is inside the tab box, so it shows the page 1 background. The title bar probe stays
  // the same because the title bar lies outside the tab box.
  EXPECT_EQ(PixelAt(shot, 100, 300), 0xFFFFF4D6u);  // page 1 background
  EXPECT_EQ(PixelAt(shot, 300, 5), 0xFF2D6CDFu);
  g_object_unref(shot);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, ClickReachesTheHandlerWithTheSenderName) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  // The window records every event it is sent with the event type and sender name. Count reads
  // those records, so a fresh window starts every count at 0.
  ClickAt(hwnd, window->ControlByName(L"btnLogin")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventClick, L"btnLogin") == 1; }));

  // Options of a group: select one, then the other unselects the first.
  ClickAt(hwnd, window->ControlByName(L"optA")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventSelect, L"optA") == 1; }));
  ClickAt(hwnd, window->ControlByName(L"optB")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventSelect, L"optB") == 1; }));
  // Selecting optB unselects optA exactly once, since both options share a group.
  EXPECT_EQ(window->Count(ui::kEventUnSelect, L"optA"), 1);
  EXPECT_FALSE(Find<ui::Option>(window, L"optA")->IsSelected());

  // A disabled button sends nothing.
  window->ControlByName(L"btnLogin")->EnableControl(false);
  // The absence of an event cannot be waited for with RunUntil. The fixed RunFor gives a late
  // click time to arrive before the count is checked as still 1.
  ClickAt(hwnd, window->ControlByName(L"btnLogin")->CurrentRect());
  RunFor(300);
  EXPECT_EQ(window->Count(ui::kEventClick, L"btnLogin"), 1);

  // A handler on the control itself runs first and can stop the bubbling.
  ui::Control* close = window->ControlByName(L"closebtn");
  int own = 0;
  // Returning false from the control's own handler stops the event. The window's handler then
  // never records a click from closebtn, and the window stays open.
  close->AttachClick([&](ui::EventArgs*) {
    ++own;
    return false;
  });
  ClickAt(hwnd, close->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return own == 1; }));
  // After the control's handler has run, this pause lets any bubbled click reach the window before
  // the zero count is asserted.
  RunFor(100);
  EXPECT_EQ(window->Count(ui::kEventClick, L"closebtn"), 0);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, TypedTextIncludingChineseReadsBack) {
  TestWnd* window = Open();
  auto* edit = Find<ui::RichEdit>(window, L"edtUser");
  // TakeFocus takes effect through the event loop, so the test waits for FocusedControl before
  // typing. Otherwise xdotool's keys would go elsewhere.
  edit->TakeFocus();
  ASSERT_TRUE(RunUntil([&] { return window->FocusedControl() == edit; }));
  EXPECT_GE(window->Count(ui::kEventSetFocus, L"edtUser"), 1);
  Shell("xdotool type --delay 20 'abc 123'");
  ASSERT_TRUE(RunUntil([&] { return edit->ReadText() == L"abc 123"; })) << win32::WideToUtf8(edit->ReadText());
  // xdotool can type these characters only once they have keys in the keyboard map.
  MapCharactersToKeys(L"张三考试");
  RunFor(300);  // the toolkit reads the new keyboard map
  Shell("xdotool type --delay 40 '张三考试'");
  ASSERT_TRUE(RunUntil([&] { return edit->ReadText() == L"abc 123张三考试"; }))
      << win32::WideToUtf8(edit->ReadText());
  // TextLength counts wide characters, not UTF-8 bytes. "abc 123" is 7 characters plus 4 Chinese
  // ones, giving 11, whereas in UTF-8 it would be 7 + 12 = 19 bytes.
  EXPECT_EQ(edit->TextLength(), 11);
  // Each typed character sends at least one text change, hence at least 11.
  EXPECT_GE(window->Count(ui::kEventTextChange, L"edtUser"), 11);

  // Text written by the program reads back and sends text change too.
  int changes = window->Count(ui::kEventTextChange, L"edtUser");
  // The count is snapshotted first so that only the change caused by the program's own write is
  // measured.
  edit->WriteText(L"");
  EXPECT_EQ(edit->TextLength(), 0);
  EXPECT_GT(window->Count(ui::kEventTextChange, L"edtUser"), changes);

  // The password edit keeps its text but does not show it.
  auto* password = Find<ui::RichEdit>(window, L"edtPsw");
  password->TakeFocus();
  ASSERT_TRUE(RunUntil([&] { return window->FocusedControl() == password; }));
  Shell("xdotool type --delay 20 'secret'");
  ASSERT_TRUE(RunUntil([&] { return password->ReadText() == L"secret"; }));
  // Entry() exposes the underlying GtkEntry. A false visibility means GTK draws mask characters
  // while ReadText still returns the real text.
  EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(password->Entry())));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, EnterAndTabSendTheirEvents) {
  TestWnd* window = Open();
  auto* user = Find<ui::RichEdit>(window, L"edtUser");
  user->TakeFocus();
  ASSERT_TRUE(RunUntil([&] { return window->FocusedControl() == user; }));
  Shell("xdotool key Return");
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventReturn, L"edtUser") == 1; }));
  Shell("xdotool key Tab");
  // Tab is reported to the edit that had focus, and only then does the focus move. The next
  // assertion waits for the move separately.
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventTab, L"edtUser") == 1; }));
  // Tab moved the focus on to the next edit.
  ASSERT_TRUE(RunUntil([&] { return window->FocusedControl() == window->ControlByName(L"edtPsw"); }));
  EXPECT_GE(window->Count(ui::kEventKillFocus, L"edtUser"), 1);
  EXPECT_GE(window->Count(ui::kEventSetFocus, L"edtPsw"), 1);

  // Enter on a focused button.
  window->ControlByName(L"btnLogin")->TakeFocus();
  ASSERT_TRUE(RunUntil([&] { return window->FocusedControl() == window->ControlByName(L"btnLogin"); }));
  Shell("xdotool key Return");
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventReturn, L"btnLogin") == 1; }));
  // Space on a focused button is what produces the click. The window is fresh, so a count of 1
  // means exactly this key press.
  Shell("xdotool key space");
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventClick, L"btnLogin") == 1; }));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, TabPagesSwitch) {
  TestWnd* window = Open();
  auto* tabs = Find<ui::TabBox>(window, L"tabs");
  // Page 0 is shown first. Only the current page's controls report IsShown.
  EXPECT_EQ(tabs->CurrentPage(), 0);
  EXPECT_TRUE(window->ControlByName(L"edtUser")->IsShown());
  EXPECT_FALSE(window->ControlByName(L"page1_label")->IsShown());
  ASSERT_TRUE(tabs->ShowPage(1));
  EXPECT_EQ(tabs->CurrentPage(), 1);
  EXPECT_FALSE(window->ControlByName(L"edtUser")->IsShown());
  EXPECT_TRUE(window->ControlByName(L"page1_label")->IsShown());
  // Only pages 0 and 1 exist. An index past the end, or a negative one, returns false and leaves
  // the current page unchanged.
  EXPECT_FALSE(tabs->ShowPage(2));
  EXPECT_FALSE(tabs->ShowPage(-1));
  EXPECT_EQ(tabs->CurrentPage(), 1);
  // A click where the hidden page's button was reaches nothing.
  ClickAt(window->GetHWND(), window->ControlByName(L"btnLogin")->CurrentRect());
  RunFor(300);
  EXPECT_EQ(window->Count(ui::kEventClick, L"btnLogin"), 0);
  // Showing page 0 again makes the same spot reach the button, which proves the earlier click was
  // blocked only by the hidden page.
  ASSERT_TRUE(tabs->ShowPage(0));
  ClickAt(window->GetHWND(), window->ControlByName(L"btnLogin")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventClick, L"btnLogin") == 1; }));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, VisibilityAndMarginFollowTheProgram) {
  TestWnd* window = Open();
  ui::Control* clear = window->ControlByName(L"clear_user");
  ui::Control* edit = window->ControlByName(L"edtUser");
  // edtUser fills its 40..560 row, so its width is 520.
  EXPECT_EQ(edit->CurrentRect().GetWidth(), 520);
  clear->SetShown(true);
  RunFor(100);
  EXPECT_TRUE(clear->IsShown());
  // Showing clear_user gives it 36 of the row's pixels, and the edit shrinks to 520 - 36 = 484.
  // The edit now ends at 524, where clear_user starts.
  EXPECT_EQ(edit->CurrentRect().GetWidth(), 484);
  EXPECT_EQ(clear->CurrentRect(), ui::UiRect(524, 94, 560, 130));
  ui::Control* box = window->ControlByName(L"float_box");
  box->ChangeMargin(ui::UiRect(10, 300, 0, 0));
  RunFor(100);
  // Only the left and top margins move the box, and its size stays 80 by 60. So 10 + 80 = 90 and
  // 300 + 60 = 360.
  EXPECT_EQ(box->CurrentRect(), ui::UiRect(10, 300, 90, 360));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, FillBoxFromXmlBuildsIntoABox) {
  TestWnd* window = Open();
  auto* box = Find<ui::VBox>(window, L"fill_box");
  ASSERT_NE(box, nullptr);
  // The file's controls are added to fill_box and can be found by name in the window. A missing
  // file makes FillBoxFromXml return false.
  ASSERT_TRUE(ui::GlobalResources::FillBoxFromXml(box, L"testwnd/fill.xml"));
  EXPECT_FALSE(ui::GlobalResources::FillBoxFromXml(box, L"testwnd/missing.xml"));
  RunFor(100);
  ASSERT_NE(window->ControlByName(L"filled_button"), nullptr);
  EXPECT_EQ(Find<ui::Label>(window, L"filled_label")->ReadText(), L"来自文件");
  EXPECT_EQ(box->CurrentRect().GetHeight(), 30);  // "auto" takes the filled row's height
  ClickAt(window->GetHWND(), window->ControlByName(L"filled_button")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventClick, L"filled_button") == 1; }));
  window->CloseWithCode(1);
}

// AttachNativeView wraps a GTK widget in a child window of the top-level window. That child
// follows the host control's position, visibility and lifetime.
TEST_F(KitWindowTest, NativeViewFollowsTheControl) {
  TestWnd* window = Open();
  ui::Control* host = window->ControlByName(L"float_box");
  GtkWidget* view = gtk_drawing_area_new();
  host->AttachNativeView(view);
  HWND child = host->NativeViewHandle();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), window->GetHWND());
  RECT rc;
  GetWindowRect(child, &rc);
  POINT origin{0, 0};
  // The child's screen rect is turned into client coordinates by subtracting the client origin.
  // The window is not moved during the test, so the origin taken once stays valid after the margin
  // change.
  ClientToScreen(window->GetHWND(), &origin);
  // The child sits on float_box's rect at 500, 320 with its width of 80.
  EXPECT_EQ(rc.left - origin.x, 500);
  EXPECT_EQ(rc.top - origin.y, 320);
  EXPECT_EQ(rc.right - rc.left, 80);
  host->ChangeMargin(ui::UiRect(20, 100, 0, 0));
  RunFor(100);
  GetWindowRect(child, &rc);
  EXPECT_EQ(rc.left - origin.x, 20);
  EXPECT_EQ(rc.top - origin.y, 100);
  EXPECT_TRUE(IsWindowVisible(child));
  // These checks follow SetShown directly, with no RunFor in between, so hiding the root control
  // hides the child window and the GTK widget straight away.
  window->ControlByName(L"root")->SetShown(false);
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_FALSE(gtk_widget_get_visible(view));
  window->ControlByName(L"root")->SetShown(true);
  EXPECT_TRUE(gtk_widget_get_visible(view));
  // Destroying the parent window also destroys the child made for the native view.
  DestroyWindow(window->GetHWND());
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(KitWindowTest, ChildWindowGetsTheKeyboardBackWhenItHasASizeAgain) {
  // A child window (as the web view's) that had the keyboard when it shrank
  // to nothing has it again with a size, unless a control took it meanwhile.
  struct Case {
    const char* name;
    bool edit_takes_focus;
  };
  // The same steps run twice, once with nothing else taking focus and once with the edit taking
  // focus while the child has no size. The expected focus is flipped between the two runs.
  for (const Case& c : {Case{"nothing else took it", false}, Case{"an edit took it", true}}) {
    SCOPED_TRACE(c.name);
    TestWnd* window = Open();
    GtkWidget* view = gtk_entry_new();
    HWND child = CreateChildWindow(window->GetHWND(), view, RECT{10, 240, 210, 280}, WS_CHILD | WS_VISIBLE);
    ASSERT_NE(child, nullptr);
    gtk_widget_grab_focus(view);
    ASSERT_TRUE(gtk_widget_is_focus(view));
    // SWP_NOMOVE keeps the position while the size goes to 0 by 0. With no size the view loses
    // keyboard focus, which the next line checks.
    SetWindowPos(child, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(gtk_widget_is_focus(view));
    auto* edit = Find<ui::RichEdit>(window, L"edtUser");
    if (c.edit_takes_focus) edit->TakeFocus();
    // The size goes back to the original 200 by 40. The view gets the keyboard back only if
    // edit_takes_focus is false; otherwise the edit keeps it.
    SetWindowPos(child, nullptr, 10, 240, 200, 40, SWP_NOZORDER);
    EXPECT_EQ(gtk_widget_is_focus(view) != FALSE, !c.edit_takes_focus);
    EXPECT_EQ(edit->IsFocused(), c.edit_takes_focus);
    DestroyWindow(child);
    DestroyWindow(window->GetHWND());
  }
}

}  // namespace
