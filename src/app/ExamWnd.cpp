/*
 * Exam-page window built on BrowseWnd. After the skin loads it listens to clicks bubbled from any
 * control, closing through RequestClose and refreshing either through refresh_url_ or by reloading
 * the page.
 */
#include "app/ExamWnd.h"

#include "utils/AppConfig.h"
#include "utils/MyException.h"
#include "win32/dialog/message_box.h"

LRESULT ExamWnd::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return BrowseWnd::OnWindowMessage(msg, wparam, lparam);
}

ui::Control* ExamWnd::CreateControl(const std::wstring& class_name) {
  return BrowseWnd::CreateControl(class_name);
}

void ExamWnd::OnSkinLoaded() {
  BrowseWnd::OnSkinLoaded();
  GetRoot()->AttachBubbledEvent(ui::kEventClick, nbase::BindEventHandler(this, &ExamWnd::OnClickEvent));
  // This window's filter replaces any installed since ours.
  UninstallCrashHandler();
  InstallCrashHandler();
}

bool ExamWnd::OnClickEvent(ui::EventArgs* args) {
  std::wstring name = args->pSender ? args->pSender->CopyName() : std::wstring();
  if (name == L"btnCloseExam") {
    RequestClose();
  } else if (name == L"refreshbtn") {
    // An empty refresh_url_ reloads whatever page is shown; otherwise the button always returns to
    // that address.
    if (refresh_url_.empty()) {
      if (page_control_) page_control_->Refresh();
    } else {
      NavigateTo(refresh_url_);
    }
  }
  return true;
}

void ExamWnd::RequestClose() {
  // Refuses while an exam runs; otherwise it closes with no confirmation question.
  if (AppConfig::Instance()->examRunning) {
    MessageBoxW(GetHWND(), L"当前正在考试，请先提交试卷!", L"提示", MB_OK);
    return;
  }
  page_functions_.stopAll(PostCloseAfterStop());
}
