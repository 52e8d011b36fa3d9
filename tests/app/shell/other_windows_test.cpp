// The forgotten-password forms, the About window, exam windows and the
// general page functions, under Xvfb with the demo exam server.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "api/LoginAPI.h"
#include "app/AboutWnd.h"
#include "app/ActiveToast.h"
#include "app/BridgeReply.h"
#include "app/ExamWnd.h"
#include "harness.h"
#include "intercept/intercept.h"
#include "kit/nim_comp/window_ex.h"
#include "shell_test_support.h"
#include "utils/AppConfig.h"
#include "utils/ExeDir.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/window/window.h"

namespace shelltest {
namespace {

// The helpers build the single JSON argument that page functions take, capture their replies, and
// stand in for the system opener.
class OtherWindowsTest : public ShellWindowTest {
 protected:
  CefRefPtr<CefListValue> Params(const std::string& json) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    // Page functions read their parameters as one JSON string at index 0.
    list->SetString(0, CefString(json));
    return list;
  }
  // count tells whether a reply came and how often; flag and json hold the last one.
  struct Reply {
    int count = 0;
    bool flag = false;
    Json::Value json;
  };
  nim_cef::BridgeReplyCallback Recorder(Reply* reply) {
    // The callback keeps a raw pointer, so the Reply must outlive every call. Each call overwrites
    // flag and json, and text that is not JSON fails the test with that text.
    return [reply](bool flag, const std::string& text) {
      ++reply->count;
      reply->flag = flag;
      EXPECT_TRUE(Json::Reader().parse(text, reply->json)) << text;
    };
  }
  // Puts a fake system opener first on PATH; what it is handed, one address
  // a line, lands in the returned file.
  std::string FakeOpener() {
    // g_dir_make_tmp fills in the XXXXXX to make a new unique folder; its string is copied before
    // g_free.
    gchar* dir = g_dir_make_tmp("shell-opener-XXXXXX", nullptr);
    std::string folder = dir;
    g_free(dir);
    std::string record = folder + "/opened.txt";
    // The script appends its first argument plus a newline to the record, so each opened address
    // adds one line.
    std::ofstream(folder + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
    chmod((folder + "/xdg-open").c_str(), 0755);
    // With this folder ahead of the rest of PATH, this xdg-open is found before the system's. PATH
    // stays changed for the rest of the process.
    std::string path = folder + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    return record;
  }
};

TEST_F(OtherWindowsTest, ForgottenPasswordChecksCountdownAndPages) {
  MainWnd* window = OpenMain();
  // Step 0 switches tab_box to page 1, the identity form.
  window->ForgotPasswordStep(0);
  PumpFor(300);
  EXPECT_EQ(Find<ui::TabBox>(window, L"tab_box")->CurrentPage(), 1);
  auto* edtName = Find<ui::RichEdit>(window, L"edtName");
  auto* edtNo = Find<ui::RichEdit>(window, L"edtNo");
  auto* edtMobile = Find<ui::RichEdit>(window, L"edtMobile");
  auto* send = Find<ui::Button>(window, L"btnSendCode");

  // Each field is left empty in turn, then the mobile number is given as 10 and as 12 digits; the
  // accepted number below has 11.
  struct Case {
    const wchar_t* name;
    const wchar_t* no;
    const wchar_t* mobile;
    const wchar_t* prompt;
  } refused[] = {
      {L"", L"2024000001", L"13800000001", L"请输入姓名"},
      {L"演示考生", L"", L"13800000001", L"请输入学号"},
      {L"演示考生", L"2024000001", L"", L"请输入注册的手机号码"},
      {L"演示考生", L"2024000001", L"1380000000", L"请输入正确的手机号码"},
      {L"演示考生", L"2024000001", L"138000000012", L"请输入正确的手机号码"},
  };
  for (const Case& c : refused) {
    edtName->WriteText(c.name);
    edtNo->WriteText(c.no);
    edtMobile->WriteText(c.mobile);
    EXPECT_FALSE(window->RequestSmsCode());
    EXPECT_EQ(TextOf(window, L"labPrompt1"), c.prompt);
    // The button stays enabled, so a refusal starts no countdown.
    EXPECT_TRUE(send->IsEnabled());
  }
  // Every refusal is decided locally; none reaches the server.
  EXPECT_EQ(server_.CountRequests("verifyCodeForPwds.do"), 0);
  PumpFor(300);
  Screenshot(window->GetHWND(), "main_forgot_password_identity");

  edtName->WriteText(L"演示考生");
  edtNo->WriteText(L"2024000001");
  edtMobile->WriteText(L"13800000001");
  // A valid form clears the prompt, disables the button and sets the countdown to 60.
  EXPECT_TRUE(window->RequestSmsCode());
  EXPECT_EQ(TextOf(window, L"labPrompt1"), L"");
  EXPECT_FALSE(send->IsEnabled());
  EXPECT_EQ(window->SmsCountdown(), 60);
  // The ticks by hand (the timer's own run once in the end-to-end tests):
  // 60S down to 00S, then the button comes back.
  for (int left = 60; left >= 0; --left) {
    window->OnSmsCountdownTick();
    // Eight wide characters hold "60S" and its terminator with room to spare.
    wchar_t expected[8];
    swprintf(expected, 8, L"%02dS", left);
    ASSERT_EQ(send->ReadText(), expected);
    ASSERT_FALSE(send->IsEnabled());
  }
  window->OnSmsCountdownTick();
  EXPECT_EQ(send->ReadText(), L"发送验证码");
  EXPECT_TRUE(send->IsEnabled());

  // A refused code shows the fixed text, never the server's.
  Find<ui::RichEdit>(window, L"edtCode")->WriteText(L"000000");
  // The demo server refuses the code "000000", and the prompt shows the client's fixed failure
  // text while ResetStep stays 0.
  window->ForgotPasswordStep(1);
  ASSERT_TRUE(PumpUntil([&] { return !TextOf(window, L"labPrompt1").empty(); }));
  EXPECT_EQ(TextOf(window, L"labPrompt1"), L"重置密码失败");
  EXPECT_EQ(window->ResetStep(), 0);

  // The new-password page, and back.
  BaseAPI ok;
  ok.msgCode = 200;
  // A successful reply for step 1, fed in directly, reaches the new-password page without a server
  // round trip.
  window->OnCheckCodeReply(true, &ok, 1);
  PumpFor(300);
  EXPECT_EQ(Find<ui::TabBox>(window, L"tabForgetPsw")->CurrentPage(), 1);
  EXPECT_EQ(window->ResetStep(), 1);
  Screenshot(window->GetHWND(), "main_forgot_password_new_password");
  Find<ui::RichEdit>(window, L"edtNewPsw")->WriteText(L"abc12345");
  Find<ui::RichEdit>(window, L"edtConfimNewPsw")->WriteText(L"abc12346");
  // The passwords differ only in their last character; the mismatch is refused locally with a
  // message box.
  EXPECT_FALSE(window->SubmitNewPassword());
  ASSERT_FALSE(MessageBoxes().empty());
  EXPECT_EQ(MessageBoxes().back()["text"].asString(), "密码不一致");
  // The first GoBack returns to the identity page and keeps what was typed; the second returns
  // tab_box to the login page.
  window->GoBack();
  EXPECT_EQ(Find<ui::TabBox>(window, L"tabForgetPsw")->CurrentPage(), 0);
  EXPECT_EQ(edtName->ReadText(), L"演示考生");
  window->GoBack();
  EXPECT_EQ(Find<ui::TabBox>(window, L"tab_box")->CurrentPage(), 0);
}

TEST_F(OtherWindowsTest, AboutWindowShowsTheVersionAndTheCheckOutcome) {
  MainWnd* window = OpenMain();
  window->ShowAboutDialog();
  AboutWnd* about = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    // The About window is found through the window manager by class name, and the wait lasts until
    // it is visible.
    about = dynamic_cast<AboutWnd*>(nim_comp::WindowExMgr::Instance()->FindWindowEx(L"AboutWnd"));
    return about && IsWindowVisible(about->GetHWND());
  }));
  PumpFor(500);
  // The main window is disabled while About is shown, so About is modal.
  EXPECT_FALSE(IsWindowEnabled(window->GetHWND()));
  // The test program has no file version; the client shows its own (1.1.5).
  EXPECT_EQ(TextOf(about, L"labNowVer"), L"软件版本：" + GetAppVersion());
  std::string shot = Screenshot(about->GetHWND(), "about_window");
  EXPECT_EQ(PixelOf(shot, 6, 6), 0xFF1E5BB8u);

  auto* button = Find<ui::Button>(about, L"btnCheckVersion");
  // Version "0" is never newer, so the check ends with "already the latest" and UpdateKnown 0.
  server_.Post("/__test__/version", R"({"versionNumber":"0","platform":"windows","downloadUrl":"","hash":"","releaseTime":"2024-09-01 00:00:00","fileSize":"0","upgradeType":1})");
  button->Activate();
  // During the check the button is disabled and a toast is shown, which prevents a second check
  // from being started.
  EXPECT_FALSE(button->IsEnabled());
  ASSERT_NE(g_activeToast, nullptr);
  EXPECT_EQ(g_activeToast->Content(), L"正在检查新版本...");
  // If the wait fails, the message prints the toast and the API's code and message so the stuck
  // state can be seen.
  ASSERT_TRUE(PumpUntil([&] { return !TextOf(about, L"labPrompt").empty(); }))
      << (g_activeToast ? WideToUtf8(g_activeToast->Content()) : std::string("no toast")) << " "
      << GetApiClient()->checkVersionApi.msgCode << " " << GetApiClient()->checkVersionApi.message;
  EXPECT_EQ(TextOf(about, L"labPrompt"), L"当前已是最新版本");
  EXPECT_EQ(about->UpdateKnown(), 0);
  EXPECT_TRUE(button->IsEnabled());

  // Version 9.9.9 is newer: UpdateKnown becomes 1, the button offers the update, and the prompt is
  // cleared.
  server_.Post("/__test__/version", R"({"versionNumber":"9.9.9","platform":"windows","downloadUrl":"","hash":"","releaseTime":"2024-09-01 00:00:00","fileSize":"0","upgradeType":1})");
  button->Activate();
  ASSERT_TRUE(PumpUntil([&] { return about->UpdateKnown() == 1; }));
  EXPECT_EQ(button->ReadText(), L"有新的版本，点击更新");
  EXPECT_EQ(TextOf(about, L"labPrompt"), L"");
  Screenshot(about->GetHWND(), "about_window_update");

  BaseAPI failed;
  failed.msgCode = -10;
  failed.message = "网络错误[7]：refused";
  // A failed check shows the server's message verbatim in a toast and keeps UpdateKnown at 1, so
  // an update already found is not forgotten.
  about->OnCheckVersionReply(false, &failed, button);
  ASSERT_NE(g_activeToast, nullptr);
  EXPECT_EQ(g_activeToast->Content(), L"网络错误[7]：refused");
  EXPECT_EQ(about->UpdateKnown(), 1);

  HWND hwnd = about->GetHWND();
  Click(Find<ui::Button>(about, L"btnClose"));
  // Closing About enables the main window again; the window itself is only hidden, so replies that
  // come late still find it.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(window->GetHWND()) != FALSE; }));
  PumpFor(600);
  EXPECT_TRUE(IsWindow(hwnd));  // hidden, alive for late replies
  EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST_F(OtherWindowsTest, ExamWindowOpensWithItsOwnFunctionsAndGuardsItsClose) {
  MainWnd* window = OpenMain();
  ASSERT_TRUE(WaitLoaded(window));
  // An empty url opens no window.
  window->PageFunctions().openNewWindow(L"OpenNewWindow", Params("{\"url\":\"\"}"), 0, nullptr);
  PumpFor(200);
  EXPECT_EQ(nim_comp::WindowExMgr::Instance()->FindWindowEx(L"ExamWnd"), nullptr);

  window->PageFunctions().openNewWindow(L"OpenNewWindow",
                                        Params("{\"url\":\"" + server_.url() + "/index.html\"}"), 0, nullptr);
  // The window is looked up right after the call, so OpenNewWindow creates it synchronously.
  auto* exam = dynamic_cast<ExamWnd*>(nim_comp::WindowExMgr::Instance()->FindWindowEx(L"ExamWnd"));
  ASSERT_NE(exam, nullptr);
  WatchLoads(exam);
  ASSERT_TRUE(WaitLoaded(exam));
  // The exam window is owned by the main window.
  EXPECT_EQ(GetWindow(exam->GetHWND(), GW_OWNER), window->GetHWND());
  std::string shot = Screenshot(exam->GetHWND(), "exam_window");
  EXPECT_EQ(PixelOf(shot, 4, 4), 0xFF1E5BB8u);
  EXPECT_NE(exam->ControlByName(L"refreshbtn"), nullptr);

  HWND hwnd = exam->GetHWND();
  // While an exam runs, closing is refused with the same message box the main window uses, and the
  // window stays.
  AppConfig::Instance()->examRunning = true;
  exam->RequestClose();
  PumpFor(300);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0]["text"].asString(), "当前正在考试，请先提交试卷!");
  EXPECT_TRUE(IsWindow(hwnd));
  AppConfig::Instance()->examRunning = false;
  // Once the exam is over the close button closes at once: the message box count is still 1, and
  // the main window survives.
  Click(Find<ui::Button>(exam, L"btnCloseExam"));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(MessageBoxes().size(), 1u);  // no confirmation for an exam window
  EXPECT_TRUE(IsWindow(window->GetHWND()));
}

