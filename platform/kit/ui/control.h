// Controls: the nodes of a window's skin. Every control has a GTK view (a
// widget placed at the control's rectangle inside its parent's view) and
// paints itself through DoPaint into the window's render context.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kit/nbase/weak_callback.h"
#include "kit/ui/render_context.h"
#include "kit/ui/ui_types.h"

typedef struct _GtkWidget GtkWidget;

namespace ui {

enum HorAlignType { kHorAlignLeft, kHorAlignCenter, kHorAlignRight };
enum VerAlignType { kVerAlignTop, kVerAlignCenter, kVerAlignBottom };

// Name, place in the tree and geometry of a control.
class PlaceHolder : public virtual nbase::SupportWeakCallback {
 public:
  PlaceHolder();
  PlaceHolder(const PlaceHolder&) = delete;
  PlaceHolder& operator=(const PlaceHolder&) = delete;
  ~PlaceHolder() override;

  std::wstring CopyName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  Box* GetParent() const { return parent_; }
  Window* GetWindow() const { return window_; }

  // Puts the control into `window` under `parent`; with `init` (and a
  // parent) OnAttached runs afterwards. Boxes pass it on to their children.
  virtual void AttachToWindow(Window* window, Box* parent, bool init = true);
  // Runs once the control is in a window (after the skin has been built for
  // skin controls, at once for controls added later).
  virtual void OnAttached() {}

  // The rectangle in window client coordinates. Windows on Linux carry no
  // shadow border of their own, so both forms are the same rectangle.
  UiRect CurrentRect(bool include_shadow = false) const;

  int FixedWidth() const { return fixed_width_; }
  int FixedHeight() const { return fixed_height_; }
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  UiRect Margin() const { return margin_; }
  bool IsFloat() const { return float_; }
  void SetFloat(bool value);
  HorAlignType HorAlign() const { return hor_align_; }
  VerAlignType VerAlign() const { return ver_align_; }

  // Visible by its own flag and not hidden by a parent (a tab page that is
  // not selected, a hidden box).
  bool IsShown() const { return visible_ && shown_by_parent_; }
  bool IsVisibleFlag() const { return visible_; }

  // Asks the window to lay the controls out again.
  void Arrange();

 protected:
  // The control has been put into a window (or moved to another one).
  virtual void OnWindowChanged() {}

  std::wstring name_;
  Window* window_ = nullptr;
  Box* parent_ = nullptr;
  UiRect rect_;
  UiRect margin_;
  int fixed_width_ = DUI_LENGTH_STRETCH;
  int fixed_height_ = DUI_LENGTH_STRETCH;
  bool float_ = false;
  bool visible_ = true;
  bool shown_by_parent_ = true;
  HorAlignType hor_align_ = kHorAlignLeft;
  VerAlignType ver_align_ = kVerAlignTop;
};

class Control : public PlaceHolder {
 public:
  Control();
  ~Control() override;

  // The skin class name ("Control", "Label", ...).
  virtual std::wstring ClassName() const { return L"Control"; }

  // Places the control at `rc` (client coordinates) and moves its view.
  virtual void PlaceAt(UiRect rc, bool need_invalidate = true);
  virtual void SetShown(bool visible = true);
  // Hidden or shown with its parent; a control hidden this way also loses
  // the window's keyboard focus.
  virtual void SetShownByParent(bool visible);
  // Every event the window sends to the control arrives here (mouse, keys,
  // the internal focus events 2 and 3); the default delivers the focus
  // events to the handlers.
  virtual void DispatchEvent(EventArgs& event);
  // Paints the control itself (background colour and image, border; labels
  // add their text) clipped to `paint_rect`. Child controls have views of
  // their own and are painted after their parent.
  virtual void DoPaint(RenderContext* context, const UiRect& paint_rect);
  // Size wanted inside `available`: the fixed size, or for "auto" the size
  // of the content.
  virtual UiSize EstimateSize(UiSize available);
  // One attribute of the skin dialect; unknown attributes are ignored.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  // Whether the control takes the keyboard focus (buttons, edits).
  virtual bool IsFocusable() const { return false; }
  // Whether mouse presses on the control are its own (not a window drag).
  virtual bool IsMouseTarget() const { return mouse_enabled_; }

