// Real windows under Xvfb as the program drives them: messages, timers,
// closing, modal owners, placement, the message loop, menus, toasts and
// message boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "kit_test_wnd.h"
#include "win32/dialog/message_box.h"

using namespace kit_test;

namespace {

// From another thread: until a message box of the toolkit shows (ten
// seconds at most) or the box has been answered.
void WaitForMessageBox(const std::atomic<bool>& answered) {
  // Polls every 50 ms up to 200 times. It stops early when xdotool lists a visible window of the
  // box's class, or when the main thread has already received the answer.
  for (int i = 0; i < 200 && !answered; ++i) {
    if (!ShellOutput("xdotool search --onlyvisible --class QuorvexMessageBox").empty()) break;
    usleep(50 * 1000);
  }
}

TEST_F(KitWindowTest, MenuItemIsSelected) {
  TestWnd* window = Open();
  auto* menu = new ui::CMenuWnd(nullptr);
  POINT at = ScreenPoint(window->GetHWND(), 100, 100);
  // The menu opens from its skin file at the screen position of client point (100,100).
  menu->OpenAt(L"test_menu.xml", at.x, at.y);
  menu->FitToMonitor();
  HWND menu_hwnd = menu->GetHWND();
  ASSERT_NE(menu_hwnd, nullptr);
  ASSERT_TRUE(WaitShown(menu_hwnd));
  std::vector<std::wstring> chosen;
  for (const wchar_t* name : {L"help", L"about", L"exit"}) {
    ui::Control* item = menu->ControlByName(name);
    ASSERT_NE(item, nullptr) << name;
    // Every item records its own name, so a click that also selected a neighbour would show up as
    // an extra entry.
    item->AttachSelectEvent([&chosen](ui::EventArgs* args) {
      chosen.push_back(args->pSender->CopyName());
      return true;
    });
  }
  ui::UiRect item = menu->ControlByName(L"about")->CurrentRect();
  // The click uses the item's current rectangle in the menu window's own coordinates.
  ClickAt(menu_hwnd, item);
  ASSERT_TRUE(RunUntil([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, std::vector<std::wstring>{L"about"});
  // Choosing closes the menu; the toolkit then destroys it.
  ASSERT_TRUE(RunUntil([&] { return !IsWindow(menu_hwnd); }));
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, ToastClosesItselfAfterItsDuration) {
  // The first toast has duration 0 and the second 400 ms.
  auto* lasting = nim_comp::Toast::Popup(L"正在登录...", 0);
  auto* brief = nim_comp::Toast::Popup(L"网络错误", 400);
  ASSERT_NE(brief, nullptr);
  ASSERT_NE(lasting, nullptr);
  HWND brief_hwnd = brief->GetHWND();
  HWND lasting_hwnd = lasting->GetHWND();
  // The weak flag expires only once the toast object is gone, so a toast that was merely hidden
  // would leave it alive.
  std::weak_ptr<nbase::WeakFlag> brief_alive = brief->GetWeakFlag();
  ASSERT_TRUE(WaitShown(brief_hwnd));
  EXPECT_EQ(brief->Content(), L"网络错误");
  ASSERT_TRUE(RunUntil([&] { return brief_alive.expired(); }));
  EXPECT_FALSE(IsWindow(brief_hwnd));
  // Duration 0 stays until it is closed.
  EXPECT_TRUE(IsWindowVisible(lasting_hwnd));
  std::weak_ptr<nbase::WeakFlag> lasting_alive = lasting->GetWeakFlag();
  // CloseWithCode hides the toast at once, as the next line checks, while the object itself is
  // destroyed later from the loop.
  lasting->CloseWithCode(1);
  EXPECT_FALSE(IsWindowVisible(lasting_hwnd));
  ASSERT_TRUE(RunUntil([&] { return lasting_alive.expired(); }));
}

TEST_F(KitWindowTest, TimerFiresUntilKilled) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  // SetTimer on a window with a nonzero id returns that same id.
  ASSERT_EQ(SetTimer(hwnd, 101, 30, nullptr), 101u);
  // timer_ticks counts WM_TIMER per id; three ticks need at least about 90 ms at a 30 ms period.
  ASSERT_TRUE(RunUntil([&] { return window->timer_ticks[101] >= 3; }));
  EXPECT_TRUE(KillTimer(hwnd, 101));
  // The second KillTimer fails because the first one already removed the timer.
  EXPECT_FALSE(KillTimer(hwnd, 101));
  int ticks = window->timer_ticks[101];
  // 200 ms is more than six periods, so seeing no new tick shows that no WM_TIMER was left queued.
  RunFor(200);
  EXPECT_EQ(window->timer_ticks[101], ticks);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, PostedMessagesArriveInOrder) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  std::vector<UINT> expected;
  for (int i = 0; i < 40; ++i) {
    // The message number cycles through WM_USER+1 to WM_USER+3, and i rides in wParam, so both the
    // order and the payload are checked.
    UINT msg = WM_USER + 1 + (i % 3);
    expected.push_back(msg);
    ASSERT_TRUE(PostMessageW(hwnd, msg, static_cast<WPARAM>(i), 0));
    if (i == 20) {
      // A page script handed over with the message, freed by the receiver.
      std::wstring script = L"c2j_OnPlayerStatusChanged({\"status\":3})";
      // The () zero-fills the buffer, so the copied script ends with a terminator.
      auto* copy = new wchar_t[script.size() + 1]();
      std::copy(script.begin(), script.end(), copy);
      // The script pointer travels in wParam and is expected right after message 20, in posting
      // order.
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
  // This is checked without pumping the loop, so the message must already have been handled inside
  // SendMessageW.
  EXPECT_EQ(window->messages.back(), WM_USER + 5u);
  window->CloseWithCode(1);
}

// Tasks posted to thread 0, posted window messages and timers run in the
// order they were posted (a timer counts from the moment it falls due): a
// later message or timer never overtakes a task, nor a later task a message.
TEST_F(KitWindowTest, TasksMessagesAndTimersRunInPostingOrder) {
  // Remembers whether this test registered thread 0, so the end of the test only unregisters what
  // it registered itself.
  bool registered_here = nbase::ThreadRegistry::RegisterThread(0);
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  std::vector<std::string> order;
  // Each timer kills itself on its first tick, so it adds exactly one entry. Messages and timers
  // are logged by their wParam id.
  window->on_message = [&](UINT msg, WPARAM id) {
    if (msg == WM_TIMER) {
      KillTimer(hwnd, id);
      order.push_back("timer" + std::to_string(id));
    } else {
      order.push_back("message" + std::to_string(id));
    }
  };
  // Steps: mN posts message N, tN posts task N, sMS:N sets timer N to fall
  // due in MS ms, wMS waits MS ms without running the loop.
  struct Case {
    const char* steps;
    const char* expected;
  };
  // Example "s30:7 w10 t1 w40": timer 7 is due at 30 ms, and task 1 is posted at 10 ms. Both are
  // due before the loop runs, but the task was posted before the timer fell due, so the task comes
  // first.
  const Case cases[] = {
      {"t1 m2", "task1 message2"},
      {"m1 t2", "message1 task2"},
      {"m1 t2 m3 t4 m5", "message1 task2 message3 task4 message5"},
      {"t1 t2 m3 m4 t5", "task1 task2 message3 message4 task5"},
      {"t1 s1:7 w20", "task1 timer7"},
      {"s30:7 w10 t1 w40", "task1 timer7"},
      {"s30:7 w10 m1 w40", "message1 timer7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    // Drains anything left from the previous case before the log is cleared.
    RunFor(50);
    order.clear();
    std::istringstream steps(c.steps);
    std::string step;
    while (steps >> step) {
      // Reads the number after the step letter. For "s30:7", atoi stops at the colon and gives the
      // delay 30, and the id 7 is read after the colon.
      int n = std::atoi(step.c_str() + 1);
      if (step[0] == 'm') {
        ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 20, static_cast<WPARAM>(n), 0));
      } else if (step[0] == 't') {
        ASSERT_TRUE(nbase::ThreadRegistry::PostTo(
            0, [&order, n] { order.push_back("task" + std::to_string(n)); }));
      } else if (step[0] == 's') {
        UINT id = static_cast<UINT>(std::atoi(step.c_str() + step.find(':') + 1));
        ASSERT_EQ(SetTimer(hwnd, id, static_cast<UINT>(n), nullptr), id);
      } else {
        // A 'w' step sleeps without dispatching, so due timers and queued work pile up and the
        // loop alone decides their order afterwards.
        usleep(static_cast<useconds_t>(n) * 1000);
      }
    }
    std::string expected = c.expected;
    // The number of expected entries is the number of spaces plus one, so "task1 timer7" gives 2.
    size_t count = static_cast<size_t>(std::count(expected.begin(), expected.end(), ' ') + 1);
    ASSERT_TRUE(RunUntil([&] { return order.size() >= count; }));
    // Runs the loop a while longer, so a late extra or duplicate entry would still show in the
    // comparison.
    RunFor(50);
    std::string seen;
    for (const std::string& entry : order) seen += (seen.empty() ? "" : " ") + entry;
    EXPECT_EQ(seen, expected);
  }
  // Cleared before closing because the handler captures order and hwnd by reference, and both end
  // with this test.
  window->on_message = nullptr;
  window->CloseWithCode(1);
  if (registered_here) nbase::ThreadRegistry::UnregisterThread(0);
}

TEST_F(KitWindowTest, CloseHandlersDecide) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  std::weak_ptr<nbase::WeakFlag> alive = window->GetWeakFlag();
  // With refuse_close set, the window stays open, but the close is still recorded with its wParam
  // 10.
  window->refuse_close = true;
  PostMessageW(hwnd, WM_CLOSE, 10, 0);
  ASSERT_TRUE(RunUntil([&] { return window->close_codes.size() == 1; }));
  EXPECT_EQ(window->close_codes[0], 10u);
  EXPECT_TRUE(IsWindow(hwnd));
  // Esc with the default policy closes through CloseWithCode.
  window->refuse_close = false;
  // Focus goes to a control first, so the Escape key sent through X reaches this window's key
  // handling.
  window->ControlByName(L"btnLogin")->TakeFocus();
  Shell("xdotool key Escape");
  // The expired weak flag shows that the window object itself was destroyed.
  ASSERT_TRUE(RunUntil([&] { return alive.expired(); }));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(KitWindowTest, EscapePolicyKeepsTheWindowOpen) {
  TestWnd* window = Open();
  // With escape_policy set to 1, Escape must neither close the window nor record a close code.
  window->escape_policy = 1;
  window->ControlByName(L"btnLogin")->TakeFocus();
  // Gives the focus change time to settle before the key is sent.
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
  // The dialog is created with the owner's handle, which GW_OWNER then confirms.
  HWND hwnd = dialog->CreateNativeWindow(owner->GetHWND(), L"AboutWnd", 0x00CE0000, 0, true, ui::UiRect());
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), owner->GetHWND());
  dialog->MoveToCenter();
  dialog->ShowAsModal();
  ASSERT_TRUE(WaitShown(hwnd));
  EXPECT_FALSE(IsWindowEnabled(owner->GetHWND()));
  // Clicks on the disabled owner do nothing.
  ClickAt(owner->GetHWND(), owner->ControlByName(L"optA")->CurrentRect());
  // 300 ms gives a queued click time to be dispatched, so a count of zero shows the click was
  // dropped.
  RunFor(300);
  EXPECT_EQ(owner->Count(ui::kEventClick, L"optA"), 0);
  // The owner is enabled again as soon as CloseWithCode returns, while the dialog window
  // disappears later from the loop.
  dialog->CloseWithCode(1);
  EXPECT_TRUE(IsWindowEnabled(owner->GetHWND()));
  ASSERT_TRUE(RunUntil([&] { return !IsWindow(hwnd); }));
  // Destroying an owner destroys the windows it owns.
  auto* owned = new TestWnd();
  owned->class_name = L"VideoWnd";
  HWND owned_hwnd = owned->CreateNativeWindow(owner->GetHWND(), L"VideoWnd", 0x86880000, 0, false, ui::UiRect());
  ASSERT_NE(owned_hwnd, nullptr);
  DestroyWindow(owner->GetHWND());
  // This is checked without pumping, so the owned window goes away within the owner's
  // DestroyWindow call.
  EXPECT_FALSE(IsWindow(owned_hwnd));
}

