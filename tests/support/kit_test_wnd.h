// The test window of the toolkit's window tests: the test skin with a
// self-painting control, recording the events, messages, timer ticks and
// close requests it sees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kit_test_util.h"

namespace kit_test {

// A control that paints by writing pixel bits into the render context.
class PixelControl : public ui::Control {
 public:
  std::wstring ClassName() const override { return L"PixelControl"; }
  // Skips paint rects that miss the control and counts only the paints that reach it. Rows are
  // indexed by `stride` and columns by window coordinates, so the bits are expected to cover the
  // whole client area.
  void DoPaint(ui::RenderContext* context, const ui::UiRect& paint_rect) override {
    ui::UiRect rc = CurrentRect();
    if (!rc.Intersect(paint_rect)) return;
    ++paints;
    uint8_t* bits = context->PixelBits();
    int stride = context->Stride();
    RECT client;
    GetClientRect(GetWindow()->GetHWND(), &client);
    // For example, a client area 400 pixels wide must give a stride of 1600 bytes, which is four
    // bytes per pixel with no row padding.
    stride_matches_client = stride == (client.right - client.left) * 4;
    for (int y = rc.top; y < rc.bottom; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(bits + y * stride);
      for (int x = rc.left; x < rc.right; ++x) row[x] = 0xFFFF00FF;  // magenta, opaque
    }
  }
  int paints = 0;
  bool stride_matches_client = false;
};

// One bubbled event as OnEvent records it, with the sender's name copied; Count matches on both
// fields.
struct Seen {
  ui::EventType type;
  std::wstring sender;
};

class TestWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return class_name; }
  std::wstring SkinFolderName() const override { return L"testwnd"; }
  std::wstring SkinFileName() const override { return L"testwnd.xml"; }
  // A PixelControl from the skin is kept in `pixel`, and if the skin has more than one, the last
  // one made is kept; any other name gets null.
  ui::Control* CreateControl(const std::wstring& name) override {
    if (name == L"PixelControl") return pixel = new PixelControl();
    return nullptr;
  }
  // The handlers go on the root for the eight types listed, so events bubbling up from any control
  // end up in `seen` in the order they arrive.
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
  // Messages at WM_USER and above are recorded and answered with 0 without reaching the base
  // class. WM_TIMER is counted per timer id and then passed on.
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    // The hook runs before anything is recorded, so a callback still sees the lists as they were
    // before this message.
    if (on_message && (msg >= WM_USER || msg == WM_TIMER)) on_message(msg, wparam);
    if (msg >= WM_USER) {
      messages.push_back(msg);
      if (msg == WM_USER + 103) {
        // For this message `wparam` is a new[]-allocated wide string; its text is copied into
        // page_js and then freed here. Its `wparam` does not go into `params`.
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
  // Every close request's code is recorded, including refused ones. With refuse_close set, the
  // base class never sees the request and the window stays open.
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
  // Returned as is by QueryEscapePolicy; PlainWnd answers 1 instead.
  int escape_policy = 0;
  PixelControl* pixel = nullptr;
  std::vector<Seen> seen;
  std::vector<UINT> messages;
  std::vector<WPARAM> params;
  std::vector<std::wstring> page_js;
  // Keyed by timer id, which is the WM_TIMER wparam.
  std::map<WPARAM, int> timer_ticks;
  std::vector<WPARAM> close_codes;
  // Hears every WM_USER+ message and WM_TIMER before it is recorded.
  std::function<void(UINT, WPARAM)> on_message;
};

// Opens test windows centred and shown.
class KitWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartKit()); }

  // Uses no parent and an empty rect, then centres and shows the window and waits until X has
  // mapped it. Failures are reported with EXPECT, so the caller still gets the pointer.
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

  // Gives null both when no control has that name and when the control has a different type.
  template <typename T>
  T* Find(TestWnd* window, const wchar_t* name) {
    return dynamic_cast<T*>(window->ControlByName(name));
  }
};

}  // namespace kit_test