// OpenNewWindow loads web addresses as given and otherwise pages of the
// client's own folder only: nothing that resolves outside it, however it is
// written or linked, and nothing that merely mentions "http".
TEST_F(OtherWindowsTest, OpenNewWindowOpensOnlyWebAddressesAndPagesInTheClientsFolder) {
  MainWnd* window = OpenMain();
  ASSERT_TRUE(WaitLoaded(window));
  std::string folder = WideToUtf8(GetExeDirW());
  // The pid keeps file names unique between concurrent runs that share the executable's folder.
  std::string tag = std::to_string(getpid());
  gchar* dir = g_dir_make_tmp("shell-outside-XXXXXX", nullptr);
  std::string outside = std::string(dir) + "/page.html";
  g_free(dir);
  std::ofstream(outside) << "<p>outside</p>";
  std::string inside = folder + "/local-" + tag + ".html";
  std::ofstream(inside) << "<p>inside</p>";
  std::string link = folder + "/linked-" + tag + ".html";
  // A link inside the folder pointing outside it: its name looks local, but it resolves elsewhere.
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  std::string up;
  // One "../" per slash in the folder's path climbs from the folder to the root; e.g. "/opt/app"
  // has two slashes, so "../../" leads to "/".
  for (char c : folder) up += c == '/' ? "../" : "";

  auto open = [&](const std::string& url) {
    Json::Value params;
    params["url"] = url;
    // The JSON writer escapes the url, and the lookup runs right after the call, so a null result
    // means no window was opened.
    window->PageFunctions().openNewWindow(L"OpenNewWindow", Params(Json::FastWriter().write(params)), 0, nullptr);
    return dynamic_cast<ExamWnd*>(nim_comp::WindowExMgr::Instance()->FindWindowEx(L"ExamWnd"));
  };
  // In order: climbing to /etc/passwd, climbing to the outside page, an absolute path, the outside
  // link, a file URL and a javascript URL that only mention http, a missing page, a path whose
  // ".." leads back to the folder, and the folder itself.
  std::vector<std::string> refused = {up + "etc/passwd", up + outside.substr(1), "/etc/passwd",
                                      "linked-" + tag + ".html", "file:///etc/passwd?http",
                                      "javascript:alert(1)//http", "no-such-page.html",
                                      "local-" + tag + ".html/..", "."};
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    // Searching only from the log's earlier length makes each refusal prove its own log line.
    size_t before = harness::ReadFile(harness::DayLogPath()).size();
    EXPECT_EQ(open(url), nullptr);
    EXPECT_NE(harness::ReadFile(harness::DayLogPath()).find("OpenNewWindow refused", before), std::string::npos);
  }

  ExamWnd* exam = open("local-" + tag + ".html");
  ASSERT_NE(exam, nullptr);
  WatchLoads(exam);
  ASSERT_TRUE(WaitLoaded(exam));
  // The accepted relative name loads as a file URL of its absolute path inside the folder.
  EXPECT_EQ(exam->PageControl()->GetBrowser()->GetMainFrame()->GetURL().ToString(), "file://" + inside);
  HWND hwnd = exam->GetHWND();
  DestroyWindow(hwnd);
  PumpUntil([&] { return !IsWindow(hwnd); });
  // The link is removed before its target; all three files are removed only after the window is
  // gone.
  unlink(link.c_str());
  unlink(inside.c_str());
  unlink(outside.c_str());
}

