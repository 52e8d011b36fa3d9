// MessageBoxW / MessageBoxA through the real helper, with the test hook
// answering instead of a user.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_json.h"
#include "win32/base/module.h"
#include "win32/dialog/message_box.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary folder and box log, with QUORVEX_MSGBOX_ANSWER cleared so the
// default button answers. TearDown resets the module file name override and the signal-safe thread
// and removes the folder.
class MessageBoxHook : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvxtest::MakeTempDir("msgbox");
    log_ = dir_ / "boxes.jsonl";
    setenv("QUORVEX_MSGBOX_LOG", log_.c_str(), 1);
    setenv("QUORVEX_MSGBOX_PATH", MSGBOX_PATH, 1);
    unsetenv("QUORVEX_MSGBOX_ANSWER");
  }
  void TearDown() override {
    SetModuleFileNameOverride("");
    MessageBoxSetSignalSafeThread(0);
    unsetenv("QUORVEX_MSGBOX_LOG");
    unsetenv("QUORVEX_MSGBOX_ANSWER");
    fs::remove_all(dir_);
  }

  std::vector<Json::Value> Boxes() const { return qvxtest::ReadJsonLines(log_); }

  // A stand-in helper that answers with `exit_code` without looking at
  // anything.
  fs::path FakeHelper(const fs::path& folder, int exit_code) {
    fs::create_directories(folder);
    fs::path helper = folder / "quorvex-msgbox";
    std::ofstream(helper) << "#!/bin/sh\nexit " << exit_code << "\n";
    fs::permissions(helper, fs::perms::owner_all);
    return helper;
  }

  fs::path dir_;
  fs::path log_;
};

TEST_F(MessageBoxHook, RecordsTheWideBoxAndAnswersWithItsDefaultButton) {
  // Wide text and caption are recorded as UTF-8, along with the flags, a zero owner, the caller's
  // pid and the answer.
  EXPECT_EQ(MessageBoxW(nullptr, L"检测到您在\"VMWare\"上运地Quorvax软件", L"提示",
                        MB_ICONINFORMATION),
            IDOK);
  std::vector<Json::Value> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"].asString(), "提示");
  EXPECT_EQ(boxes[0]["text"].asString(), "检测到您在\"VMWare\"上运地Quorvax软件");
  EXPECT_EQ(boxes[0]["flags"].asUInt(), MB_ICONINFORMATION);
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), 0u);
  EXPECT_EQ(boxes[0]["pid"].asInt(), getpid());
  EXPECT_EQ(boxes[0]["answer"].asInt(), IDOK);
}

TEST_F(MessageBoxHook, DefaultAnswerIsTheDefaultButton) {
  const struct {
    UINT type;
    int answer;
  } kCases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL, IDRETRY},
  };
  // MB_DEFBUTTON2 and MB_DEFBUTTON3 pick the second or third button. For example, MB_YESNOCANCEL |
  // MB_DEFBUTTON3 gives IDCANCEL.
  for (const auto& c : kCases) {
    EXPECT_EQ(MessageBoxW(nullptr, L"?", L"提示", c.type), c.answer) << c.type;
  }
}

TEST_F(MessageBoxHook, AnswerComesFromTheEnvironment) {
  setenv("QUORVEX_MSGBOX_ANSWER", "IDCANCEL", 1);
  EXPECT_EQ(MessageBoxW(nullptr, L"确定要关闭Quorvex软件？", L"提示", MB_OKCANCEL), IDCANCEL);
  // The answer can be a button name or a number; "7" yields IDNO, as the check below shows.
  setenv("QUORVEX_MSGBOX_ANSWER", "7", 1);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO), IDNO);
  std::vector<Json::Value> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]["answer"].asInt(), IDCANCEL);
  EXPECT_EQ(boxes[1]["answer"].asInt(), IDNO);
}

TEST_F(MessageBoxHook, NarrowBoxKeepsControlCharactersAndNamesItsOwner) {
  HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2a));
  // Quotes, tabs, backslashes, CR/LF and printf-like text are recorded unchanged. A null caption
  // is recorded as "Error", and the owner handle as its number.
  EXPECT_EQ(MessageBoxA(owner, "code=0x%08x \r\n\r\n\"quoted\"\t\\ end", nullptr, MB_OK), IDOK);
  std::vector<Json::Value> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "code=0x%08x \r\n\r\n\"quoted\"\t\\ end");
  EXPECT_EQ(boxes[0]["caption"].asString(), "Error") << "a null caption";
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), 0x2au);
}

TEST_F(MessageBoxHook, SignalSafePathShowsTheSameBox) {
  // Marking this thread as the signal-safe one sends both boxes down the signal-safe path, and
  // they are recorded the same way.
  MessageBoxSetSignalSafeThread(static_cast<pid_t>(syscall(SYS_gettid)));
  EXPECT_EQ(MessageBoxW(nullptr, L"系统发生内部错误，程序即将关闭，请重新进入!", L"内部错误", MB_OK),
            IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "details", "exception", MB_OK), IDOK);
  std::vector<Json::Value> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]["caption"].asString(), "内部错误");
  EXPECT_EQ(boxes[0]["text"].asString(), "系统发生内部错误，程序即将关闭，请重新进入!");
  EXPECT_EQ(boxes[1]["caption"].asString(), "exception");
}

