// The main window under Xvfb with the browser role and the demo exam
// server: its pages, the native login, the close guard and screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/LoginAPI.h"
#include "app/ActiveToast.h"
#include "shell_test_support.h"
#include "test_files.h"
#include "test_process.h"
#include "utils/AppConfig.h"
#include "utils/TextConvert.h"
#include "win32/base/module.h"
#include "win32/window/window.h"

namespace shelltest {
namespace {

constexpr uint32_t kBrand = 0xFF1E5BB8;
constexpr uint32_t kPageBackground = 0xFFF0F3F8;
constexpr uint32_t kWhite = 0xFFFFFFFF;

class MainWindowTest : public ShellWindowTest {
 protected:
  // The native login form, as after a successful page "Logout".
  void ShowLoginForm(MainWnd* window) {
    BaseAPI reply;
    reply.msgCode = 200;
    window->OnLogoutReply(true, &reply);
    PumpFor(200);
  }
  ui::TabBox* Tabs(MainWnd* window) { return Find<ui::TabBox>(window, L"tab_box"); }
};

TEST_F(MainWindowTest, StartsOnThePlatformPageWithItsCaption) {
  MainWnd* window = OpenMain();
  ASSERT_TRUE(WaitLoaded(window));
  EXPECT_EQ(FindWindowW(L"MainWnd", nullptr), window->GetHWND());
  EXPECT_EQ(Tabs(window)->CurrentPage(), 2);
  std::string shot = Screenshot(window->GetHWND(), "main_platform_page");
  RECT client;
  GetClientRect(window->GetHWND(), &client);
  EXPECT_EQ(PixelOf(shot, 4, 4), kBrand);                      // caption bar
  EXPECT_EQ(PixelOf(shot, client.right / 2, 30), kBrand);      // its middle, behind the title
  EXPECT_NE(PixelOf(shot, client.right - 10, client.bottom - 10), kBrand);  // the page, below the bar
  for (const wchar_t* name : {L"hidebtn", L"menubtn", L"closewwindowbtn", L"btnLogin", L"edtUserName", L"edtPsw",
                              L"labPrompt", L"btnForgetPsw", L"btnHelp", L"login_help_box", L"tabForgetPsw",
                              L"edtName", L"edtNo", L"edtMobile", L"edtCode", L"btnSendCode", L"btnNext",
                              L"btnGoBack", L"labPrompt1", L"edtNewPsw", L"edtConfimNewPsw", L"btnSubmit",
                              L"labPrompt2"}) {
    EXPECT_NE(window->ControlByName(name), nullptr) << WideToUtf8(name);
  }
}

TEST_F(MainWindowTest, LoginFieldsAreCheckedBeforeAnythingIsSent) {
  MainWnd* window = OpenMain();
  ShowLoginForm(window);
  EXPECT_EQ(Tabs(window)->CurrentPage(), 0);
  struct Case {
    const wchar_t* user;
    const wchar_t* password;
    const wchar_t* prompt;
  } cases[] = {
      {L"", L"demo1234", L"请输入学号"},
      {L"  \u3000 ", L"demo1234", L"请输入学号"},
      {L"demo", L"", L"请输入密码"},
      {L"demo", L"   ", L"请输入密码"},
  };
  for (const Case& c : cases) {
    window->Login(c.user, c.password);
    EXPECT_EQ(TextOf(window, L"labPrompt"), c.prompt);
    EXPECT_EQ(g_activeToast, nullptr);
  }
  PumpFor(500);
  EXPECT_EQ(server_.CountRequests("login.do"), 0);
  std::string shot = Screenshot(window->GetHWND(), "main_login_form");
  RECT client;
  GetClientRect(window->GetHWND(), &client);
  EXPECT_EQ(PixelOf(shot, 4, client.bottom / 2), kPageBackground);
  ui::Control* card = window->ControlByName(L"login_card");
  ASSERT_NE(card, nullptr);
  ui::UiRect rc = card->CurrentRect();
  EXPECT_NEAR((rc.left + rc.right) / 2, client.right / 2, 2);  // centred
  EXPECT_EQ(PixelOf(shot, rc.left + 8, rc.bottom - 8), kWhite);
}

TEST_F(MainWindowTest, ClearButtonsFollowTheirEdits) {
  MainWnd* window = OpenMain();
  ShowLoginForm(window);
  auto* edit = Find<ui::RichEdit>(window, L"edtUserName");
  ui::Control* clear = window->ControlByName(L"btnClearUser");
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->IsVisibleFlag());
  edit->WriteText(L"2024000001");
  Find<ui::RichEdit>(window, L"edtPsw")->WriteText(L"secret");
  PumpFor(300);
  EXPECT_TRUE(clear->IsVisibleFlag());
  Screenshot(window->GetHWND(), "main_login_form_typed");
  dynamic_cast<ui::Button*>(clear)->Activate();
  PumpFor(100);
  EXPECT_EQ(edit->ReadText(), L"");
  EXPECT_TRUE(edit->IsFocused());
  EXPECT_FALSE(clear->IsVisibleFlag());
}

TEST_F(MainWindowTest, NativeLoginOutcomesShowInThePromptLine) {
  MainWnd* window = OpenMain();
  ShowLoginForm(window);
  auto* button = Find<ui::Button>(window, L"btnLogin");
  struct Case {
    const wchar_t* user;
    const wchar_t* password;
    const wchar_t* prompt;  // null: any server text that is not empty
    int page;
  } cases[] = {
      {L"demo", L"wrong-password", nullptr, 0},
      {L"disabled", L"disabled1234", L"帐号已停用", 0},
      {L"demo", L"demo1234", L"", 2},
  };
  for (const Case& c : cases) {
    if (Tabs(window)->CurrentPage() != 0) ShowLoginForm(window);
    window->Login(c.user, c.password);
    EXPECT_FALSE(button->IsEnabled());
    ASSERT_NE(g_activeToast, nullptr);
    EXPECT_EQ(g_activeToast->Content(), L"正在登录...");
    ASSERT_TRUE(PumpUntil([&] { return button->IsEnabled(); }));
    std::wstring prompt = TextOf(window, L"labPrompt");
    if (c.prompt) {
      EXPECT_EQ(prompt, c.prompt) << WideToUtf8(c.user);
    } else {
      EXPECT_FALSE(prompt.empty());
    }
    EXPECT_EQ(Tabs(window)->CurrentPage(), c.page);
    EXPECT_EQ(g_activeToast, nullptr);
  }
  EXPECT_EQ(GetApiClient()->sessionData->userInfo.userId, "100001");
}

// The login's worker writes no session field: while the UI thread does not
// run its loop the session stays as it was, even after the server has had
// the login and the index request; the UI thread takes the outcome when it
// runs the completion.
TEST_F(MainWindowTest, NativeLoginLeavesTheSessionToTheUiThread) {
  MainWnd* window = OpenMain();
  ShowLoginForm(window);
  UserInfo& user = GetApiClient()->sessionData->userInfo;
  user = UserInfo();
  user.token = "page-token";
  window->Login(L"demo", L"demo1234");
  ASSERT_TRUE(qvxtest::WaitUntil([&] { return server_.CountRequests("examUserIndex.do") == 1; },
                                 std::chrono::seconds(30)));
  EXPECT_EQ(user.token, "page-token");
  EXPECT_EQ(user.userId, "");
  ASSERT_TRUE(PumpUntil([&] { return Tabs(window)->CurrentPage() == 2; }));
  EXPECT_EQ(user.userId, "100001");
  EXPECT_NE(user.token, "page-token");
}

TEST_F(MainWindowTest, TwoQuickClicksSendOneLogin) {
  MainWnd* window = OpenMain();
  ShowLoginForm(window);
  server_.Post("/__test__/override", R"({"endpoint":"login.do","count":1,"delay":2})");
  Find<ui::RichEdit>(window, L"edtUserName")->WriteText(L"demo");
  Find<ui::RichEdit>(window, L"edtPsw")->WriteText(L"demo1234");
  auto* button = Find<ui::Button>(window, L"btnLogin");
  Click(button);
  PumpFor(100);
  Click(button);
  ASSERT_TRUE(PumpUntil([&] { return Tabs(window)->CurrentPage() == 2; }));
  EXPECT_EQ(server_.CountRequests("login.do"), 1);
}

TEST_F(MainWindowTest, CloseIsRefusedDuringAnExamAndAsksOtherwise) {
  MainWnd* window = OpenMain();
  HWND hwnd = window->GetHWND();
  AppConfig::Instance()->examRunning = true;
  window->RequestClose();
  PumpFor(300);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0]["text"].asString(), "当前正在考试，请先提交试卷!");
  EXPECT_TRUE(IsWindow(hwnd));

  AppConfig::Instance()->examRunning = false;
  setenv("QUORVEX_MSGBOX_ANSWER", "IDCANCEL", 1);
  window->RequestClose();
  unsetenv("QUORVEX_MSGBOX_ANSWER");
  PumpFor(1500);
  ASSERT_EQ(MessageBoxes().size(), 2u);
  EXPECT_EQ(MessageBoxes()[1]["text"].asString(), "确定要关闭Quorvex软件？");
  EXPECT_EQ(MessageBoxes()[1]["caption"].asString(), "提示");
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));

  // OK with nobody logged in: no logout, the window goes.
  GetApiClient()->sessionData->userInfo.userId.clear();
  window->RequestClose();
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(server_.CountRequests("loginOut.do"), 0);
}

