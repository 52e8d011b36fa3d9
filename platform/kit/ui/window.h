// A toolkit window: a top-level GtkWindow (its X11 WM_CLASS is the window's
// class name) holding a tree of controls under one root box. Mouse and
// keyboard input reach the controls as events; window messages reach
// HandleMessage on the main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/nbase/weak_callback.h"
#include "kit/ui/box.h"
#include "kit/ui/control.h"
#include "kit/ui/ui_types.h"
#include "win32/window/window.h"

typedef struct _GtkWidget GtkWidget;

namespace ui {

class Window : public virtual nbase::SupportWeakCallback {
 public:
  Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() override;

  HWND GetHWND() const { return hwnd_; }

  // Creates the native window: `parent` becomes its owner, `name` its title.
  // Style bits acted on: WS_MAXIMIZE (shown maximised), WS_VISIBLE (shown
  // at once). An empty `rc` keeps the skin's size. Returns the handle, or
  // null on failure.
  virtual HWND CreateNativeWindow(HWND parent, const wchar_t* name, DWORD style, DWORD ex_style,
                                  bool layered = true, const UiRect& rc = UiRect());
  // The window's class name (X11 WM_CLASS); "QuorvexWindow" unless a
  // subclass tells.
  virtual std::wstring NativeClassName() const { return L"QuorvexWindow"; }

  // Closes the window: a modal window gives the keyboard back to its
  // re-enabled owner, the window is hidden, and WM_CLOSE with `code` as
  // wParam is posted 300 ms later.
  virtual void CloseWithCode(UINT code = 1);
  void ShowOrHide(bool show = true, bool activate = true);
  // Centres the window over its owner, or over the work area without one.
  void MoveToCenter();
  // SetWindowPos with the rectangle (screen coordinates) and `insert_after`
  // (null: above all siblings).
  void MoveToRect(const UiRect& rc, bool need_dpi_scale = true, HWND insert_after = nullptr,
                  UINT flags = 0);
  // Shows the window as modal to its owner: the owner is disabled until
  // CloseWithCode enables and focuses it again.
  void ShowAsModal();
  void MarkAsModal(bool modal = true) { is_modal_ = modal; }
  bool IsModal() const { return is_modal_; }

  // The control of that skin name, null when absent.
  Control* ControlByName(const std::wstring& name) const;
  Box* GetRoot() const { return root_; }
  // Installs the root box (the window owns it) and lays it out.
  void AttachRoot(Box* root);

  Control* FocusedControl() const;
  void SetFocusedControl(Control* control);

  // Skin attributes of the window.
  void SetInitialSize(UiSize size) { initial_size_ = size; }
  UiSize InitialSize() const { return initial_size_; }
  void SetCaptionRect(const UiRect& rc) { caption_ = rc; }
  UiRect CaptionRect() const { return caption_; }
  void SetMinInfo(UiSize size) { min_info_ = size; }
  UiSize MinInfo() const { return min_info_; }
  void SetMaxInfo(UiSize size) { max_info_ = size; }
  UiSize MaxInfo() const { return max_info_; }
  void SetShadowAttached(bool attached) { shadow_attached_ = attached; }
  bool IsShadowAttached() const { return shadow_attached_; }
  // Shadow borders around the client area; none on Linux (the window
  // manager draws shadows), kept so that callers can subtract them.
  UiRect ShadowBorders() const { return UiRect(); }
  // The folder skin files and images of this window are read from
  // (absolute), set while the skin loads.
  void SetSkinFolder(const std::wstring& folder) { skin_folder_ = folder; }
  std::wstring SkinFolder() const { return skin_folder_; }

  // Client size.
  UiSize ClientSize() const;

  // The window procedure; the default hands messages to DefWindowProcW.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  // The last message: the window is gone. WindowImplBase deletes itself.
  virtual void OnFinalMessage(HWND hwnd);

  // For controls: lays everything out again soon / at once (for the
  // client size), repaint. The layout also follows every WM_SIZE at once.
  void ArrangeSoon();
  void ArrangeNow();
  bool IsArranging() const { return arranging_; }
  void Invalidate();
  // For controls: a control is being deleted.
  void OnControlGone(Control* control);
  // For controls: paints one control's view.
  void PaintControl(Control* control, cairo_t* cr, int offset_x, int offset_y);
  // For the toolkit: input on the window.
  bool OnButtonPress(int x, int y, int button, bool double_click);
  bool OnButtonRelease(int x, int y, int button);
  bool OnMotion(int x, int y);
  void OnLeave();
  bool OnKeyPress(unsigned int keyval, unsigned int state);
  // For the toolkit: the client area was allocated this size.
  void OnClientResized(int width, int height);
  void OnViewFocusIn(Control* control);
  void OnViewFocusOut(Control* control);
  // The control under a client point (visible, enabled for the mouse).
  Control* ControlAt(POINT pt) const;

 protected:
  // Hook for subclasses: called after the native window exists and before
  // it is shown (WindowImplBase builds the skin here).
  virtual void OnNativeWindowCreated() {}
  // Gives a window created without a rectangle the skin's size (once; at
  // the latest when CreateNativeWindow returns). Skin windows do it right
  // after building the skin, so that what OnSkinLoaded does to the window's
  // place and size stands.
  void ApplySkinSize();

  HWND hwnd_ = nullptr;
  GtkWidget* gtk_window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  Box* root_ = nullptr;

 private:
  LRESULT WindowProcedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void OnCreated(HWND hwnd);
  void ConnectInput();
  void ReleaseRoot();
  void LayoutTo(UiSize client);
  UiSize SkinSize() const;
  void SendFocusEvent(Control* control, EventType type);
  cairo_surface_t* BackBuffer(int width, int height);

  std::weak_ptr<nbase::WeakFlag> focused_alive_;
  Control* focused_ = nullptr;
  Control* hot_ = nullptr;
  Control* pushed_ = nullptr;
  UiSize initial_size_;
  UiRect caption_;
  UiSize min_info_;
  UiSize max_info_;
  bool shadow_attached_ = false;
  bool is_modal_ = false;
  bool arrange_pending_ = false;
  bool arranging_ = false;
  bool size_from_skin_ = false;
  std::wstring skin_folder_;
  cairo_surface_t* back_buffer_ = nullptr;
  std::shared_ptr<bool> alive_;
};

}  // namespace ui
