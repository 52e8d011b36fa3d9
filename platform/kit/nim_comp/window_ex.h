// Windows of the program: a skin window that registers itself with the
// window list by class name and id while it lives.
#pragma once

#include <string>
#include <vector>

#include "kit/ui/window_impl_base.h"

namespace nim_comp {

class WindowEx : public ui::WindowImplBase {
 public:
  WindowEx();
  ~WindowEx() override;

  HWND CreateNativeWindow(HWND parent, const wchar_t* name, DWORD style, DWORD ex_style,
                          bool layered = true, const ui::UiRect& rc = ui::UiRect()) override;
  LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;
};

// The living WindowEx windows.
class WindowExMgr {
 public:
  static WindowExMgr* Instance();
  // The first live window of that class (and id, when not empty).
  WindowEx* FindWindowEx(const std::wstring& class_name, const std::wstring& id = L"") const;
  std::vector<WindowEx*> WindowsOfClass(const std::wstring& class_name) const;
  void Register(WindowEx* window);
  void Unregister(WindowEx* window);

 private:
  std::vector<WindowEx*> windows_;
};

}  // namespace nim_comp
