// The native login of the main window.
#include <thread>

#include "api/LoginAPI.h"
#include "app/ActiveToast.h"
#include "app/MainThread.h"
#include "app/MainWnd.h"
#include "include/cef_cookie.h"
#include "kit/nbase/string_util.h"
#include "kit/nbase/thread_registry.h"
#include "log/LogText.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/HttpSocketLayer.h"
#include "utils/LogCollector.h"
#include "utils/TextConvert.h"
#include "win32/crash/exception.h"

namespace {



// Hands the login reply's cookies to the browser for the API host, so that
// the platform's pages share the session.
void CopyCookiesToBrowser(const std::vector<std::string>& cookies) {
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  if (!manager) return;
  for (const std::string& line : cookies) {
    CefCookie cookie;
    if (ParseCookieLine(line, cookie)) manager->SetCookie(CefString(std::string(g_apiHost)), cookie, nullptr);
  }
}

}  // namespace

void MainWnd::Login(const std::wstring& user, const std::wstring& password) {
  std::wstring trimmed_user = user, trimmed_password = password;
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
  std::thread(&MainWnd::LoginWorker, GetWeakFlag(), this, user, password).detach();
}

void MainWnd::LoginWorker(std::weak_ptr<nbase::WeakFlag> alive, MainWnd* window, std::wstring user,
                          std::wstring password) {
  PrepareThreadForCrashReports();  // a stack overflow here is still reported
  LoginAPI* api = GetApiClient();
  std::wstring message;
  std::vector<std::string> cookies;
  int code = api->Login(user, password, message, &cookies);
  if (code == 200) {
    if (api->sessionData->userInfo.resultCode == 2) {
      code = 2;
      message = L"帐号已停用";
    } else {
      CopyCookiesToBrowser(cookies);
      std::wstring index_message;
      api->GetExamUserIndex(api->sessionData->userInfo.userId, index_message);
    }
  } else if (code == 301) {
    message = L"您的帐号已在别处登录！";
  }

  UploadCrashLogs();
  api->GetRemoteSoftwareList(user, [](bool ok, BaseAPI* request) {
    if (!ok) QLOG_A(LOG_LEVEL_ERROR, "Get Remote SoftWare List Error:%s", LogExcerpt(request->message).c_str());
  });
  api->GetVirtualCameraList(user, [](bool ok, BaseAPI* request) {
    if (!ok) QLOG_A(LOG_LEVEL_ERROR, "Get VCam List Error:%s", LogExcerpt(request->message).c_str());
  });

  // The window may be gone when the result arrives; then only the toast
  // the login opened is closed.
  nbase::ThreadRegistry::PostTo(kUiThreadId, [alive, window, code, message]() {
    if (alive.expired()) {
      CloseActiveToast();
      return;
    }
    window->OnLoginResult(code, message);
  });
}

void MainWnd::OnLoginResult(int code, const std::wstring& message) {
  CloseActiveToast();
  if (edtUserName) edtUserName->EnableControl(true);
  if (edtPsw) edtPsw->EnableControl(true);
  if (btnLogin) btnLogin->EnableControl(true);
  if (code != 200) {
    if (labPrompt) labPrompt->ChangeText(message);
    return;
  }
  if (labPrompt) labPrompt->ChangeText(L"");
  if (tab_box) tab_box->ShowPage(2);
  // The hidden form's edit had the keyboard; the page takes it over.
  FocusPage();
  if (!page_control_) return;
  const std::wstring& main_url = AppConfig::Instance()->mainUrl;
  if (!main_url.empty()) {
    page_control_->LoadURL(main_url);
  } else {
    page_control_->LoadString(GetApiClient()->sessionData->userInfo.indexPage, std::string(g_apiHost));
  }
}