TEST_F(OtherWindowsTest, HelpBoxOpensBelowItsButtonAndTheMenuBelowItsOwn) {
  MainWnd* window = OpenMain();
  BaseAPI reply;
  reply.msgCode = 200;
  // A successful logout reply switches to the native login form, where the help button lives.
  window->OnLogoutReply(true, &reply);
  PumpFor(300);
  ui::Control* help = window->ControlByName(L"login_help_box");
  ASSERT_NE(help, nullptr);
  EXPECT_FALSE(help->IsShown());
  auto* button = Find<ui::Button>(window, L"btnHelp");
  button->Activate();
  PumpFor(300);
  EXPECT_TRUE(help->IsShown());
  ui::UiRect below = button->CurrentRect(true), box = help->CurrentRect();
  // The box opens directly below the button, sharing the button's left edge.
  EXPECT_EQ(box.left, below.left);
  EXPECT_EQ(box.top, below.bottom);
  Screenshot(window->GetHWND(), "main_login_help_box");

  auto* menu_button = Find<ui::Button>(window, L"menubtn");
  menu_button->Activate();
  HWND menu = nullptr;
  // The menu is found by its window class; the assignment inside the condition keeps the handle
  // for the checks below.
  ASSERT_TRUE(PumpUntil([&] { return (menu = FindWindowW(L"CMenuWnd", nullptr)) && IsWindowVisible(menu); }));
  PumpFor(300);
  RECT menu_rect, main_rect;
  GetWindowRect(menu, &menu_rect);
  GetWindowRect(window->GetHWND(), &main_rect);
  ui::UiRect anchor = menu_button->CurrentRect();
  // The button's rect is measured from the main window, so the menu's screen top should be the
  // window's top plus the button's bottom, within 2 px.
  EXPECT_NEAR(menu_rect.top, main_rect.top + anchor.bottom, 2);
  EXPECT_LE(menu_rect.right, main_rect.right);  // kept on the screen
  ScreenshotScreen("main_menu_open");
}

