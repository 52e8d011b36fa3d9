// The native login of the main window.
#include "api/LoginAPI.h"
#include "app/ActiveToast.h"
#include "app/MainWnd.h"
#include "include/cef_cookie.h"
#include "kit/nbase/string_util.h"
#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/HttpSocketLayer.h"
#include "utils/LogCollector.h"
#include "utils/OffUiThread.h"
#include "utils/TextConvert.h"

namespace {

// Hands the login reply's cookies to the browser for the API host, so that
// the platform's pages share the session.
void CopyCookiesToBrowser(const std::vector<std::string>& cookies) {
  // With no global manager the cookies are dropped and the login goes on.
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  if (!manager) return;
  for (const std::string& line : cookies) {
    CefCookie cookie;
    // Lines that ParseCookieLine rejects are skipped; each accepted cookie is set for the API
    // host, with no completion callback.
    if (ParseCookieLine(line, cookie)) manager->SetCookie(CefString(std::string(g_apiHost)), cookie, nullptr);
  }
}

}  // namespace

void MainWnd::Login(const std::wstring& user, const std::wstring& password) {
  std::wstring trimmed_user = user, trimmed_password = password;
  // The trimmed copies only decide whether to prompt; the worker sends, and CommitLogin gets, the
  // untrimmed user and password.
  nbase::TrimInPlaceWide(trimmed_user);
  nbase::TrimInPlaceWide(trimmed_password);
  if (trimmed_user.empty()) {
    if (labPrompt) labPrompt->ChangeText(L"请输入学号");
    return;
  }
  if (trimmed_password.empty()) {
    if (labPrompt) labPrompt->ChangeText(L"请输入密码");
    return;
  }
  ShowActiveToast(L"正在登录...", 0, GetHWND());
  if (edtUserName) edtUserName->EnableControl(false);
  if (edtPsw) edtPsw->EnableControl(false);
  if (btnLogin) btnLogin->EnableControl(false);
  if (labPrompt) labPrompt->ChangeText(L"");

  // The outcome reaches the session even when the window is gone by then;
  // only the window's own part needs the window.
  std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
  MainWnd* window = this;
  // The worker gets its own copy of the current user record, so the background thread does not
  // read the shared session.
  const UserInfo current = GetApiClient()->sessionData->userInfo;
  bool started = RunOffUiThread(
      BackgroundThreads(), [current, user, password] { return LoginWorker(current, user, password); },
      [alive, window, user](const LoginOutcome& outcome) {
        CommitLogin(outcome, user);
        // window is dereferenced only past this check, which is why the raw pointer travels beside
        // the weak flag.
        if (alive.expired()) {
          CloseActiveToast();
          return;
        }
        window->OnLoginResult(outcome.code, outcome.message);
      });
  // If the background run cannot be queued, -10 with an empty message re-enables the form and
  // clears the prompt.
  if (!started) OnLoginResult(-10, std::wstring());
}

MainWnd::LoginOutcome MainWnd::LoginWorker(UserInfo current, const std::wstring& user,
                                           const std::wstring& password) {
  LoginAPI* api = GetApiClient();
  SessionData record;
  record.userInfo = std::move(current);
  LoginOutcome outcome;
  std::vector<std::string> cookies;
  outcome.code = api->Login(record, user, password, outcome.message, &cookies);
  // accepted follows the server's raw code, taken before a disabled account rewrites it to 2
  // below, so CommitLogin stores the returned user in that case too.
  outcome.accepted = outcome.code == 200;
  if (outcome.code == 200) {
    if (record.userInfo.resultCode == 2) {
      outcome.code = 2;
      outcome.message = L"帐号已停用";
    } else {
      CopyCookiesToBrowser(cookies);
      std::wstring index_message;
      // Given the same record, so whatever it fills in record.userInfo goes back in outcome.user.
      api->GetExamUserIndex(record, record.userInfo.userId, index_message);
    }
  } else if (outcome.code == 301) {
    outcome.message = L"您的帐号已在别处登录！";
  }
  outcome.user = std::move(record.userInfo);
  // Packed on the worker for every outcome and sent from CommitLogin.
  outcome.crashLogs = PackCrashLogs();
  return outcome;
}

void MainWnd::CommitLogin(const LoginOutcome& outcome, const std::wstring& user) {
  LoginAPI* api = GetApiClient();
  if (outcome.accepted) api->sessionData->userInfo = outcome.user;
  SendCrashLogs(outcome.crashLogs);
  // Both lists are requested after every login, refused ones included; only failures are logged,
  // with an excerpt of the request's message.
  api->GetRemoteSoftwareList(user, [](bool ok, BaseAPI* request) {
    if (!ok) QLOG_A(LOG_LEVEL_ERROR, "Get Remote SoftWare List Error:%s", LogExcerpt(request->message).c_str());
  });
  api->GetVirtualCameraList(user, [](bool ok, BaseAPI* request) {
    if (!ok) QLOG_A(LOG_LEVEL_ERROR, "Get VCam List Error:%s", LogExcerpt(request->message).c_str());
  });
}

void MainWnd::OnLoginResult(int code, const std::wstring& message) {
  CloseActiveToast();
  if (edtUserName) edtUserName->EnableControl(true);
  if (edtPsw) edtPsw->EnableControl(true);
  if (btnLogin) btnLogin->EnableControl(true);
  // Any code but 200, such as 2, 301 or -10, keeps the form showing with the message in the
  // prompt.
  if (code != 200) {
    if (labPrompt) labPrompt->ChangeText(message);
    return;
  }
  if (labPrompt) labPrompt->ChangeText(L"");
  if (tab_box) tab_box->ShowPage(2);
  // The hidden form's edit had the keyboard; the page takes it over.
  FocusPage();
  if (!page_control_) return;
  // A configured main URL wins; otherwise the index page text from the session is loaded with the
  // API host as its address.
  const std::wstring& main_url = AppConfig::Instance()->mainUrl;
  if (!main_url.empty()) {
    page_control_->LoadURL(main_url);
  } else {
    page_control_->LoadString(GetApiClient()->sessionData->userInfo.indexPage, std::string(g_apiHost));
  }
}
