/*
 * Drives the main window's behaviour on top of BrowseWnd. OnSkinLoaded wires every bubbled click,
 * selection, text change, tab and Enter from the root to this class's handlers. It looks up the
 * named controls once into fields that stay null when absent, then loads the configured main
 * address. Clicks and Enter keys dispatch by control name to the login, forgotten-password, help
 * and menu code, while controls carrying a dataid go to ApplyDataId instead. Server calls finish
 * through WeakCompletion, so replies that arrive after the window is gone do nothing. Closing goes
 * through RequestClose, and the final close posts WM_QUIT.
 */
#include "app/MainWnd.h"

#include "app/MainThread.h"

#include "api/LoginAPI.h"
#include "app/ActiveToast.h"
#include "kit/nbase/thread_registry.h"
#include "kit/ui/global_resources.h"
#include "log/loguru2.h"
#include "utils/AppConfig.h"
#include "utils/MyException.h"
#include "utils/TextConvert.h"
#include "win32/dialog/message_box.h"
#include "win32/window/window.h"

namespace {



// A control of a type other than T yields null just like a missing name, so every field
// FindControls fills may be null and each use checks it.
template <typename T>
T* Find(const ui::Window* window, const wchar_t* name) {
  return dynamic_cast<T*>(window->ControlByName(name));
}

}  // namespace

MainWnd::MainWnd() = default;
MainWnd::~MainWnd() = default;

LRESULT MainWnd::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The SMS countdown tick is handled here, and the message still goes on to BrowseWnd.
  if (msg == WM_TIMER && wparam == kSmsCountdownTimer) OnSmsCountdownTick();
  return BrowseWnd::OnWindowMessage(msg, wparam, lparam);
}

void MainWnd::OnSkinLoaded() {
  BrowseWnd::OnSkinLoaded();
  ui::Box* root = GetRoot();
  root->AttachBubbledEvent(ui::kEventClick, nbase::BindEventHandler(this, &MainWnd::OnClickEvent));
  root->AttachBubbledEvent(ui::kEventSelect, nbase::BindEventHandler(this, &MainWnd::OnSelectionEvent));
  root->AttachBubbledEvent(ui::kEventUnSelect, nbase::BindEventHandler(this, &MainWnd::OnSelectionEvent));
  root->AttachBubbledEvent(ui::kEventTextChange, nbase::BindEventHandler(this, &MainWnd::OnTextChangeEvent));
  root->AttachBubbledEvent(ui::kEventTab, nbase::BindEventHandler(this, &MainWnd::OnTabEvent));
  root->AttachBubbledEvent(ui::kEventReturn, nbase::BindEventHandler(this, &MainWnd::OnReturnEvent));

  FindControls();
  if (edtUserName) edtUserName->TakeFocus();

  // Starts on page 2; a successful Logout reply later switches to page 0, the login form.
  if (tab_box) tab_box->ShowPage(2);
  if (page_control_) page_control_->LoadURL(AppConfig::Instance()->mainUrl);

  // The reply only fills the version record; the About window reads it.
  GetApiClient()->CheckVersion([](bool, BaseAPI*) {});

  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Sized to the work area and placed at the screen's origin.
  MoveWindow(GetHWND(), 0, 0, work.right - work.left, work.bottom - work.top, TRUE);

  // This window's filter replaces any installed since ours.
  UninstallCrashHandler();
  InstallCrashHandler();
}