TEST_F(MainWindowTest, CloseAfterALoginLogsOutFirst) {
  MainWnd* window = OpenMain();
  HWND hwnd = window->GetHWND();
  ShowLoginForm(window);
  window->Login(L"demo", L"demo1234");
  ASSERT_TRUE(PumpUntil([&] { return Tabs(window)->CurrentPage() == 2; }));
  window->RequestClose();
  EXPECT_FALSE(IsWindowVisible(hwnd));  // hidden at once, closed after the reply
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(server_.CountRequests("loginOut.do"), 1);
}

// A crash report left beside the executable goes to the server after the
// native login has answered, so it is filed under the user who logged in.
TEST_F(MainWindowTest, ALoginSendsTheCrashReportAfterItUnderTheUser) {
  MainWnd* window = OpenMain();
  ShowLoginForm(window);
  GetApiClient()->sessionData->userInfo.userId.clear();  // nobody logged in yet
  // An executable folder of the test's own, with the report of a crash.
  qvxtest::TempDir exe("crash-exe");
  qvxtest::WriteFile(exe.Sub("EXCEP.LOG"), "Exception code: C0000005\r\n");
  char own[4096] = {};
  GetModuleFileNameA(nullptr, own, sizeof(own));
  SetModuleFileNameOverride(exe.Sub("quorvex"));
  window->Login(L"demo", L"demo1234");
  ASSERT_TRUE(PumpUntil([&] { return Tabs(window)->CurrentPage() == 2; }));
  // Accepted and cleaned up: the report is gone.
  EXPECT_TRUE(PumpUntil([&] { return access(exe.Sub("EXCEP.LOG").c_str(), F_OK) != 0; }));
  SetModuleFileNameOverride(own);

  const Json::Value uploads = server_.Get("/__test__/uploads")["uploads"];
  Json::Value crash;
  for (const Json::Value& upload : uploads)
    if (upload["logType"].asInt() == 2) crash = upload;
  ASSERT_FALSE(crash.isNull()) << "no crash archive reached the server";
  EXPECT_EQ(crash["userId"].asString(), "100001");
  const Json::Value requests = server_.Get("/__test__/requests")["requests"];
  std::vector<std::string> order;
  for (const Json::Value& request : requests) {
    const std::string endpoint = request["endpoint"].asString();
    if (endpoint == "login.do" || endpoint == "uploadUeserLog.do") order.push_back(endpoint);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"login.do", "uploadUeserLog.do"}));
}

