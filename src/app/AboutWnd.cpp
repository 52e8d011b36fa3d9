/*
 * Runs the About window. Skin loading hooks up clicks, finds the check button and shows the
 * program version. The first click on the check button disables it, shows a toast and asks the API
 * client asynchronously. The reply handler enables the button again and shows either a failure
 * toast or the result, taken from the session's versionInfo. Once a newer version is known
 * (updateKnown 1), the next click starts the updater instead of asking again.
 */
#include "app/AboutWnd.h"

#include "api/LoginAPI.h"
#include "app/ActiveToast.h"
#include "kit/nbase/string_util.h"
#include "utils/ExeDir.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"
#include "win32/process/process.h"

LRESULT AboutWnd::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return nim_comp::WindowEx::OnWindowMessage(msg, wparam, lparam);
}

void AboutWnd::OnSkinLoaded() {
  // A bubbled handler on the root receives the clicks of every child control, which OnClickEvent
  // tells apart by name.
  GetRoot()->AttachBubbledEvent(ui::kEventClick, nbase::BindEventHandler(this, &AboutWnd::OnClickEvent));
  btnCheckVersion = dynamic_cast<ui::Button*>(ControlByName(L"btnCheckVersion"));
  if (auto* version = dynamic_cast<ui::Label*>(ControlByName(L"labNowVer")))
    version->ChangeText(nbase::FormatToWideString(L"软件版本：%ls", GetAppVersion().c_str()));
}

LRESULT AboutWnd::OnCloseMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Closing hides the window; it stays alive for a reply still on its way.
  handled = TRUE;
  return 0;
}

bool AboutWnd::OnClickEvent(ui::EventArgs* args) {
  ui::Control* sender = args->pSender;
  std::wstring name = sender ? sender->CopyName() : std::wstring();
  if (name == L"btnClose") {
    CloseWithCode(1);
  } else if (name == L"btnCheckVersion") {
    if (updateKnown == 1) {
      StartUpdater();
      return true;
    }
    ShowActiveToast(L"正在检查新版本...", 0, GetHWND());
    sender->EnableControl(false);
    // The weak flag expires when the window is destroyed. The callback then only closes the toast
    // it opened and never touches `this`.
    std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
    GetApiClient()->CheckVersion([alive, this, sender](bool ok, BaseAPI* api) {
      if (alive.expired()) {
        CloseActiveToast();
        return;
      }
      OnCheckVersionReply(ok, api, sender);
    });
  }
  return true;
}

void AboutWnd::OnCheckVersionReply(bool ok, BaseAPI* api, ui::Control* button) {
  CloseActiveToast();
  if (button) button->EnableControl(true);
  // Either a transport failure or a msgCode other than 200 shows the server's message for 3
  // seconds and leaves updateKnown as it was.
  if (!ok || api->msgCode != 200) {
    ShowActiveToast(Utf8ToWide(api->message), kFailureToastMs, GetHWND());
    return;
  }
  auto* prompt = dynamic_cast<ui::Label*>(ControlByName(L"labPrompt"));
  // An upgradeType of 0 means there is no newer version; any other value switches the button to
  // its update role.
  if (GetApiClient()->sessionData->versionInfo.upgradeType == 0) {
    if (prompt) prompt->ChangeText(L"当前已是最新版本");
    updateKnown = 0;
  } else {
    if (prompt) prompt->ChangeText(L"");
    if (btnCheckVersion) btnCheckVersion->ChangeText(L"有新的版本，点击更新");
    updateKnown = 1;
  }
}

void AboutWnd::StartUpdater() {
  std::wstring program = GetExeDirW() + L"/update1";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  // Starts the program with no command line. Both handles are closed at once because the window
  // neither waits for the updater nor tracks it.
  if (CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
}
