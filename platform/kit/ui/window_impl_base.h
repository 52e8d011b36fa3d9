// A window built from a skin file. Subclasses name the window class, the
// skin folder and file, and override the handlers they need. The toolkit
// owns the object from CreateNativeWindow on and deletes it after its final
// message.
#pragma once

#include <string>

#include "kit/ui/window.h"

namespace ui {

class WindowImplBase : public Window {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  // Class name of the native window (X11 WM_CLASS); FindWindowW looks for it.
  virtual std::wstring WindowClassName() const = 0;
  // The window's id; the class name unless a subclass tells otherwise.
  virtual std::wstring WindowId() const { return WindowClassName(); }
  // Class style bits (recorded only).
  virtual UINT WindowClassStyle() const { return CS_DBLCLKS; }
  // Skin: "<resource root>/<SkinFolderName()>/<SkinFileName()>".
  virtual std::wstring SkinFolderName() const = 0;
  virtual std::wstring SkinFileName() const = 0;
  // A skin given as XML text instead of a file (the toolkit's own windows);
  // empty: read the skin file.
  virtual std::string SkinXmlText() const { return std::string(); }

  // Called once the skin is built into the window, before it is shown.
  virtual void OnSkinLoaded() {}
  // Makes controls of the program's own skin classes; null for the others.
  virtual Control* CreateControl(const std::wstring& class_name);

  // Every window message; the default sends WM_CLOSE to OnCloseMessage,
  // WM_GETMINMAXINFO to OnMinMaxInfo, WM_SYSCOMMAND to OnSysCommandMessage,
  // Esc (WM_KEYDOWN with VK_ESCAPE) to QueryEscapePolicy, and everything not
  // handled to DefWindowProcW.
  virtual LRESULT OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  // WM_CLOSE; leaving `handled` FALSE lets the window be destroyed.
  virtual LRESULT OnCloseMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  // WM_GETMINMAXINFO (lparam: MINMAXINFO*); the default sets the minimum
  // tracking size from the skin's "mininfo" and the maximum one from
  // "maxinfo" and leaves `handled` FALSE.
  virtual LRESULT OnMinMaxInfo(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  virtual LRESULT OnSysCommandMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
  // Asked on Esc: 0 closes the window (CloseWithCode), any other answer
  // leaves it open.
  virtual int QueryEscapePolicy() { return 0; }

  std::wstring NativeClassName() const override { return WindowClassName(); }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;

 protected:
  void OnNativeWindowCreated() override;

 private:
  bool LoadSkin();
};

}  // namespace ui