TEST_F(MainWindowTest, ResultsArrivingAfterTheWindowIsGoneTouchNothing) {
  MainWnd* window = OpenMain();
  HWND hwnd = window->GetHWND();
  ShowLoginForm(window);
  std::function<void(int)> close_after_stop = window->PostCloseAfterStop();
  server_.Post("/__test__/override", R"({"endpoint":"login.do","count":1,"delay":1})");
  server_.Post("/__test__/override", R"({"endpoint":"loginOut.do","count":1,"delay":1})");
  window->Login(L"demo", L"demo1234");
  window->JsLogout(L"Logout", CefListValue::Create(), 0, nullptr);
  ASSERT_NE(g_activeToast, nullptr);
  DestroyWindow(hwnd);
  PumpUntil([&] { return !IsWindow(hwnd); });
  close_after_stop(0);
  // The login result and the logout reply arrive now: the login's toast
  // closes, nothing else happens (the sanitizer tree sees any stale access).
  EXPECT_TRUE(PumpUntil([&] { return g_activeToast == nullptr; }));
  PumpUntil([&] { return server_.CountRequests("loginOut.do") == 1; });
  PumpFor(1500);
}

TEST_F(MainWindowTest, ActiveToastSlotEmptiesWhenTheToastClosesItself) {
  MainWnd* window = OpenMain();
  BaseAPI reply;
  reply.msgCode = 500;
  reply.message = "退出失败";
  window->OnLogoutReply(true, &reply);
  ASSERT_NE(g_activeToast, nullptr);
  EXPECT_EQ(g_activeToast->Content(), L"退出失败");
  PumpFor(1500);
  EXPECT_NE(g_activeToast, nullptr);  // a failure toast stays readable
  EXPECT_TRUE(PumpUntil([&] { return g_activeToast == nullptr; }, 6000));
  CloseActiveToast();  // nothing left to close
}

}  // namespace
}  // namespace shelltest
