/*
 * Turns a subclass's skin into the window's control tree once the native window exists, and routes
 * window messages through handlers that subclasses can override. OnNativeWindowCreated runs
 * LoadSkin. LoadSkin resolves the skin folder and file, parses the XML and has SkinBuilder build
 * the root box. If nothing is built, it uses an empty VBox instead. HandleMessage passes every
 * message to OnWindowMessage, which hands close, min/max, system command and Esc to their handlers
 * and gives anything not handled to DefWindowProcW. OnFinalMessage deletes the object.
 */
#include "kit/ui/window_impl_base.h"

#include <glib.h>

#include "kit/ui/global_resources.h"
#include "kit/ui/skin_builder.h"
#include "kit/ui/skin_util.h"
#include "win32/window/window_host.h"

namespace ui {

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() = default;

Control* WindowImplBase::CreateControl(const std::wstring&) { return nullptr; }

void WindowImplBase::OnNativeWindowCreated() {
  // A failed build is only logged; the window still opens with its fallback root.
  if (!LoadSkin()) g_warning("skin of %s could not be built", win32::WideToUtf8(WindowClassName()).c_str());
}

// Text from SkinXmlText takes precedence over a skin file. Backslashes in both names become
// slashes. Example: root "/res" and folder "main\skin" give "/res/main/skin"; file "a.xml" then
// reads "/res/main/skin/a.xml", while "/x/a.xml" is used as it stands. The result is false when
// nothing was built.
bool WindowImplBase::LoadSkin() {
  std::string xml = SkinXmlText();
  std::wstring root = GlobalResources::ResourceRoot();
  std::wstring folder_name = SkinFolderName();
  for (auto& c : folder_name) {
    if (c == L'\\') c = L'/';
  }
  std::wstring folder = folder_name.empty() ? root : root + L"/" + folder_name;
  SetSkinFolder(folder);
  std::wstring path;
  if (xml.empty()) {
    std::wstring file = SkinFileName();
    for (auto& c : file) {
      if (c == L'\\') c = L'/';
    }
    path = !file.empty() && file[0] == L'/' ? file : folder + L"/" + file;
    ReadSkinFile(path, &xml);
  }
  // An unreadable or empty file leaves `xml` empty, so no node is parsed and the fallback box is
  // used.
  std::unique_ptr<XmlNode> node = xml.empty() ? nullptr : ParseXml(xml);
  Box* root_box = nullptr;
  if (node) {
    SkinBuilder builder(this, [this](const std::wstring& name) { return CreateControl(name); }, folder);
    // Only a file-based skin tells the builder its path; for SkinXmlText `path` stays empty.
    if (!path.empty()) builder.EnterFile(path);
    root_box = builder.BuildWindow(*node);
  }
  bool ok = root_box != nullptr;
  if (!root_box) root_box = new VBox();
  AttachRoot(root_box);
  // The skin's size first: what OnSkinLoaded does to the window stands.
  ApplySkinSize();
  OnSkinLoaded();
  return ok;
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return OnWindowMessage(msg, wparam, lparam);
}

LRESULT WindowImplBase::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = GetHWND();
  BOOL handled = FALSE;
  LRESULT result = 0;
  switch (msg) {
    case WM_CLOSE:
      result = OnCloseMessage(msg, wparam, lparam, handled);
      break;
    case WM_GETMINMAXINFO:
      result = OnMinMaxInfo(msg, wparam, lparam, handled);
      break;
    case WM_SYSCOMMAND:
      result = OnSysCommandMessage(msg, wparam, lparam, handled);
      break;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) {
        handled = TRUE;
        // Esc counts as handled whatever the policy answers, so DefWindowProcW never sees it.
        if (QueryEscapePolicy() == 0) CloseWithCode(1);
      }
      break;
    default:
      break;
  }
  if (handled) return result;
  // The default handling may destroy the window (and this object).
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT WindowImplBase::OnCloseMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnMinMaxInfo(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  // The skin's minimum includes the shadow, which is not part of the native window. Example: a
  // mininfo width of 400 with 10-pixel left and right shadows gives a minimum track width of 380.
  // Values of 0 or less leave the system's own limits, and the maximum is not adjusted for the
  // shadow.
  auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
  handled = FALSE;
  if (!info) return 0;
  UiSize min = MinInfo();
  UiRect shadow = IsShadowAttached() ? ShadowBorders() : UiRect();
  if (min.cx > 0) info->ptMinTrackSize.x = min.cx - shadow.left - shadow.right;
  if (min.cy > 0) info->ptMinTrackSize.y = min.cy - shadow.top - shadow.bottom;
  UiSize max = MaxInfo();
  if (max.cx > 0) info->ptMaxTrackSize.x = max.cx;
  if (max.cy > 0) info->ptMaxTrackSize.y = max.cy;
  return 0;
}

LRESULT WindowImplBase::OnSysCommandMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

// The object deletes itself, so nothing may touch its members after this call.
void WindowImplBase::OnFinalMessage(HWND) { delete this; }

}  // namespace ui
