// The main window: the exam platform's page, the native login form (shown
// after the page's "Logout"), the forgotten-password forms, the help box and
// the window menu. Closing it ends the program.
#pragma once

#include <string>

#include "api/SessionData.h"
#include "app/BrowseWnd.h"
#include "kit/ui/label.h"
#include "kit/ui/rich_edit.h"
#include "utils/LogCollector.h"

class BaseAPI;

// Timer of the SMS-code countdown.
constexpr UINT_PTR kSmsCountdownTimer = 101;

class MainWnd : public BrowseWnd {
 public:
  MainWnd();
  ~MainWnd() override;

  std::wstring WindowClassName() const override { return L"MainWnd"; }
  UINT WindowClassStyle() const override { return CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnSkinLoaded() override;
  LRESULT OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  std::wstring SkinFolderName() const override { return L"mainwnd"; }
  std::wstring SkinFileName() const override { return L"mainwnd.xml"; }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void RequestClose() override;

  bool OnClickEvent(ui::EventArgs* args);
  bool OnSelectionEvent(ui::EventArgs* args);
  bool OnTextChangeEvent(ui::EventArgs* args);
  bool OnTabEvent(ui::EventArgs* args);
  bool OnReturnEvent(ui::EventArgs* args);

  // Native login.
  void Login(const std::wstring& user, const std::wstring& password);
  void OnLoginResult(int code, const std::wstring& message);

  // The page function "Logout" and its server reply.
  void JsLogout(const std::wstring& name, CefRefPtr<CefListValue> params, int callback_id,
                nim_cef::BridgeReplyCallback reply);
  void OnLogoutReply(bool ok, BaseAPI* api);

  // Forgotten password: 0 opens the forms, 1 checks the SMS code.
  void ForgotPasswordStep(int step);
  bool RequestSmsCode();
  bool SubmitNewPassword();
  void GoBack();
  void OnSmsCountdownTick();
  void OnCheckCodeReply(bool ok, BaseAPI* api, int step);
  void OnResetPasswordReply(bool ok, BaseAPI* api);

  // Help box, menu and About window.
  void ShowHelpBox(ui::Control* button);
  void ShowMainMenu(ui::Control* button);
  bool OpenHandbook(ui::EventArgs* args);
  bool OnMenuAbout(ui::EventArgs* args);
  bool OnMenuExit(ui::EventArgs* args);
  void ShowAboutDialog();

  int ResetStep() const { return resetStep; }
  int SmsCountdown() const { return smsCountdown; }
  const std::string& ResetUserId() const { return resetUserId; }

 private:
  // Binds an API completion to this window: it does nothing once the window
  // is gone.
  template <typename F>
  auto WeakCompletion(F body) {
    std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
    return [alive, body](bool ok, BaseAPI* api) {
      if (!alive.expired()) body(ok, api);
    };
  }
  // What the login worker hands back to the UI thread.
  struct LoginOutcome {
    int code = 0;
    std::wstring message;
    bool accepted = false;  // the server took the login: `user` is its record
    UserInfo user;
    CrashLogUploadDone crashLogs;
  };
  // Off the UI thread: the login, the index page and the crash archive,
  // starting from a copy of the session's user record and touching no
  // session field.
  static LoginOutcome LoginWorker(UserInfo current, const std::wstring& user,
                                  const std::wstring& password);
  // On the UI thread, whether or not the window still exists: the session
  // takes the outcome, then the crash upload and the list requests start.
  static void CommitLogin(const LoginOutcome& outcome, const std::wstring& user);
  void FindControls();
  void ShowPrompt1(const std::wstring& text);
  void ApplyDataId(ui::Control* sender, bool clear);

  ui::TabBox* tab_box = nullptr;
  ui::RichEdit* edtUserName = nullptr;
  ui::RichEdit* edtPsw = nullptr;
  ui::Button* btnLogin = nullptr;
  ui::Label* labPrompt = nullptr;
  ui::TabBox* tabForgetPsw = nullptr;
  ui::RichEdit* edtName = nullptr;
  ui::RichEdit* edtNo = nullptr;
  ui::RichEdit* edtMobile = nullptr;
  ui::RichEdit* edtCode = nullptr;
  ui::Button* btnSendCode = nullptr;
  ui::Button* btnNext = nullptr;
  ui::RichEdit* edtNewPsw = nullptr;
  ui::RichEdit* edtConfimNewPsw = nullptr;
  ui::Button* btnSubmit = nullptr;
  ui::Button* btnGoBack = nullptr;
  ui::Label* labPrompt1 = nullptr;
  ui::Label* labPrompt2 = nullptr;
  int resetStep = 0;
  int smsCountdown = 0;
  std::string resetUserId;
};
