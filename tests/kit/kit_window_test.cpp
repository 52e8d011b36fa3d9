// Skins built into real windows under Xvfb: layout, input, events, pages,
// menus, toasts, messages and timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit_test_util.h"
#include "win32/dialog/message_box.h"

using namespace kit_test;

namespace {

// A control that paints by writing pixel bits into the render context.
class PixelControl : public ui::Control {
 public:
  std::wstring ClassName() const override { return L"PixelControl"; }
  void DoPaint(ui::RenderContext* context, const ui::UiRect& paint_rect) override {
    ui::UiRect rc = CurrentRect();
    if (!rc.Intersect(paint_rect)) return;
    ++paints;
    uint8_t* bits = context->PixelBits();
    int stride = context->Stride();
    RECT client;
    GetClientRect(GetWindow()->GetHWND(), &client);
    stride_matches_client = stride == (client.right - client.left) * 4;
    for (int y = rc.top; y < rc.bottom; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(bits + y * stride);
      for (int x = rc.left; x < rc.right; ++x) row[x] = 0xFFFF00FF;  // magenta, opaque
    }
  }
  int paints = 0;
  bool stride_matches_client = false;
};

struct Seen {
  ui::EventType type;
  std::wstring sender;
};

class TestWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return class_name; }
  std::wstring SkinFolderName() const override { return L"testwnd"; }
  std::wstring SkinFileName() const override { return L"testwnd.xml"; }
  ui::Control* CreateControl(const std::wstring& name) override {
    if (name == L"PixelControl") return pixel = new PixelControl();
    return nullptr;
  }
  void OnSkinLoaded() override {
    skin_loaded = true;
    ui::Box* root = GetRoot();
    for (ui::EventType type : {ui::kEventClick, ui::kEventSelect, ui::kEventUnSelect, ui::kEventTextChange,
                               ui::kEventTab, ui::kEventReturn, ui::kEventSetFocus, ui::kEventKillFocus}) {
      root->AttachBubbledEvent(type, nbase::BindEventHandler(this, &TestWnd::OnEvent));
    }
  }
  bool OnEvent(ui::EventArgs* args) {
    seen.push_back({args->Type, args->pSender->CopyName()});
    return true;
  }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg >= WM_USER) {
      messages.push_back(msg);
      if (msg == WM_USER + 103) {
        auto* text = reinterpret_cast<wchar_t*>(wparam);
        page_js.push_back(text);
        delete[] text;
      } else {
        params.push_back(wparam);
      }
      return 0;
    }
    if (msg == WM_TIMER) ++timer_ticks[wparam];
    return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
  }
  LRESULT OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
    close_codes.push_back(wparam);
    if (refuse_close) {
      handled = TRUE;
      return 0;
    }
    return nim_comp::WindowEx::OnCloseMessage(msg, wparam, lparam, handled);
  }
  int QueryEscapePolicy() override { return escape_policy; }

  int Count(ui::EventType type, const std::wstring& sender) const {
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) {
      return s.type == type && s.sender == sender;
    }));
  }

  std::wstring class_name = L"TestWnd";
  bool skin_loaded = false;
  bool refuse_close = false;
  int escape_policy = 0;
  PixelControl* pixel = nullptr;
  std::vector<Seen> seen;
  std::vector<UINT> messages;
  std::vector<WPARAM> params;
  std::vector<std::wstring> page_js;
  std::map<WPARAM, int> timer_ticks;
  std::vector<WPARAM> close_codes;
};

class KitWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartKit()); }

  TestWnd* Open(const std::wstring& class_name = L"TestWnd") {
    auto* window = new TestWnd();
    window->class_name = class_name;
    HWND hwnd = window->CreateNativeWindow(nullptr, L"测试窗口", WS_OVERLAPPEDWINDOW, 0, false, ui::UiRect());
    EXPECT_NE(hwnd, nullptr);
    window->MoveToCenter();
    window->ShowOrHide(true, true);
    EXPECT_TRUE(WaitShown(hwnd));
    return window;
  }

  template <typename T>
  T* Find(TestWnd* window, const wchar_t* name) {
    return dynamic_cast<T*>(window->ControlByName(name));
  }
};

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
  EXPECT_EQ(Find<ui::RichEdit>(window, L"edtUser")->DataId(), L"clear_user");
  EXPECT_TRUE(Find<ui::RichEdit>(window, L"edtPsw")->IsPassword());
  EXPECT_EQ(Find<ui::RichEdit>(window, L"edtUser")->PromptText(), L"请输入学号");
  EXPECT_FALSE(window->ControlByName(L"clear_user")->IsShown());

  // The skin's sizes, in client coordinates.
  RECT client;
  GetClientRect(window->GetHWND(), &client);
  EXPECT_EQ(client.right, 600);
  EXPECT_EQ(client.bottom, 400);
  EXPECT_EQ(window->ControlByName(L"title_bar")->CurrentRect(), ui::UiRect(0, 0, 600, 40));
  EXPECT_EQ(window->ControlByName(L"closebtn")->CurrentRect(), ui::UiRect(564, 4, 596, 36));
  EXPECT_EQ(window->ControlByName(L"tabs")->CurrentRect(), ui::UiRect(0, 40, 600, 400));
  EXPECT_EQ(window->ControlByName(L"labPrompt")->CurrentRect(), ui::UiRect(40, 60, 560, 84));
  EXPECT_EQ(window->ControlByName(L"edtUser")->CurrentRect(), ui::UiRect(40, 94, 560, 130));
  EXPECT_EQ(window->ControlByName(L"edtPsw")->CurrentRect(), ui::UiRect(40, 140, 560, 176));
  EXPECT_EQ(window->ControlByName(L"btnLogin")->CurrentRect(), ui::UiRect(40, 186, 160, 222));
  EXPECT_EQ(window->ControlByName(L"optA")->CurrentRect(), ui::UiRect(180, 186, 270, 222));
  EXPECT_EQ(window->ControlByName(L"pixels")->CurrentRect(), ui::UiRect(520, 186, 560, 222));
  EXPECT_EQ(window->ControlByName(L"float_box")->CurrentRect(), ui::UiRect(500, 320, 580, 380));

  // X11 WM_CLASS is the window's class name.
  std::string wm_class = ShellOutput("xprop -id " + std::to_string(GetWindowXid(window->GetHWND())) + " WM_CLASS");
  EXPECT_NE(wm_class.find("\"TestWnd\""), std::string::npos) << wm_class;
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, ScreenshotShowsTheSkinLayout) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  Find<ui::RichEdit>(window, L"edtUser")->WriteText(L"20231234 张三");
  ASSERT_TRUE(RunUntil([&] { return window->pixel->paints > 0; }));
  RunFor(300);
  std::string file = Screenshot(hwnd, "kit_testwnd_page0");
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr) << file;
  EXPECT_EQ(gdk_pixbuf_get_width(shot), 600);
  EXPECT_EQ(gdk_pixbuf_get_height(shot), 400);
  EXPECT_EQ(PixelAt(shot, 300, 5), 0xFF2D6CDFu);   // title bar
  EXPECT_EQ(PixelAt(shot, 5, 300), 0xFFF0F2F5u);   // window background
  EXPECT_EQ(PixelAt(shot, 540, 370), 0xFF22AA55u);  // floating box
  EXPECT_EQ(PixelAt(shot, 45, 190), 0xFF2D6CDFu);  // login button (class btn_blue)
  EXPECT_EQ(PixelAt(shot, 540, 200), 0xFFFF00FFu);  // the self-painting control
  EXPECT_EQ(PixelAt(shot, 40, 100), 0xFFB0B8C4u);  // edit border
  EXPECT_TRUE(window->pixel->stride_matches_client);
  g_object_unref(shot);

  ASSERT_TRUE(Find<ui::TabBox>(window, L"tabs")->ShowPage(1));
  RunFor(300);
  file = Screenshot(hwnd, "kit_testwnd_page1");
  shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(PixelAt(shot, 100, 300), 0xFFFFF4D6u);  // page 1 background
  EXPECT_EQ(PixelAt(shot, 300, 5), 0xFF2D6CDFu);
  g_object_unref(shot);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, ClickReachesTheHandlerWithTheSenderName) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  ClickAt(hwnd, window->ControlByName(L"btnLogin")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventClick, L"btnLogin") == 1; }));

  // Options of a group: select one, then the other unselects the first.
  ClickAt(hwnd, window->ControlByName(L"optA")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventSelect, L"optA") == 1; }));
  ClickAt(hwnd, window->ControlByName(L"optB")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventSelect, L"optB") == 1; }));
  EXPECT_EQ(window->Count(ui::kEventUnSelect, L"optA"), 1);
  EXPECT_FALSE(Find<ui::Option>(window, L"optA")->IsSelected());

  // A disabled button sends nothing.
  window->ControlByName(L"btnLogin")->EnableControl(false);
  ClickAt(hwnd, window->ControlByName(L"btnLogin")->CurrentRect());
  RunFor(300);
  EXPECT_EQ(window->Count(ui::kEventClick, L"btnLogin"), 1);

  // A handler on the control itself runs first and can stop the bubbling.
  ui::Control* close = window->ControlByName(L"closebtn");
  int own = 0;
  close->AttachClick([&](ui::EventArgs*) {
    ++own;
    return false;
  });
  ClickAt(hwnd, close->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return own == 1; }));
  RunFor(100);
  EXPECT_EQ(window->Count(ui::kEventClick, L"closebtn"), 0);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, TypedTextIncludingChineseReadsBack) {
  TestWnd* window = Open();
  auto* edit = Find<ui::RichEdit>(window, L"edtUser");
  edit->TakeFocus();
  ASSERT_TRUE(RunUntil([&] { return window->FocusedControl() == edit; }));
  EXPECT_GE(window->Count(ui::kEventSetFocus, L"edtUser"), 1);
  Shell("xdotool type --delay 20 'abc 123'");
  ASSERT_TRUE(RunUntil([&] { return edit->ReadText() == L"abc 123"; })) << ui::WideToUtf8Kit(edit->ReadText());
  MapCharactersToKeys(L"张三考试");
  RunFor(300);  // the toolkit reads the new keyboard map
  Shell("xdotool type --delay 40 '张三考试'");
  ASSERT_TRUE(RunUntil([&] { return edit->ReadText() == L"abc 123张三考试"; }))
      << ui::WideToUtf8Kit(edit->ReadText());
  EXPECT_EQ(edit->TextLength(), 11);
  EXPECT_GE(window->Count(ui::kEventTextChange, L"edtUser"), 11);

  // Text written by the program reads back and sends text change too.
  int changes = window->Count(ui::kEventTextChange, L"edtUser");
  edit->WriteText(L"");
  EXPECT_EQ(edit->TextLength(), 0);
  EXPECT_GT(window->Count(ui::kEventTextChange, L"edtUser"), changes);

  // The password edit keeps its text but does not show it.
  auto* password = Find<ui::RichEdit>(window, L"edtPsw");
  password->TakeFocus();
  ASSERT_TRUE(RunUntil([&] { return window->FocusedControl() == password; }));
  Shell("xdotool type --delay 20 'secret'");
  ASSERT_TRUE(RunUntil([&] { return password->ReadText() == L"secret"; }));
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
  Shell("xdotool key space");
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventClick, L"btnLogin") == 1; }));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, TabPagesSwitch) {
  TestWnd* window = Open();
  auto* tabs = Find<ui::TabBox>(window, L"tabs");
  EXPECT_EQ(tabs->CurrentPage(), 0);
  EXPECT_TRUE(window->ControlByName(L"edtUser")->IsShown());
  EXPECT_FALSE(window->ControlByName(L"page1_label")->IsShown());
  ASSERT_TRUE(tabs->ShowPage(1));
  EXPECT_EQ(tabs->CurrentPage(), 1);
  EXPECT_FALSE(window->ControlByName(L"edtUser")->IsShown());
  EXPECT_TRUE(window->ControlByName(L"page1_label")->IsShown());
  EXPECT_FALSE(tabs->ShowPage(2));
  EXPECT_FALSE(tabs->ShowPage(-1));
  EXPECT_EQ(tabs->CurrentPage(), 1);
  // A click where the hidden page's button was reaches nothing.
  ClickAt(window->GetHWND(), window->ControlByName(L"btnLogin")->CurrentRect());
  RunFor(300);
  EXPECT_EQ(window->Count(ui::kEventClick, L"btnLogin"), 0);
  ASSERT_TRUE(tabs->ShowPage(0));
  ClickAt(window->GetHWND(), window->ControlByName(L"btnLogin")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return window->Count(ui::kEventClick, L"btnLogin") == 1; }));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, VisibilityAndMarginFollowTheProgram) {
  TestWnd* window = Open();
  ui::Control* clear = window->ControlByName(L"clear_user");
  ui::Control* edit = window->ControlByName(L"edtUser");
  EXPECT_EQ(edit->CurrentRect().GetWidth(), 520);
  clear->SetShown(true);
  RunFor(100);
  EXPECT_TRUE(clear->IsShown());
  EXPECT_EQ(edit->CurrentRect().GetWidth(), 484);
  EXPECT_EQ(clear->CurrentRect(), ui::UiRect(524, 94, 560, 130));
  ui::Control* box = window->ControlByName(L"float_box");
  box->ChangeMargin(ui::UiRect(10, 300, 0, 0));
  RunFor(100);
  EXPECT_EQ(box->CurrentRect(), ui::UiRect(10, 300, 90, 360));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, FillBoxFromXmlBuildsIntoABox) {
  TestWnd* window = Open();
  auto* box = Find<ui::VBox>(window, L"fill_box");
  ASSERT_NE(box, nullptr);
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

TEST_F(KitWindowTest, MenuItemIsSelected) {
  TestWnd* window = Open();
  auto* menu = new ui::CMenuWnd(nullptr);
  POINT at = ScreenPoint(window->GetHWND(), 100, 100);
  menu->OpenAt(L"test_menu.xml", at.x, at.y);
  menu->FitToMonitor();
  HWND menu_hwnd = menu->GetHWND();
  ASSERT_NE(menu_hwnd, nullptr);
  ASSERT_TRUE(WaitShown(menu_hwnd));
  std::vector<std::wstring> chosen;
  for (const wchar_t* name : {L"help", L"about", L"exit"}) {
    ui::Control* item = menu->ControlByName(name);
    ASSERT_NE(item, nullptr) << name;
    item->AttachSelectEvent([&chosen](ui::EventArgs* args) {
      chosen.push_back(args->pSender->CopyName());
      return true;
    });
  }
  ui::UiRect item = menu->ControlByName(L"about")->CurrentRect();
  ClickAt(menu_hwnd, item);
  ASSERT_TRUE(RunUntil([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, std::vector<std::wstring>{L"about"});
  // Choosing closes the menu; the toolkit then destroys it.
  ASSERT_TRUE(RunUntil([&] { return !IsWindow(menu_hwnd); }));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, ToastClosesItselfAfterItsDuration) {
  auto* lasting = nim_comp::Toast::Popup(L"正在登录...", 0);
  auto* brief = nim_comp::Toast::Popup(L"网络错误", 400);
  ASSERT_NE(brief, nullptr);
  ASSERT_NE(lasting, nullptr);
  HWND brief_hwnd = brief->GetHWND();
  HWND lasting_hwnd = lasting->GetHWND();
  std::weak_ptr<nbase::WeakFlag> brief_alive = brief->GetWeakFlag();
  ASSERT_TRUE(WaitShown(brief_hwnd));
  EXPECT_EQ(brief->Content(), L"网络错误");
  ASSERT_TRUE(RunUntil([&] { return brief_alive.expired(); }));
  EXPECT_FALSE(IsWindow(brief_hwnd));
  // Duration 0 stays until it is closed.
  EXPECT_TRUE(IsWindowVisible(lasting_hwnd));
  std::weak_ptr<nbase::WeakFlag> lasting_alive = lasting->GetWeakFlag();
  lasting->CloseWithCode(1);
  EXPECT_FALSE(IsWindowVisible(lasting_hwnd));
  ASSERT_TRUE(RunUntil([&] { return lasting_alive.expired(); }));
}

TEST_F(KitWindowTest, TimerFiresUntilKilled) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  ASSERT_EQ(SetTimer(hwnd, 101, 30, nullptr), 101u);
  ASSERT_TRUE(RunUntil([&] { return window->timer_ticks[101] >= 3; }));
  EXPECT_TRUE(KillTimer(hwnd, 101));
  EXPECT_FALSE(KillTimer(hwnd, 101));
  int ticks = window->timer_ticks[101];
  RunFor(200);
  EXPECT_EQ(window->timer_ticks[101], ticks);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, PostedMessagesArriveInOrder) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  std::vector<UINT> expected;
  for (int i = 0; i < 40; ++i) {
    UINT msg = WM_USER + 1 + (i % 3);
    expected.push_back(msg);
    ASSERT_TRUE(PostMessageW(hwnd, msg, static_cast<WPARAM>(i), 0));
    if (i == 20) {
      // A page script handed over with the message, freed by the receiver.
      std::wstring script = L"c2j_OnPlayerStatusChanged({\"status\":3})";
      auto* copy = new wchar_t[script.size() + 1]();
      std::copy(script.begin(), script.end(), copy);
      ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 103, reinterpret_cast<WPARAM>(copy), 0));
      expected.push_back(WM_USER + 103);
    }
  }
  // Posting from another thread joins the same queue.
  std::thread([hwnd] { PostMessageW(hwnd, WM_USER + 9, 99, 0); }).join();
  expected.push_back(WM_USER + 9);
  ASSERT_TRUE(RunUntil([&] { return window->messages.size() == expected.size(); }));
  EXPECT_EQ(window->messages, expected);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(window->params[static_cast<size_t>(i)], static_cast<WPARAM>(i));
  ASSERT_EQ(window->page_js.size(), 1u);
  EXPECT_EQ(window->page_js[0], L"c2j_OnPlayerStatusChanged({\"status\":3})");
  // SendMessageW runs at once.
  SendMessageW(hwnd, WM_USER + 5, 7, 0);
  EXPECT_EQ(window->messages.back(), WM_USER + 5u);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, CloseHandlersDecide) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  std::weak_ptr<nbase::WeakFlag> alive = window->GetWeakFlag();
  window->refuse_close = true;
  PostMessageW(hwnd, WM_CLOSE, 10, 0);
  ASSERT_TRUE(RunUntil([&] { return window->close_codes.size() == 1; }));
  EXPECT_EQ(window->close_codes[0], 10u);
  EXPECT_TRUE(IsWindow(hwnd));
  // Esc with the default policy closes through CloseWithCode.
  window->refuse_close = false;
  window->ControlByName(L"btnLogin")->TakeFocus();
  Shell("xdotool key Escape");
  ASSERT_TRUE(RunUntil([&] { return alive.expired(); }));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(KitWindowTest, EscapePolicyKeepsTheWindowOpen) {
  TestWnd* window = Open();
  window->escape_policy = 1;
  window->ControlByName(L"btnLogin")->TakeFocus();
  RunFor(100);
  Shell("xdotool key Escape");
  RunFor(600);
  EXPECT_TRUE(IsWindowVisible(window->GetHWND()));
  EXPECT_TRUE(window->close_codes.empty());
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, ModalWindowDisablesItsOwnerUntilClosed) {
  TestWnd* owner = Open(L"OwnerWnd");
  auto* dialog = new TestWnd();
  dialog->class_name = L"AboutWnd";
  HWND hwnd = dialog->CreateNativeWindow(owner->GetHWND(), L"AboutWnd", 0x00CE0000, 0, true, ui::UiRect());
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), owner->GetHWND());
  dialog->MoveToCenter();
  dialog->ShowAsModal();
  ASSERT_TRUE(WaitShown(hwnd));
  EXPECT_FALSE(IsWindowEnabled(owner->GetHWND()));
  // Clicks on the disabled owner do nothing.
  ClickAt(owner->GetHWND(), owner->ControlByName(L"optA")->CurrentRect());
  RunFor(300);
  EXPECT_EQ(owner->Count(ui::kEventClick, L"optA"), 0);
  dialog->CloseWithCode(1);
  EXPECT_TRUE(IsWindowEnabled(owner->GetHWND()));
  ASSERT_TRUE(RunUntil([&] { return !IsWindow(hwnd); }));
  // Destroying an owner destroys the windows it owns.
  auto* owned = new TestWnd();
  owned->class_name = L"VideoWnd";
  HWND owned_hwnd = owned->CreateNativeWindow(owner->GetHWND(), L"VideoWnd", 0x86880000, 0, false, ui::UiRect());
  ASSERT_NE(owned_hwnd, nullptr);
  DestroyWindow(owner->GetHWND());
  EXPECT_FALSE(IsWindow(owned_hwnd));
}