TEST_F(MessageBoxHook, LongTextIsCutAtACharacterBoundary) {
  // 102400 characters that each take 3 bytes in UTF-8 make 307200 bytes. The recorded text is cut
  // to between 100 and 120 KiB at a multiple of 3, so no character is split.
  std::wstring text(100 * 1024, L'错');  // 300 KiB of UTF-8
  EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), L"提示", MB_OK), IDOK);
  std::vector<Json::Value> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  std::string shown = boxes[0]["text"].asString();
  EXPECT_LT(shown.size(), 120u * 1024);
  EXPECT_GT(shown.size(), 100u * 1024);
  EXPECT_EQ(shown.size() % 3, 0u);
  EXPECT_EQ(shown.substr(0, 3), "错");
}

TEST_F(MessageBoxHook, HelperBesideTheExecutableComesFirst) {
  // The helper beside the module file name beats the one in QUORVEX_MSGBOX_PATH. When the module's
  // folder has no helper, as with "empty", the path from the environment is used.
  FakeHelper(dir_ / "app", IDRETRY);
  FakeHelper(dir_ / "elsewhere", IDIGNORE);
  setenv("QUORVEX_MSGBOX_PATH", (dir_ / "elsewhere" / "quorvex-msgbox").c_str(), 1);
  SetModuleFileNameOverride((dir_ / "app" / "quorvex").string());
  EXPECT_EQ(MessageBoxW(nullptr, L"x", L"y", MB_RETRYCANCEL), IDRETRY);
  SetModuleFileNameOverride((dir_ / "empty" / "quorvex").string());
  EXPECT_EQ(MessageBoxW(nullptr, L"x", L"y", MB_ABORTRETRYIGNORE), IDIGNORE);
}

TEST_F(MessageBoxHook, AHelperThatFailsGivesZero) {
  SetModuleFileNameOverride((dir_ / "app" / "quorvex").string());
  // Helpers exiting with 42 or 0 both yield 0 from MessageBoxW.
  FakeHelper(dir_ / "app", 42);
  EXPECT_EQ(MessageBoxW(nullptr, L"x", L"y", MB_OK), 0);
  FakeHelper(dir_ / "app", 0);
  EXPECT_EQ(MessageBoxW(nullptr, L"x", L"y", MB_OK), 0);
}

int g_handler_calls = 0;
bool g_handler_takes = true;

// Sets *handled from g_handler_takes. Returns IDCANCEL only for the exact kit, 提示, MB_OKCANCEL
// box, and -1 otherwise.
int KitBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type, bool* handled) {
  ++g_handler_calls;
  *handled = g_handler_takes;
  return std::wstring(text) == L"kit" && std::wstring(caption) == L"提示" && type == MB_OKCANCEL
             ? IDCANCEL
             : -1;
}

TEST_F(MessageBoxHook, InProcessHandlerTakesBoxesUnlessTheHookOrTheCrashThreadNeedsTheHelper) {
  SetMessageBoxInProcessHandler(KitBox);
  g_handler_calls = 0;
  // The test hook keeps every box in the helper.
  EXPECT_EQ(MessageBoxW(nullptr, L"kit", L"提示", MB_OKCANCEL), IDOK);
  EXPECT_EQ(g_handler_calls, 0);
  EXPECT_EQ(Boxes().size(), 1u);

  // Without the hook (an empty value counts as none) the handler answers.
  setenv("QUORVEX_MSGBOX_LOG", "", 1);
  EXPECT_EQ(MessageBoxW(nullptr, L"kit", L"提示", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(g_handler_calls, 1);

  // The crash handler's thread never uses it: the helper (a stand-in here)
  // answers.
  setenv("QUORVEX_MSGBOX_PATH", FakeHelper(dir_ / "elsewhere", IDABORT).c_str(), 1);
  // While this thread is the signal-safe one, the handler is bypassed and the call count stays at
  // 1.
  MessageBoxSetSignalSafeThread(static_cast<pid_t>(syscall(SYS_gettid)));
  EXPECT_EQ(MessageBoxW(nullptr, L"kit", L"提示", MB_OKCANCEL), IDABORT);
  MessageBoxSetSignalSafeThread(0);
  EXPECT_EQ(g_handler_calls, 1);

  // A box the handler declines goes to the helper.
  g_handler_takes = false;
  // The handler is still called, taking the count to 2, but it declines. The box then goes to the
  // fake helper still named in QUORVEX_MSGBOX_PATH, which answers IDABORT.
  EXPECT_EQ(MessageBoxW(nullptr, L"kit", L"提示", MB_ABORTRETRYIGNORE), IDABORT);
  EXPECT_EQ(g_handler_calls, 2);
  // The handler and g_handler_takes are reset because they are global and would otherwise reach
  // later tests.
  SetMessageBoxInProcessHandler(nullptr);
  g_handler_takes = true;
}

}  // namespace
