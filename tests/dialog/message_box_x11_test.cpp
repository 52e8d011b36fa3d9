// Real boxes on the test's own X display, answered from the keyboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "win32/dialog/message_box.h"

namespace {

// Runs the command through the shell and returns its output without trailing line breaks; a failed
// popen gives empty text.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string WaitForBox() {
  // 600 polls at 100 ms give about a minute; only the first window id of the search output is
  // returned.
  for (int i = 0; i < 600; ++i) {
    std::string ids = Shell("xdotool search --onlyvisible --classname quorvex-msgbox 2>/dev/null");
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    usleep(100 * 1000);
  }
  return std::string();
}

struct KeyCase {
  UINT type;
  const char* keys;
  int answer;
};

// Lets gtest show a parameter by its type flags and keys.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.type << " " << c.keys; }

class RealBox : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RealBox, KeyboardAnswers) {
  const KeyCase& c = GetParam();
  // With the log variable removed the box is really shown, not intercepted; MSGBOX_PATH selects
  // the box program.
  unsetenv("QUORVEX_MSGBOX_LOG");
  setenv("QUORVEX_MSGBOX_PATH", MSGBOX_PATH, 1);
  // MessageBoxW blocks until answered, so it runs on another thread while this one finds the
  // window and answers it.
  std::future<int> answer = std::async(std::launch::async, [&c] {
    return MessageBoxW(nullptr, L"确定要关闭Quorvex软件？", L"提示", c.type);
  });
  std::string box = WaitForBox();
  ASSERT_FALSE(box.empty()) << "no box window appeared";
  EXPECT_EQ(Shell("xdotool getwindowname " + box), "提示");
  // --sync waits for the window to be activated before the key is sent, and --clearmodifiers keeps
  // held modifiers from changing the key.
  Shell("xdotool windowactivate --sync " + box + " key --clearmodifiers " + c.keys);
  EXPECT_EQ(answer.get(), c.answer);
}

// MB_DEFBUTTON2 makes Return choose Cancel, and Escape on a box with only OK returns IDOK.
INSTANTIATE_TEST_SUITE_P(Keys, RealBox,
                         ::testing::Values(KeyCase{MB_OKCANCEL, "Return", IDOK},
                                           KeyCase{MB_OKCANCEL, "Escape", IDCANCEL},
                                           KeyCase{MB_OKCANCEL | MB_DEFBUTTON2, "Return", IDCANCEL},
                                           KeyCase{MB_YESNO | MB_ICONQUESTION, "Return", IDYES},
                                           KeyCase{MB_OK | MB_ICONERROR, "Escape", IDOK}));

}  // namespace