  void EnableControl(bool enabled = true);
  bool IsEnabled() const { return enabled_; }
  void TakeFocus();
  bool IsFocused() const;
  std::wstring DataId() const { return data_id_; }
  void SetDataId(const std::wstring& id) { data_id_ = id; }
  void ChangeMargin(UiRect margin, bool need_dpi_scale = true);
  void SetBkColor(const std::wstring& color);
  void SetBkImage(const std::wstring& image);
  void SetMouseEnabled(bool enabled) { mouse_enabled_ = enabled; }
  // Repaints the control.
  void Invalidate();

  // Handlers of the control's own events, in the order attached.
  void AttachEvent(EventType type, const EventCallback& callback);
  void AttachAllEvents(const EventCallback& callback) { AttachEvent(kEventAll, callback); }
  void AttachClick(const EventCallback& callback) { AttachEvent(kEventClick, callback); }
  void AttachSelectEvent(const EventCallback& callback) { AttachEvent(kEventSelect, callback); }
  void AttachUnSelectEvent(const EventCallback& callback) { AttachEvent(kEventUnSelect, callback); }
  void AttachTextChange(const EventCallback& callback) { AttachEvent(kEventTextChange, callback); }
  void AttachReturn(const EventCallback& callback) { AttachEvent(kEventReturn, callback); }
  void AttachTab(const EventCallback& callback) { AttachEvent(kEventTab, callback); }
  void AttachSetFocus(const EventCallback& callback) { AttachEvent(kEventSetFocus, callback); }
  void AttachKillFocus(const EventCallback& callback) { AttachEvent(kEventKillFocus, callback); }
  // Sends an event with this control as sender: its own handlers, then the
  // bubbled handlers of its parents up to the root. A handler answering
  // false stops it.
  void Notify(EventType type, WPARAM wparam = 0, LPARAM lparam = 0);
  void Notify(EventArgs& args);

  // A native view that lies over the control's rectangle in the window's
  // client area and follows the control's placement and visibility (for
  // example a web view). The control keeps a child window for it.
  void AttachNativeView(GtkWidget* view);
  HWND NativeViewHandle() const { return native_view_; }

  // The control's GTK view; created when the control enters a window.
  GtkWidget* View() const { return view_; }

  // For the toolkit: creates the view (called by AttachToWindow).
  virtual void CreateView();
  // Whether clicks on the control are its own (buttons); presses elsewhere
  // inside the window's caption move the window.
  virtual bool HandlesClicks() const { return false; }
  // The widget that takes the keyboard focus for the control.
  virtual GtkWidget* FocusWidget() const { return view_; }
  void SetHot(bool hot);
  bool IsHot() const { return hot_; }
  void SetPushed(bool pushed);
  bool IsPushed() const { return pushed_; }

 protected:
  // Paint helpers for subclasses.
  void PaintBkColor(RenderContext* context, uint32_t argb);
  void PaintImage(RenderContext* context, const std::wstring& image);
  void PaintBorder(RenderContext* context);
  void PlaceNativeView();
  void OnWindowChanged() override;
  virtual void OnShownChanged();
  virtual void OnEnabledChanged() {}
  // The colour a state paints with: its own when set, else the normal one.
  uint32_t bk_color_ = 0;
  std::wstring bk_image_;
  uint32_t border_color_ = 0;
  int border_size_ = 0;
  bool enabled_ = true;
  bool mouse_enabled_ = true;
  bool hot_ = false;
  bool pushed_ = false;
  std::wstring data_id_;
  GtkWidget* view_ = nullptr;
  HWND native_view_ = nullptr;
  GtkWidget* native_widget_ = nullptr;
  std::map<int, std::vector<EventCallback>> handlers_;

  friend class Box;
  friend class Window;
};

// Parses "#AARRGGBB", "#RRGGBB" or a colour name of global.xml; 0 when
// unknown.
uint32_t ParseColor(const std::wstring& text);

}  // namespace ui