TEST_F(OtherWindowsTest, HelpMenuHandsTheHandbookToTheSystemOpener) {
  MainWnd* window = OpenMain();
  std::string record = FakeOpener();
  window->OpenHandbook(nullptr);
  // The record fills once the fake opener has run, and it must hold exactly one line: the handbook
  // address on the test server.
  ASSERT_TRUE(PumpUntil([&] { return !harness::ReadFile(record).empty(); }));
  EXPECT_EQ(harness::ReadFile(record), server_.url() + "/qvx/download/exam_handbook.zip\n");
}

// A page's pop-ups open in the system's browser only when they are web
// addresses; anything else opens nothing.
TEST_F(OtherWindowsTest, PopupsOfWebAddressesOnlyGoToTheSystemBrowser) {
  MainWnd* window = OpenMain();
  ASSERT_TRUE(WaitLoaded(window));
  std::string record = FakeOpener();
  std::string web = server_.url() + "/bridge/plain.html?popup=1";
  // Only the last of the three pop-ups is a web address; the file URL and the ftp one must reach
  // no opener.
  window->RunPageScript(Utf8ToWide("window.open('file:///etc/passwd'); window.open('ftp://127.0.0.1/x');"
                                   "window.open('" + web + "');"));
  ASSERT_TRUE(PumpUntil([&] { return !harness::ReadFile(record).empty(); }));
  // This extra wait gives the other two pop-ups time to arrive, so a second line would show up
  // before the check.
  PumpFor(300);
  EXPECT_EQ(harness::ReadFile(record), web + "\n");
}

