// Pop-up menu window: built from a menu skin whose items are MenuElement
// controls (or any button) with names; choosing an item sends the select
// event to its handlers and closes the menu. The menu also closes when it
// loses the focus or on Esc.
#pragma once

#include <string>

#include "kit/ui/window_impl_base.h"

namespace ui {

class CMenuWnd : public WindowImplBase {
 public:
  explicit CMenuWnd(HWND parent = nullptr);

  std::wstring WindowClassName() const override { return L"CMenuWnd"; }
  std::wstring SkinFolderName() const override { return L""; }
  std::wstring SkinFileName() const override { return skin_file_; }

  // Builds the menu from `skin_file` (relative to the resource root, or
  // absolute) and shows it with its top-left corner at the screen point.
  void OpenAt(const std::wstring& skin_file, int x, int y);
  void OpenAt(const std::wstring& skin_file, POINT point) { OpenAt(skin_file, point.x, point.y); }
  // Moves the menu so that it lies inside the work area of its monitor.
  void FitToMonitor();

  void OnSkinLoaded() override;
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  HWND parent_;
  std::wstring skin_file_;
  POINT point_{};
  bool activated_ = false;
};

}  // namespace ui
