// The main window's password reset, help box and menu.
#include <cstdio>

#include "api/LoginAPI.h"
#include "app/AboutWnd.h"
#include "app/HandbookAddress.h"
#include "app/MainThread.h"
#include "app/MainWnd.h"
#include "kit/nbase/string_util.h"
#include "kit/nbase/thread_registry.h"
#include "kit/ui/menu.h"
#include "utils/AppConfig.h"
#include "utils/TextConvert.h"
#include "win32/debug/debug_output.h"
#include "win32/dialog/message_box.h"
#include "win32/shell/shellapi.h"
#include "win32/window/window.h"

namespace {



// A missing edit reads as empty.
std::wstring TextOf(const ui::RichEdit* edit) { return edit ? edit->ReadText() : std::wstring(); }

void WriteText(ui::RichEdit* edit, const std::wstring& text) {
  if (edit) edit->WriteText(text);
}

}  // namespace

void MainWnd::ShowPrompt1(const std::wstring& text) {
  if (labPrompt1) labPrompt1->ChangeText(text);
}

// Step 0 opens the reset forms on the first sub-page, with all six fields and the prompt emptied.
// Any other step validates the four first-page fields, stops at the first empty one, and sends
// them for a code check.
void MainWnd::ForgotPasswordStep(int step) {
  if (step == 0) {
    if (tab_box) tab_box->ShowPage(1);
    if (tabForgetPsw) tabForgetPsw->ShowPage(0);
    for (ui::RichEdit* edit : {edtName, edtNo, edtMobile, edtCode, edtNewPsw, edtConfimNewPsw}) WriteText(edit, L"");
    ShowPrompt1(L"");
    resetStep = 0;
    return;
  }
  std::wstring name = TextOf(edtName), no = TextOf(edtNo), mobile = TextOf(edtMobile), code = TextOf(edtCode);
  if (name.empty()) return ShowPrompt1(L"请输入姓名");
  if (no.empty()) return ShowPrompt1(L"请输入学号");
  if (mobile.empty()) return ShowPrompt1(L"请输入注册的手机号码");
  if (code.empty()) return ShowPrompt1(L"请输入验证码");
  ShowPrompt1(L"");
  // step is carried into the reply, which stores it in resetStep only on success.
  GetApiClient()->CheckCode(name, no, mobile, code, WeakCompletion([this, step](bool ok, BaseAPI* api) {
                              OnCheckCodeReply(ok, api, step);
                            }));
}

void MainWnd::OnCheckCodeReply(bool ok, BaseAPI* api, int step) {
  if (ok && api->msgCode == 200) {
    // The user id returned by the code check is kept for SubmitNewPassword.
    resetUserId = GetApiClient()->checkCodeApi.userId;
    if (tabForgetPsw) tabForgetPsw->ShowPage(1);
    resetStep = step;
  } else {
    ShowPrompt1(L"重置密码失败");
  }
}

bool MainWnd::RequestSmsCode() {
  // Returns false with no prompt when a control is missing, and false with a prompt on invalid
  // input. Returns true once the request was sent, whatever its answer.
  if (!edtName || !edtNo || !edtMobile || !btnSendCode) return false;
  if (edtName->ReadText().empty()) return ShowPrompt1(L"请输入姓名"), false;
  if (edtNo->ReadText().empty()) return ShowPrompt1(L"请输入学号"), false;
  if (edtMobile->ReadText().empty()) return ShowPrompt1(L"请输入注册的手机号码"), false;
  // Only the length is checked, so any 11 characters pass.
  if (edtMobile->TextLength() != 11) return ShowPrompt1(L"请输入正确的手机号码"), false;
  ShowPrompt1(L"");
  std::wstring name = edtName->ReadText(), no = edtNo->ReadText(), mobile = edtMobile->ReadText();
  // Disabled before the call and enabled again here only on failure; on success the countdown
  // re-enables it.
  btnSendCode->EnableControl(false);
  std::wstring message;
  // Blocks the window until the server answers or the transfer gives up.
  int code = GetApiClient()->VerifyCodeForPwds(name, no, mobile, message);
  if (code == 200) {
    SetTimer(GetHWND(), kSmsCountdownTimer, 1000, nullptr);
    // Set right after the timer starts; both happen on the UI thread before this method returns,
    // so no tick can run first.
    smsCountdown = 60;
  } else {
    btnSendCode->EnableControl(true);
    ShowPrompt1(message);
  }
  return true;
}

void MainWnd::OnSmsCountdownTick() {
  if (!btnSendCode) return;
  // Starting from 60, the button shows "60S" on the first tick and counts down to "00S". On the
  // tick after that, at -1, it restores the text, re-enables the button and stops the timer, about
  // 62 seconds after sending.
  if (smsCountdown >= 0) {
    btnSendCode->ChangeText(nbase::FormatToWideString(L"%02dS", smsCountdown));
    --smsCountdown;
  } else {
    btnSendCode->ChangeText(L"发送验证码");
    btnSendCode->EnableControl(true);
    KillTimer(GetHWND(), kSmsCountdownTimer);
  }
}