TEST_F(OtherWindowsTest, RefreshReloadsUntilThePageSetsItsRefreshAddress) {
  MainWnd* window = OpenMain();
  ASSERT_TRUE(WaitLoaded(window));
  std::string first = server_.url() + "/bridge/plain.html";
  window->PageFunctions().openNewWindow(L"OpenNewWindow", Params("{\"url\":\"" + first + "\"}"), 0, nullptr);
  auto* exam = dynamic_cast<ExamWnd*>(nim_comp::WindowExMgr::Instance()->FindWindowEx(L"ExamWnd"));
  ASSERT_NE(exam, nullptr);
  WatchLoads(exam);
  // Each wait names the next load number, so the refresh below must cause the second load and not
  // be satisfied by the first.
  ASSERT_TRUE(WaitLoaded(exam, 1));
  auto url = [&] { return exam->PageControl()->GetBrowser()->GetMainFrame()->GetURL().ToString(); };
  auto* refresh = Find<ui::Button>(exam, L"refreshbtn");
  refresh->Activate();
  ASSERT_TRUE(WaitLoaded(exam, 2));
  // With no refresh address set, refresh reloads the address first opened.
  EXPECT_EQ(url(), first);

  // The page's own functions: SetRefreshUrl, then NavTo elsewhere.
  std::string later = server_.url() + "/bridge/plain.html?refreshed=1";
  exam->RunPageScript(Utf8ToWide("AppHost.call('SetRefreshUrl', {url: '" + later + "'}, function(){});"));
  // The bridge call runs asynchronously in the page, so the test waits until the window holds the
  // new address.
  ASSERT_TRUE(PumpUntil([&] { return exam->RefreshUrl() == later; }));
  std::string elsewhere = server_.url() + "/bridge/plain.html?elsewhere=1";
  exam->RunPageScript(Utf8ToWide("AppHost.call('NavTo', {url: '" + elsewhere + "'}, function(){});"));
  ASSERT_TRUE(WaitLoaded(exam, 3));
  EXPECT_EQ(url(), elsewhere);
  refresh->Activate();
  ASSERT_TRUE(WaitLoaded(exam, 4));
  // After NavTo goes elsewhere, refresh loads the set refresh address, not the current page.
  EXPECT_EQ(url(), later);
}