TEST_F(KitWindowTest, MaximisedGeometryComesFromMinMaxInfo) {
  class LockableWnd : public TestWnd {
   public:
    // The base class fills the structure first, which is where the skin's minimum track size comes
    // from. The maximised position and size are then replaced by the whole 1280 by 800 area.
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
  // XGeometry reads the X server's view, which lags behind the local state, so the test waits
  // until X reports the full area.
  ASSERT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.left == 0 && rc.top == 0 && rc.right == 1280 && rc.bottom == 800;
  }));
  // The layout follows the new client size.
  ASSERT_TRUE(RunUntil([&] { return window->ControlByName(L"title_bar")->CurrentRect().right == 1280; }));
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(hwnd));
  // After the restore, the width X reports must come back to 600.
  ASSERT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.right - rc.left == 600;
  }));
  window->CloseWithCode(1);
}

// The program's shape: a framework thread whose start hook registers thread
// 0 and creates the main window; closing the main window posts WM_QUIT,
// which ends the loop; the stop hook then unregisters thread 0.
TEST_F(KitWindowTest, ClosingTheMainWindowEndsTheLoop) {
  class MainWnd : public TestWnd {
   public:
    LRESULT OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
      LRESULT result = TestWnd::OnCloseMessage(msg, wparam, lparam, handled);
      // WM_QUIT is posted only when the base left the close unhandled. It goes to this window's
      // queue, behind the close.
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
  // Runs StartUi, the loop and StopUi on this test's thread, and returns only after the loop has
  // taken WM_QUIT.
  thread.RunOnCurrentThreadWithLoop(nbase::FrameworkThread::kUIMessageLoop);
  EXPECT_TRUE(thread.stopped);
  // The window object was freed before the loop ended.
  EXPECT_TRUE(thread.alive.expired());
  EXPECT_FALSE(IsWindow(thread.hwnd));
  EXPECT_FALSE(nbase::ThreadRegistry::PostTo(0, [] {}));
}

TEST_F(KitWindowTest, MoveToRectPlacesTheWindow) {
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  // UiRect takes left, top, right and bottom, so this is a 440 by 300 window at (100,120).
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
  // ClientToScreen adds the window origin, so (10,20) becomes (110,140). The client area therefore
  // starts at the window's top-left corner.
  POINT pt{10, 20};
  ClientToScreen(hwnd, &pt);
  EXPECT_EQ(pt.x, 110);
  EXPECT_EQ(pt.y, 140);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, WindowsAreHeldToTheScreenAndTheirRectanglesNeverOverflow) {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    const char* name;
    int x, y, cx, cy;
    RECT held;
  };
  // Sizes are held to the screen size, positions to ±32767, and a negative size becomes 1 by 1.
  // For example, (30,40) with cx INT_MIN gives 30,40,31,41. With INT_MAX positions, the right edge
  // becomes 32767 plus the screen width, with no int overflow.
  const Case cases[] = {
      {"larger than X11 allows", 10, 20, 40000, 40000, {10, 20, 10 + screen_width, 20 + screen_height}},
      {"int max size", 0, 0, INT_MAX, INT_MAX, {0, 0, screen_width, screen_height}},
      {"far edges beyond int", INT_MAX, INT_MAX, INT_MAX, INT_MAX,
       {32767, 32767, 32767 + screen_width, 32767 + screen_height}},
      {"from int min", INT_MIN, INT_MIN, 300, 200, {-32767, -32767, -32767 + 300, -32767 + 200}},
      {"negative size", 30, 40, INT_MIN, -5, {30, 40, 31, 41}},
  };
  TestWnd* window = Open();
  HWND hwnd = window->GetHWND();
  for (const Case& c : cases) {
    // GetWindowRect is read right after MoveWindow without pumping, so the held rectangle is
    // already kept locally before X reports it.
    MoveWindow(hwnd, c.x, c.y, c.cx, c.cy, FALSE);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.left, c.held.left) << c.name;
    EXPECT_EQ(rc.top, c.held.top) << c.name;
    EXPECT_EQ(rc.right, c.held.right) << c.name;
    EXPECT_EQ(rc.bottom, c.held.bottom) << c.name;
  }
  // X11 has the held size.
  MoveWindow(hwnd, 0, 0, 40000, 40000, FALSE);
  EXPECT_TRUE(RunUntil([&] {
    RECT rc = XGeometry(hwnd);
    return rc.right - rc.left == screen_width && rc.bottom - rc.top == screen_height;
  }));
  // Adding the origin (100,-100) to a point at the int limits must leave it at those limits rather
  // than wrapping around.
  POINT far{INT_MAX, INT_MIN};
  MoveWindow(hwnd, 100, -100, 300, 200, FALSE);
  ClientToScreen(hwnd, &far);
  EXPECT_EQ(far.x, INT_MAX);
  EXPECT_EQ(far.y, INT_MIN);
  window->CloseWithCode(1);

  // Created that large.
  auto* large = new TestWnd();
  // A window created with a 50000 by 50000 rectangle is held to the screen size as well.
  HWND large_hwnd = large->CreateNativeWindow(nullptr, L"large", WS_POPUP, 0, false, ui::UiRect(5, 5, 50000, 50000));
  ASSERT_NE(large_hwnd, nullptr);
  RECT rc;
  GetWindowRect(large_hwnd, &rc);
  EXPECT_EQ(rc.right - rc.left, screen_width);
  EXPECT_EQ(rc.bottom - rc.top, screen_height);
  large->CloseWithCode(1);
}