void MainWnd::FindControls() {
  tab_box = Find<ui::TabBox>(this, L"tab_box");
  // Each box is filled from its XML before the lookups that follow it, so controls added by that
  // XML can be found.
  if (auto* login_box = Find<ui::VBox>(this, L"login_box"))
    ui::GlobalResources::FillBoxFromXml(login_box, L"mainwnd/loginwnd.xml");
  // The help box starts hidden; ShowHelpBox shows it below the help button.
  if (auto* help_box = Find<ui::HBox>(this, L"login_help_box")) help_box->SetShown(false);
  edtUserName = Find<ui::RichEdit>(this, L"edtUserName");
  edtPsw = Find<ui::RichEdit>(this, L"edtPsw");
  btnLogin = Find<ui::Button>(this, L"btnLogin");
  labPrompt = Find<ui::Label>(this, L"labPrompt");
  if (auto* forget_box = Find<ui::VBox>(this, L"forgetpassword_box"))
    ui::GlobalResources::FillBoxFromXml(forget_box, L"mainwnd/forgetpswwnd.xml");
  tabForgetPsw = Find<ui::TabBox>(this, L"tabForgetPsw");
  edtName = Find<ui::RichEdit>(this, L"edtName");
  edtNo = Find<ui::RichEdit>(this, L"edtNo");
  edtMobile = Find<ui::RichEdit>(this, L"edtMobile");
  edtCode = Find<ui::RichEdit>(this, L"edtCode");
  btnNext = Find<ui::Button>(this, L"btnNext");
  btnSendCode = Find<ui::Button>(this, L"btnSendCode");
  btnGoBack = Find<ui::Button>(this, L"btnGoBack");
  labPrompt1 = Find<ui::Label>(this, L"labPrompt1");
  edtNewPsw = Find<ui::RichEdit>(this, L"edtNewPsw");
  edtConfimNewPsw = Find<ui::RichEdit>(this, L"edtConfimNewPsw");
  btnSubmit = Find<ui::Button>(this, L"btnSubmit");
  labPrompt2 = Find<ui::Label>(this, L"labPrompt2");
}

// The sender's dataid names another control. On a click (clear) that control is emptied and
// focused if it is an edit. On a text change in an edit, the named control is shown only while the
// edit holds text. For example, an edit whose dataid names a button shows the button while it has
// text, and a button whose dataid names the edit empties it.
void MainWnd::ApplyDataId(ui::Control* sender, bool clear) {
  std::wstring target = sender->DataId();
  ui::Control* control = ControlByName(target);
  if (!control) return;  // a dataid naming no control is ignored
  if (clear) {
    if (auto* edit = dynamic_cast<ui::RichEdit*>(control)) {
      edit->WriteText(L"");
      edit->TakeFocus();
    }
  } else if (auto* edit = dynamic_cast<ui::RichEdit*>(sender)) {
    control->SetShown(!edit->ReadText().empty());
  }
}

bool MainWnd::OnClickEvent(ui::EventArgs* args) {
  ui::Control* sender = args->pSender;
  if (!sender) return true;
  // A dataid takes precedence over the name: a click on such a control does nothing else.
  if (!sender->DataId().empty()) {
    ApplyDataId(sender, true);
    return true;
  }
  std::wstring name = sender->CopyName();
  if (name == L"hidebtn") {
    // Minimizes first, then hides the window entirely.
    SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ShowWindow(GetHWND(), SW_HIDE);
  } else if (name == L"btnLogin") {
    Login(edtUserName ? edtUserName->ReadText() : L"", edtPsw ? edtPsw->ReadText() : L"");
  } else if (name == L"btnForgetPsw") {
    ForgotPasswordStep(0);
  } else if (name == L"btnNext") {
    ForgotPasswordStep(1);
  } else if (name == L"btnGoBack") {
    GoBack();
  } else if (name == L"btnSendCode") {
    return RequestSmsCode();
  } else if (name == L"btnSubmit") {
    return SubmitNewPassword();
  } else if (name == L"btnHelp") {
    ShowHelpBox(sender);
  } else if (name == L"menubtn") {
    ShowMainMenu(sender);
  } else if (name == L"closewwindowbtn") {
    // Posted to the UI thread instead of called here, so the close confirmation runs after this
    // click handler has returned.
    nbase::ThreadRegistry::PostTo(kUiThreadId, ToWeakCallback([this]() { RequestClose(); }));
  }
  return true;
}

bool MainWnd::OnSelectionEvent(ui::EventArgs* args) {
  // The name is read and dropped, so selection changes have no effect.
  if (args->pSender) (void)args->pSender->CopyName();
  return true;
}

