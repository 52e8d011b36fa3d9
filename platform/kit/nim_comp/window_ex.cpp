/*
 * Keeps one process-wide list of live WindowEx windows. A window joins the list just before its
 * native window is created. It leaves the list if creation fails, at its final message, or in its
 * destructor. FindWindowEx and WindowsOfClass scan the list in registration order, matching
 * WindowClassName and, when an id is given, WindowId.
 */
#include "kit/nim_comp/window_ex.h"

#include <algorithm>

namespace nim_comp {

WindowEx::WindowEx() = default;

WindowEx::~WindowEx() { WindowExMgr::Instance()->Unregister(this); }

HWND WindowEx::CreateNativeWindow(HWND parent, const wchar_t* name, DWORD style, DWORD ex_style, bool layered,
                                  const ui::UiRect& rc) {
  // Registering first means the window is already listed while the base creates it; a null handle
  // takes it out again.
  WindowExMgr::Instance()->Register(this);
  HWND hwnd = ui::WindowImplBase::CreateNativeWindow(parent, name, style, ex_style, layered, rc);
  if (!hwnd) WindowExMgr::Instance()->Unregister(this);
  return hwnd;
}

LRESULT WindowEx::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return ui::WindowImplBase::OnWindowMessage(msg, wparam, lparam);
}

void WindowEx::OnFinalMessage(HWND hwnd) {
  WindowExMgr::Instance()->Unregister(this);
  ui::WindowImplBase::OnFinalMessage(hwnd);
}

WindowExMgr* WindowExMgr::Instance() {
  // The list is created once and never deleted, so Unregister from any window's destructor always
  // has a list to work on.
  static auto* instance = new WindowExMgr();
  return instance;
}

WindowEx* WindowExMgr::FindWindowEx(const std::wstring& class_name, const std::wstring& id) const {
  for (WindowEx* window : windows_) {
    if (window->WindowClassName() == class_name && (id.empty() || window->WindowId() == id)) return window;
  }
  return nullptr;
}

std::vector<WindowEx*> WindowExMgr::WindowsOfClass(const std::wstring& class_name) const {
  std::vector<WindowEx*> result;
  for (WindowEx* window : windows_) {
    if (window->WindowClassName() == class_name) result.push_back(window);
  }
  return result;
}

void WindowExMgr::Register(WindowEx* window) {
  // A window that is already listed is not added twice. Unregister removes every copy and ignores
  // unknown windows, so running it from both OnFinalMessage and the destructor does no harm.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void WindowExMgr::Unregister(WindowEx* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

}  // namespace nim_comp
