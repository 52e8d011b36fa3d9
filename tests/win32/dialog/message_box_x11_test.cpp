// Real boxes on the test's own X display, answered from the keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>

#include "test_process.h"
#include "test_x11.h"
#include "win32/dialog/message_box.h"

using qvxtest::Shell;

namespace {

// One row of the keyboard test: the style flags given to MessageBoxW, the xdotool key name sent to
// the box, and the button id the call must return for that key.
struct KeyCase {
  UINT type;
  const char* keys;
  int answer;
};

// Lets gtest print a failing parameter as its flags and key name instead of as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.type << " " << c.keys; }

class RealBox : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RealBox, KeyboardAnswers) {
  const KeyCase& c = GetParam();
  // Both variables are set before the asynchronous call below, so that call runs with no log
  // variable and with the path taken from MSGBOX_PATH.
  unsetenv("QUORVEX_MSGBOX_LOG");
  setenv("QUORVEX_MSGBOX_PATH", MSGBOX_PATH, 1);
  // MessageBoxW blocks until the box is answered, so it runs on its own thread and the future
  // carries its return value back; c stays valid because the parameter outlives the test body.
  std::future<int> answer = std::async(std::launch::async, [&c] {
    return MessageBoxW(nullptr, L"确定要关闭Quorvex软件？", L"提示", c.type);
  });
  // An empty string means no window with that name showed up, and the test stops there.
  std::string box = qvxtest::WaitForWindow("quorvex-msgbox");
  ASSERT_FALSE(box.empty()) << "no box window appeared";
  EXPECT_EQ(Shell("xdotool getwindowname " + box), "提示");
  // windowactivate --sync waits until the box has focus, so the key cannot land in another window;
  // --clearmodifiers keeps held modifier keys from changing the key.
  Shell("xdotool windowactivate --sync " + box + " key --clearmodifiers " + c.keys);
  // get blocks until MessageBoxW returns after the key closes the box.
  EXPECT_EQ(answer.get(), c.answer);
}

// Return picks the default button, which is the first one unless MB_DEFBUTTON2 moves it to the
// second; Escape cancels, and on a box with only OK it gives IDOK.
INSTANTIATE_TEST_SUITE_P(Keys, RealBox,
                         ::testing::Values(KeyCase{MB_OKCANCEL, "Return", IDOK},
                                           KeyCase{MB_OKCANCEL, "Escape", IDCANCEL},
                                           KeyCase{MB_OKCANCEL | MB_DEFBUTTON2, "Return", IDCANCEL},
                                           KeyCase{MB_YESNO | MB_ICONQUESTION, "Return", IDYES},
                                           KeyCase{MB_OK | MB_ICONERROR, "Escape", IDOK}));

}  // namespace