bool MainWnd::OnTextChangeEvent(ui::EventArgs* args) {
  if (args->pSender && !args->pSender->DataId().empty()) ApplyDataId(args->pSender, false);
  return true;
}

bool MainWnd::OnTabEvent(ui::EventArgs*) { return true; }

// Enter walks through the forms: user name to password, password to login, and name to number to
// mobile to code. Enter in the code field checks the code like the Next button.
bool MainWnd::OnReturnEvent(ui::EventArgs* args) {
  std::wstring name = args->pSender ? args->pSender->CopyName() : std::wstring();
  auto focus = [](ui::Control* control) {
    if (control) control->TakeFocus();
  };
  if (name == L"edtUserName") {
    focus(edtPsw);
  } else if (name == L"btnLogin" || name == L"edtPsw") {
    Login(edtUserName ? edtUserName->ReadText() : L"", edtPsw ? edtPsw->ReadText() : L"");
  } else if (name == L"edtName") {
    focus(edtNo);
  } else if (name == L"edtNo") {
    focus(edtMobile);
  } else if (name == L"edtMobile") {
    focus(edtCode);
  } else if (name == L"edtCode") {
    ForgotPasswordStep(1);
  }
  return true;
}

void MainWnd::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  BrowseWnd::OnBrowserCreated(browser);
  if (!page_control_) return;
  CefRefPtr<CefBrowser> own = page_control_->GetBrowser();
  // Only this window's own browser gets the Logout function; any other browser reported here is
  // ignored.
  if (!own || !browser || !own->IsSame(browser)) return;
  std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
  // The alive check stops the call once the window is gone, since the registered function can
  // outlive it.
  RegisterPageFunction(L"Logout", [alive, this](const std::wstring& name, CefRefPtr<CefListValue> params,
                                                int callback_id, nim_cef::BridgeReplyCallback reply) {
    if (!alive.expired()) JsLogout(name, params, callback_id, reply);
  });
}

void MainWnd::JsLogout(const std::wstring&, CefRefPtr<CefListValue>, int, nim_cef::BridgeReplyCallback) {
  // The page gets no reply to this call.
  GetApiClient()->Logout(WeakCompletion([this](bool ok, BaseAPI* api) { OnLogoutReply(ok, api); }));
}

void MainWnd::OnLogoutReply(bool ok, BaseAPI* api) {
  // Success needs both a completed request and server code 200; otherwise the server's message is
  // shown in a toast.
  if (ok && api->msgCode == 200) {
    // Blanks the page before switching to the login form.
    if (page_control_) page_control_->LoadURL(L"about:blank");
    if (tab_box) tab_box->ShowPage(0);
    // The page had the keyboard; the form takes it over.
    if (edtUserName) edtUserName->TakeFocus();
  } else {
    ShowActiveToast(Utf8ToWide(api->message), kFailureToastMs, GetHWND());
  }
}

void MainWnd::RequestClose() {
  if (AppConfig::Instance()->examRunning) {
    MessageBoxW(GetHWND(), L"当前正在考试，请先提交试卷!", L"提示", MB_OK);
    return;
  }
  if (MessageBoxW(GetHWND(), L"确定要关闭Quorvex软件？", L"提示", MB_OKCANCEL) != IDOK) return;
  LoginAPI* api = GetApiClient();
  // With a logged-in user (non-empty userId) the window hides and the logout goes first. The close
  // then continues whatever the logout reply says.
  if (!api->sessionData->userInfo.userId.empty()) {
    ShowOrHide(false, false);
    api->Logout(WeakCompletion([this](bool, BaseAPI*) { page_functions_.stopAll(PostCloseAfterStop()); }));
  } else {
    // No user is logged in, so the page functions are stopped without a logout.
    page_functions_.stopAll(PostCloseAfterStop());
  }
}

LRESULT MainWnd::OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  LRESULT result = BrowseWnd::OnCloseMessage(msg, wparam, lparam, handled);
  // Really closing: the program ends with this window.
  if (!handled) PostMessageW(GetHWND(), WM_QUIT, 0, 0);
  return result;
}
