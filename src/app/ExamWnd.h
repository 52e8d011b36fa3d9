// An exam window: a browser window of its own for an exam page, opened by
// the page function OpenNewWindow, with a close button that refuses while
// an exam runs and a refresh button.
#pragma once

#include "app/BrowseWnd.h"

class ExamWnd : public BrowseWnd {
 public:
  std::wstring WindowClassName() const override { return L"ExamWnd"; }
  UINT WindowClassStyle() const override { return CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnSkinLoaded() override;
  ui::Control* CreateControl(const std::wstring& class_name) override;
  std::wstring SkinFolderName() const override { return L"examwnd"; }
  std::wstring SkinFileName() const override { return L"examwnd.xml"; }
  void RequestClose() override;
  bool OnClickEvent(ui::EventArgs* args);
};