TEST_F(KitWindowTest, MaximisedGeometryComesFromMinMaxInfo) {
  class LockableWnd : public TestWnd {
   public:
    LRESULT OnMinMaxInfo(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
      TestWnd::OnMinMaxInfo(msg, wparam, lparam, handled);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (whole_screen) {
        info->ptMaxPosition = {0, 0};
        info->ptMaxSize = {1280, 800};
      }
      min_track = info->ptMinTrackSize;
      handled = TRUE;
      return 0;
    }
    bool whole_screen = false;
    POINT min_track{};
  };
  auto* window = new LockableWnd();
  window->whole_screen = true;
  HWND hwnd = window->CreateNativeWindow(nullptr, L"MainWnd", 0x06CF0000, 0, false, ui::UiRect());
  window->MoveToCenter();
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(WaitShown(hwnd));
  EXPECT_TRUE(IsZoomed(hwnd));
  EXPECT_EQ(window->min_track.x, 400);  // the skin's mininfo
  EXPECT_EQ(window->min_track.y, 300);
  ASSERT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.left == 0 && rc.top == 0 && rc.right == 1280 && rc.bottom == 800;
  }));
  // The layout follows the new client size.
  ASSERT_TRUE(RunUntil([&] { return window->ControlByName(L"title_bar")->CurrentRect().right == 1280; }));
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(hwnd));
  ASSERT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.right - rc.left == 600;
  }));
  window->CloseWithCode(1);
}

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
  ClientToScreen(window->GetHWND(), &origin);
  EXPECT_EQ(rc.left - origin.x, 500);
  EXPECT_EQ(rc.top - origin.y, 320);
  EXPECT_EQ(rc.right - rc.left, 80);
  host->ChangeMargin(ui::UiRect(20, 100, 0, 0));
  RunFor(100);
  GetWindowRect(child, &rc);
  EXPECT_EQ(rc.left - origin.x, 20);
  EXPECT_EQ(rc.top - origin.y, 100);
  EXPECT_TRUE(IsWindowVisible(child));
  window->ControlByName(L"root")->SetShown(false);
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_FALSE(gtk_widget_get_visible(view));
  window->ControlByName(L"root")->SetShown(true);
  EXPECT_TRUE(gtk_widget_get_visible(view));
  DestroyWindow(window->GetHWND());
  EXPECT_FALSE(IsWindow(child));
}