bool MainWnd::SubmitNewPassword() {
  std::wstring password = TextOf(edtNewPsw), again = TextOf(edtConfimNewPsw);
  // Only the two entries are compared, so two matching empty entries are submitted.
  if (password != again) {
    MessageBoxW(GetHWND(), L"密码不一致", L"提示", MB_OK);
    if (edtNewPsw) edtNewPsw->TakeFocus();
    return false;
  }
  // Uses the user id from the code check and the student number still in edtNo.
  GetApiClient()->ResetPassword(Utf8ToWide(resetUserId), TextOf(edtNo), password,
                                WeakCompletion([this](bool ok, BaseAPI* api) { OnResetPasswordReply(ok, api); }));
  return true;
}

void MainWnd::OnResetPasswordReply(bool ok, BaseAPI* api) {
  auto* reset = static_cast<ResetPasswordAPI*>(api);
  // resultCode is read only after the request succeeded with code 200. Any failure shows the
  // server message in labPrompt2 and leaves the form as it is.
  if (!ok || api->msgCode != 200 || reset->resultCode != 0) {
    if (labPrompt2) labPrompt2->ChangeText(Utf8ToWide(api->message));
    return;
  }
  WriteText(edtNewPsw, L"");
  WriteText(edtConfimNewPsw, L"");
  if (labPrompt2) labPrompt2->ChangeText(L"");
  MessageBoxW(GetHWND(), L"重置密码成功", L"提示", MB_OK);
  // Back to page 0, the login form.
  if (tab_box) tab_box->ShowPage(0);
}

void MainWnd::GoBack() {
  // From the new-password sub-page (resetStep 1) it goes back to the code sub-page; otherwise it
  // leaves the reset forms for the login form.
  if (resetStep == 1) {
    if (tabForgetPsw) tabForgetPsw->ShowPage(0);
    resetStep = 0;
  } else if (tab_box) {
    tab_box->ShowPage(0);
  }
}

void MainWnd::ShowHelpBox(ui::Control* button) {
  auto* box = dynamic_cast<ui::HBox*>(ControlByName(L"login_help_box"));
  if (!box) return;
  // The box's margin is set from the button's rect so the box appears at the button's left edge,
  // just below it; the rect is also written to the debugger output.
  ui::UiRect rc = button->CurrentRect(true);
  char text[128];
  std::snprintf(text, sizeof(text), "left=%d, top=%d, bottom=%d\n", static_cast<int>(rc.left),
                static_cast<int>(rc.top), static_cast<int>(rc.bottom));
  OutputDebugStringA(text);
  box->SetShown(true);
  box->ChangeMargin(ui::UiRect(rc.left, rc.bottom, 0, 0), true);
  box->TakeFocus();
}

void MainWnd::ShowMainMenu(ui::Control* button) {
  ui::UiRect rc = button->CurrentRect(false);
  // The menu opens under the button's bottom-left corner, converted from client to screen
  // coordinates.
  auto* menu = new ui::CMenuWnd(nullptr);
  POINT at{rc.left, rc.bottom};
  ClientToScreen(GetHWND(), &at);
  menu->OpenAt(L"main_menu.xml", at.x, at.y);
  struct Item {
    const wchar_t* name;
    bool (MainWnd::*handler)(ui::EventArgs*);
  };
  // Only items found in the menu get a handler; a missing name is skipped.
  for (const Item& item : {Item{L"help", &MainWnd::OpenHandbook}, Item{L"about", &MainWnd::OnMenuAbout},
                           Item{L"exit", &MainWnd::OnMenuExit}}) {
    if (ui::Control* control = menu->ControlByName(item.name))
      control->AttachSelectEvent(nbase::BindEventHandler(this, item.handler));
  }
  menu->FitToMonitor();
}

// The address is derived from the configured server host and opened with the shell's default
// handler.
bool MainWnd::OpenHandbook(ui::EventArgs*) {
  std::wstring address = Utf8ToWide(HandbookAddress(g_apiHost));
  ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

bool MainWnd::OnMenuAbout(ui::EventArgs*) {
  // Posted to the UI thread so the dialog opens after the menu's select handling returns; Exit
  // below works the same way.
  nbase::ThreadRegistry::PostTo(kUiThreadId, ToWeakCallback([this]() { ShowAboutDialog(); }));
  return true;
}

bool MainWnd::OnMenuExit(ui::EventArgs*) {
  nbase::ThreadRegistry::PostTo(kUiThreadId, ToWeakCallback([this]() { RequestClose(); }));
  return true;
}

void MainWnd::ShowAboutDialog() {
  auto* about = new AboutWnd();
  HWND hwnd = about->CreateNativeWindow(GetHWND(), L"AboutWnd", 0x00CE0000, 0, true, ui::UiRect());
  if (!hwnd) {
    delete about;
    return;
  }
  about->MoveToCenter();
  // The owner found from the native window is disabled while the About window shows as modal.
  if (HWND owner = GetWindow(hwnd, GW_OWNER)) EnableWindow(owner, FALSE);
  about->ShowOrHide(true, true);
  about->MarkAsModal(true);
}
