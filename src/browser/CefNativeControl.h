// The windowed web-view control: its browser's view is a child window over
// the control's rectangle that follows the control's placement and
// visibility.
#pragma once

#include "browser/CefControlBase.h"

namespace ui {

class CefNativeControl : public CefControlBase {
 public:
  CefNativeControl() = default;
  ~CefNativeControl() override;

  std::wstring ClassName() const override { return L"CefNativeControl"; }
  void AttachToWindow(Window* window, Box* parent, bool init = true) override;
  void OnAttached() override;
  void PlaceAt(UiRect rc, bool need_invalidate = true) override;
  void SetShown(bool visible = true) override;
  void SetShownByParent(bool visible) override;
  void DispatchEvent(EventArgs& event) override;
  void ReCreateBrowser() override;

  // The browser view's window handle, or null.
  HWND GetBrowserWindow();

 private:
  void ShowBrowserWindow(bool visible);
};

}  // namespace ui