TEST_F(OtherWindowsTest, GeneralFunctionsReplyInTheirForms) {
  MainWnd* window = OpenMain();
  BrowseFun& functions = window->PageFunctions();
  UserInfo& user = GetApiClient()->sessionData->userInfo;
  // The quote and backslash check that the reply escapes the token and that the log hides all but
  // its start.
  user.token = "tok\"with\\quote-0123456789";
  user.userId = "100001";

  Reply token;
  functions.getToken(L"GetToken", Params("{}"), 1, Recorder(&token));
  EXPECT_EQ(token.count, 1);
  EXPECT_TRUE(token.flag);
  EXPECT_EQ(token.json["data"]["token"].asString(), user.token);
  std::string log = harness::ReadFile(harness::DayLogPath());
  // The log keeps only the token's escaped start and then asterisks; the next line checks that its
  // middle never appears.
  EXPECT_NE(log.find("BrowseFun::getToken:\"token\":\"tok\\\"****\", callback=1"), std::string::npos);
  EXPECT_EQ(log.find("with\\quote"), std::string::npos);

  functions.checkRCS(L"CheckRCS", Params("{}"), 2, nullptr);
  log = harness::ReadFile(harness::DayLogPath());
  // With no callback given, the log records callback=0, although id 2 was passed.
  EXPECT_NE(log.find("BrowseFun::checkRCS:, callback=0"), std::string::npos);

  // A date that is not YYYY-MM-DD reads and sends nothing.
  for (const char* date : {"../../etc/passwd", "2020-12-26/../../x", "2020_12_26", ""}) {
    Reply refused;
    functions.uploadLog(L"UploadLog", Params(std::string("{\"date\":\"") + JsonEscape(date) + "\"}"), 3,
                        Recorder(&refused));
    // The refusal comes back synchronously, exactly once, with kBadLogDateCode and some message.
    EXPECT_EQ(refused.count, 1) << date;
    EXPECT_FALSE(refused.flag);
    EXPECT_EQ(refused.json["code"].asInt(), kBadLogDateCode);
    EXPECT_FALSE(refused.json["message"].asString().empty());
  }
  Reply none;
  // Parameters that are not JSON get no reply at all, and even after 500 ms nothing was sent.
  functions.uploadLog(L"UploadLog", Params("not json"), 4, Recorder(&none));
  PumpFor(500);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(server_.CountRequests("uploadUeserLog.do"), 0);

  // Uploads need a session: log in through the native form.
  window->Login(L"demo", L"demo1234");
  ASSERT_TRUE(PumpUntil([&] { return Find<ui::TabBox>(window, L"tab_box")->CurrentPage() == 2 && !g_activeToast; }));
  // The date 2020-12-26 maps to exam_2020_12_26.log in the log folder beside the executable.
  std::string day_file = WideToUtf8(GetExeDirW()) + "/log/exam_2020_12_26.log";
  std::ofstream(day_file) << "[2020-12-26 08:00:00.000]INFO\tExam.cpp:1\nday log\n";
  Reply uploaded;
  functions.uploadLog(L"UploadLog", Params("{\"date\":\"2020-12-26\"}"), 5, Recorder(&uploaded));
  ASSERT_TRUE(PumpUntil([&] { return uploaded.count == 1; }));
  EXPECT_TRUE(uploaded.flag);
  // Code 0 in the reply to the page means the upload succeeded.
  EXPECT_EQ(uploaded.json["code"].asInt(), 0);
  EXPECT_EQ(server_.CountRequests("uploadUeserLog.do"), 1);

  // LockScreen: the whole monitor and topmost, then the work area.
  MONITORINFO monitor{};
  // GetMonitorInfoW requires cbSize to be set before the call.
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window->GetHWND(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  functions.lockScreen(L"LockScreen", Params("{\"lock\":true}"), 6, nullptr);
  EXPECT_TRUE(AppConfig::Instance()->screenLocked);
  EXPECT_TRUE(intercept::IsStarted());
  RECT rc;
  GetWindowRect(window->GetHWND(), &rc);
  // The top edge is not checked; left, right and bottom must match the monitor.
  EXPECT_EQ(rc.left, monitor.rcMonitor.left);
  EXPECT_EQ(rc.right, monitor.rcMonitor.right);
  EXPECT_EQ(rc.bottom, monitor.rcMonitor.bottom);
  // A numeric 0 unlocks as well as false does, and it stops the interception.
  functions.lockScreen(L"LockScreen", Params("{\"lock\":0}"), 7, nullptr);
  EXPECT_FALSE(AppConfig::Instance()->screenLocked);
  EXPECT_FALSE(intercept::IsStarted());
  // Parameters that are not JSON leave the screen unlocked.
  functions.lockScreen(L"LockScreen", Params("not json"), 8, nullptr);
  EXPECT_FALSE(AppConfig::Instance()->screenLocked);

  // StartExam and EndExam set and clear the same flag the close guards read.
  functions.startExam(L"StartExam", Params("{}"), 8, nullptr);
  EXPECT_TRUE(AppConfig::Instance()->examRunning);
  functions.endExam(L"EndExam", Params("{}"), 9, nullptr);
  EXPECT_FALSE(AppConfig::Instance()->examRunning);
}

// An upload the server answers with another code than 200, or with no
// reply it can read, reaches the page as a failure with that code.
TEST_F(OtherWindowsTest, UploadLogReportsTheServersRefusalToThePage) {
  MainWnd* window = OpenMain();
  BrowseFun& functions = window->PageFunctions();
  // The day file for 2020-12-27 gives each case something to upload.
  std::ofstream(WideToUtf8(GetExeDirW()) + "/log/exam_2020_12_27.log") << "day log\n";
  // A msgCode of 0 still fails, with its code passed through; an HTTP 503 with an unreadable body
  // reaches the page as code -1 with any message.
  const struct {
    const char* override;
    int code;
    const char* message;  // null: any
  } cases[] = {
      {R"({"endpoint":"uploadUeserLog.do","body":"{\"msgCode\":500,\"message\":\"busy\"}"})", 500, "busy"},
      {R"({"endpoint":"uploadUeserLog.do","body":"{\"msgCode\":0,\"message\":\"\"}"})", 0, ""},
      {R"({"endpoint":"uploadUeserLog.do","status":503,"body":"down"})", -1, nullptr},
  };
  // sent counts requests across all cases, so each case must add exactly one request: a failed
  // upload is not retried.
  int sent = 0;
  for (const auto& c : cases) {
    server_.Post("/__test__/override", c.override);
    Reply refused;
    functions.uploadLog(L"UploadLog", Params("{\"date\":\"2020-12-27\"}"), 1, Recorder(&refused));
    ASSERT_TRUE(PumpUntil([&] { return refused.count == 1; })) << c.override;
    EXPECT_EQ(server_.CountRequests("uploadUeserLog.do"), ++sent);
    EXPECT_FALSE(refused.flag) << c.override;
    EXPECT_EQ(refused.json["code"].asInt(), c.code) << c.override;
    if (c.message) {
      EXPECT_EQ(refused.json["message"].asString(), c.message);
    }
  }
}

}  // namespace
}  // namespace shelltest
