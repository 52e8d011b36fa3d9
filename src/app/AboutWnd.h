// The About window: the program's version and a button that asks the
// server for a newer one and, once one is known, starts the updater.
// Closing only hides it; it lives until the program ends.
#pragma once

#include "kit/nim_comp/window_ex.h"
#include "kit/ui/label.h"

class BaseAPI;

class AboutWnd : public nim_comp::WindowEx {
 public:
  std::wstring WindowClassName() const override { return L"AboutWnd"; }
  UINT WindowClassStyle() const override { return CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnSkinLoaded() override;
  LRESULT OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  std::wstring SkinFolderName() const override { return L"aboutwnd"; }
  std::wstring SkinFileName() const override { return L"aboutwnd.xml"; }

  bool OnClickEvent(ui::EventArgs* args);
  void OnCheckVersionReply(bool ok, BaseAPI* api, ui::Control* button);

  int UpdateKnown() const { return updateKnown; }

 private:
  void StartUpdater();

  ui::Button* btnCheckVersion = nullptr;
  int updateKnown = 0;
};