// The program's shape: a framework thread whose start hook registers thread
// 0 and creates the main window; closing the main window posts WM_QUIT,
// which ends the loop; the stop hook then unregisters thread 0.
TEST_F(KitWindowTest, ClosingTheMainWindowEndsTheLoop) {
  class MainWnd : public TestWnd {
   public:
    LRESULT OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
      LRESULT result = TestWnd::OnCloseMessage(msg, wparam, lparam, handled);
      if (!handled) PostMessageW(GetHWND(), WM_QUIT, 0, 0);
      return result;
    }
  };
  class MainThread : public nbase::FrameworkThread {
   public:
    MainThread() : nbase::FrameworkThread("MainThread") {}
    void StartUi() override {
      nbase::ThreadRegistry::RegisterThread(0);
      auto* window = new MainWnd();
      window->class_name = L"MainWnd";
      hwnd = window->CreateNativeWindow(nullptr, L"MainWnd", 0x06CF0000, 0, false, ui::UiRect());
      window->MoveToCenter();
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
      alive = window->GetWeakFlag();
      // Later the user closes it (the page's close path ends in WM_CLOSE 10).
      nbase::ThreadRegistry::PostDelayedTo(0, [this] { PostMessageW(hwnd, WM_CLOSE, 10, 0); }, 300);
    }
    void StopUi() override {
      nbase::ThreadRegistry::MarkThreadEnded(0);
      nbase::ThreadRegistry::UnregisterThread(0);
      stopped = true;
    }
    HWND hwnd = nullptr;
    std::weak_ptr<nbase::WeakFlag> alive;
    bool stopped = false;
  };
  MainThread thread;
  thread.RunOnCurrentThreadWithLoop(nbase::FrameworkThread::kUIMessageLoop);
  EXPECT_TRUE(thread.stopped);
  EXPECT_TRUE(thread.alive.expired());
  EXPECT_FALSE(IsWindow(thread.hwnd));
  EXPECT_FALSE(nbase::ThreadRegistry::PostTo(0, [] {}));
}