TEST_F(KitWindowTest, MessageBoxIsAnsweredFromTheKeyboard) {
  TestWnd* owner = Open(L"MainWnd");
  HWND owner_hwnd = owner->GetHWND();
  struct Step {
    UINT type;
    std::string keys;
    int answer;
  };
  // Each step gives the box type, the keys to press and the expected answer. Tab moves the focus
  // from OK to Cancel, so Tab then Return answers IDCANCEL. Escape on a plain MB_OK box answers
  // IDOK.
  for (const Step& step : {Step{MB_ICONINFORMATION, "Return", IDOK}, Step{MB_OKCANCEL, "Escape", IDCANCEL},
                           Step{MB_OKCANCEL, "Tab Return", IDCANCEL}, Step{MB_OKCANCEL, "Return", IDOK},
                           Step{MB_OK, "Escape", IDOK}}) {
    std::atomic<bool> answered{false};
    // The presser waits for the box, pauses 300 ms so the box can take keys, and then types.
    // Meanwhile MessageBoxW blocks this thread.
    std::thread presser([&] {
      WaitForMessageBox(answered);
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
    // Every 100 ms the timeout notes whether the owner is disabled. It can only fire while the
    // box's own loop runs, so a true flag shows the owner was disabled while the box was up.
    guint check = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<HWND, bool*>*>(data);
          if (!IsWindowEnabled(pair->first)) *pair->second = true;
          return G_SOURCE_CONTINUE;
        },
        new std::pair<HWND, bool*>(owner_hwnd, &owner_disabled));
    int answer = MessageBoxW(owner_hwnd, L"确定要关闭Quorvex软件？", L"提示", step.type);
    // Set before the join, so a presser still waiting stops once the box has returned.
    answered = true;
    presser.join();
    // Removed so the source cannot write to owner_disabled after this iteration's variables end.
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

// What a window manager sends when the user closes a window (Alt+F4, a task
// bar's close), from another X client.
void SendWindowManagerClose(HWND hwnd) {
  // A second connection makes the event come from another X client, as a window manager's would.
  // Nothing is sent when no display opens.
  Display* other = XOpenDisplay(nullptr);
  if (!other) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GetWindowXid(hwnd);
  event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // Under WM_PROTOCOLS, the first long names the protocol and the second carries the timestamp;
  // format 32 means longs.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With NoEventMask, the event goes to the client that created the window. XCloseDisplay flushes
  // it out.
  XSendEvent(other, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(other);
}

TEST_F(KitWindowTest, WindowManagerCloseWaitsUntilTheWindowsBoxIsAnswered) {
  TestWnd* owner = Open(L"MainWnd");
  HWND owner_hwnd = owner->GetHWND();
  // refuse_close keeps the window open, so a close that arrives can be counted without destroying
  // the window.
  owner->refuse_close = true;
  std::atomic<bool> answered{false};
  std::thread user([&] {
    WaitForMessageBox(answered);
    // The close arrives while the box is up and the owner is disabled. Return answers the box
    // about 800 ms later.
    SendWindowManagerClose(owner_hwnd);
    usleep(800 * 1000);
    Shell("xdotool key Return");
  });
  int answer = MessageBoxW(owner_hwnd, L"密码不一致", L"提示", MB_OK);
  answered = true;
  user.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_TRUE(owner->close_codes.empty()) << "a disabled window takes no close";
  ASSERT_TRUE(IsWindow(owner_hwnd));
  // Enabled again, it takes the next one.
  SendWindowManagerClose(owner_hwnd);
  ASSERT_TRUE(RunUntil([&] { return owner->close_codes.size() == 1; }));
  // A window manager close is recorded with code 0, unlike the WM_CLOSE 10 used elsewhere.
  EXPECT_EQ(owner->close_codes[0], 0u);
  owner->refuse_close = false;
  owner->CloseWithCode(1);
}

TEST_F(KitWindowTest, MessageBoxTestHookStillWorks) {
  gchar* dir = g_dir_make_tmp("kit-msgbox-XXXXXX", nullptr);
  std::string log = std::string(dir) + "/boxes.log";
  // With the answer variable set, MessageBoxW returns that answer without showing a box and writes
  // the call to the log file. Both variables are unset afterwards, so later tests see real boxes.
  setenv("QUORVEX_MSGBOX_LOG", log.c_str(), 1);
  setenv("QUORVEX_MSGBOX_ANSWER", "IDCANCEL", 1);
  EXPECT_EQ(MessageBoxW(nullptr, L"密码不一致", L"提示", MB_OKCANCEL), IDCANCEL);
  unsetenv("QUORVEX_MSGBOX_LOG");
  unsetenv("QUORVEX_MSGBOX_ANSWER");
  std::ifstream in(log);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(content.str().find("\"text\":\"密码不一致\""), std::string::npos) << content.str();
  // No box window was left behind.
  EXPECT_EQ(FindWindowW(L"QuorvexMessageBox", nullptr), nullptr);
  Shell("rm -rf '" + std::string(dir) + "'");
  g_free(dir);
}

}  // namespace