TEST_F(KitWindowTest, MoveToRectPlacesTheWindow) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  window->MoveToRect(ui::UiRect(100, 120, 540, 420));
  ASSERT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.left == 100 && rc.top == 120 && rc.right == 540 && rc.bottom == 420;
  }));
  RECT rc;
  GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.left, 100);
  EXPECT_EQ(rc.bottom, 420);
  // The layout follows: the title bar spans the new width.
  ASSERT_TRUE(RunUntil([&] { return window->ControlByName(L"title_bar")->CurrentRect().right == 440; }));
  POINT pt{10, 20};
  ClientToScreen(hwnd, &pt);
  EXPECT_EQ(pt.x, 110);
  EXPECT_EQ(pt.y, 140);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, MessageBoxIsAnsweredFromTheKeyboard) {
  TestWnd* owner = Open(L"MainWnd");
  HWND owner_hwnd = owner->GetHWND();
  struct Step {
    UINT type;
    std::string keys;
    int answer;
  };
  for (const Step& step : {Step{MB_ICONINFORMATION, "Return", IDOK}, Step{MB_OKCANCEL, "Escape", IDCANCEL},
                           Step{MB_OKCANCEL, "Tab Return", IDCANCEL}, Step{MB_OKCANCEL, "Return", IDOK},
                           Step{MB_OK, "Escape", IDOK}}) {
    std::atomic<bool> answered{false};
    std::thread presser([&] {
      for (int i = 0; i < 200 && !answered; ++i) {
        if (!ShellOutput("xdotool search --onlyvisible --class QuorvexMessageBox").empty()) break;
        usleep(50 * 1000);
      }
      usleep(300 * 1000);
      if (step.type == MB_ICONINFORMATION) {
        // A picture of the box for the record.
        std::string id = ShellOutput("xdotool search --onlyvisible --class QuorvexMessageBox | head -1");
        Shell("mkdir -p " + std::string(QUORVEX_BINARY_DIR) + "/screenshots; import -window " + id.substr(0, id.size() - 1) +
              " " + QUORVEX_BINARY_DIR + "/screenshots/kit_message_box.png");
      }
      Shell("xdotool key --delay 100 " + step.keys);
    });
    bool owner_disabled = false;
    guint check = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<HWND, bool*>*>(data);
          if (!IsWindowEnabled(pair->first)) *pair->second = true;
          return G_SOURCE_CONTINUE;
        },
        new std::pair<HWND, bool*>(owner_hwnd, &owner_disabled));
    int answer = MessageBoxW(owner_hwnd, L"确定要关闭Quorvex软件？", L"提示", step.type);
    answered = true;
    presser.join();
    g_source_remove(check);
    EXPECT_EQ(answer, step.answer) << step.keys << " type " << step.type;
    EXPECT_TRUE(owner_disabled);
    EXPECT_TRUE(IsWindowEnabled(owner_hwnd));
    RunFor(100);
  }
  // The box is gone; the owner works again.
  EXPECT_EQ(FindWindowW(L"QuorvexMessageBox", nullptr), nullptr);
  ClickAt(owner_hwnd, owner->ControlByName(L"btnLogin")->CurrentRect());
  ASSERT_TRUE(RunUntil([&] { return owner->Count(ui::kEventClick, L"btnLogin") == 1; }));
  owner->CloseWithCode(1);
}

TEST_F(KitWindowTest, MessageBoxTestHookStillWorks) {
  gchar* dir = g_dir_make_tmp("kit-msgbox-XXXXXX", nullptr);
  std::string log = std::string(dir) + "/boxes.log";
  setenv("QUORVEX_MSGBOX_LOG", log.c_str(), 1);
  setenv("QUORVEX_MSGBOX_ANSWER", "IDCANCEL", 1);
  EXPECT_EQ(MessageBoxW(nullptr, L"密码不一致", L"提示", MB_OKCANCEL), IDCANCEL);
  unsetenv("QUORVEX_MSGBOX_LOG");
  unsetenv("QUORVEX_MSGBOX_ANSWER");
  std::ifstream in(log);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(content.str().find("\"text\":\"密码不一致\""), std::string::npos) << content.str();
  EXPECT_EQ(FindWindowW(L"QuorvexMessageBox", nullptr), nullptr);
  Shell("rm -rf '" + std::string(dir) + "'");
  g_free(dir);
}

}  // namespace
