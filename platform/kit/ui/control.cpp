/*
 * Provides the base of every control. PlaceHolder keeps the window, parent, rectangle, fixed sizes
 * and float flag, and asks the window for a new layout when any of these change. Control adds a
 * GTK view placed under the parent's ViewForChild widget and an optional native child window that
 * follows the control's rectangle and shown state. It also covers skin attribute parsing, cairo
 * painting of background colour, image and border, and event delivery. Notify runs the control's
 * own handlers and then bubbles the event up through each ancestor Box, stopping when a handler
 * returns false or a party is destroyed. ParseColor turns '#' or '0x' text, or a named colour,
 * into ARGB.
 */
#include "kit/ui/control.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <map>

#include "kit/ui/box.h"
#include "kit/ui/global_resources.h"
#include "kit/ui/skin_util.h"
#include "kit/ui/view_widget.h"
#include "kit/ui/window.h"
#include "win32/base/codepage.h"
#include "win32/window/window_host.h"

namespace ui {

// ---------------------------------------------------------------------------
// PlaceHolder

PlaceHolder::PlaceHolder() = default;
PlaceHolder::~PlaceHolder() = default;

void PlaceHolder::AttachToWindow(Window* window, Box* parent, bool init) {
  window_ = window;
  parent_ = parent;
  OnWindowChanged();
  // OnAttached runs only for an initial attach under a parent, not for a re-attach or a root.
  if (init && parent) OnAttached();
}

UiRect PlaceHolder::CurrentRect(bool) const { return rect_; }

void PlaceHolder::SetFixedWidth(int width) {
  // An unchanged value returns early, so no layout pass is requested.
  if (fixed_width_ == width) return;
  fixed_width_ = width;
  Arrange();
}

void PlaceHolder::SetFixedHeight(int height) {
  if (fixed_height_ == height) return;
  fixed_height_ = height;
  Arrange();
}

void PlaceHolder::SetFloat(bool value) {
  float_ = value;
  Arrange();
}

void PlaceHolder::Arrange() {
  // Layout is only requested here; a control with no window just keeps the change.
  if (window_) window_->ArrangeSoon();
}

// ---------------------------------------------------------------------------
// Control

namespace {

gboolean OnViewFocusIn(GtkWidget* widget, GdkEvent*, gpointer) {
  Control* control = ControlOfWidget(widget);
  if (control && control->GetWindow()) control->GetWindow()->OnViewFocusIn(control);
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

gboolean OnViewFocusOut(GtkWidget* widget, GdkEvent*, gpointer) {
  Control* control = ControlOfWidget(widget);
  if (control && control->GetWindow()) control->GetWindow()->OnViewFocusOut(control);
  return FALSE;
}

void SetSourceColor(cairo_t* cr, uint32_t argb) {
  // Colours are 0xAARRGGBB with each channel scaled to 0..1; for example, 0xFF8000FF gives alpha
  // 1, red about 0.5, green 0 and blue 1.
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

std::map<std::wstring, GdkPixbuf*>& ImageCache() {
  // The cache is created once and never freed, so pixbufs stay cached for the life of the process,
  // keyed by resolved path.
  static auto* cache = new std::map<std::wstring, GdkPixbuf*>();
  return *cache;
}

}  // namespace

Control::Control() = default;

Control::~Control() {
  // The window is told before anything of the control is torn down.
  if (window_) window_->OnControlGone(this);
  if (native_view_) DestroyWindow(native_view_);
  if (native_widget_) g_object_unref(native_widget_);
  if (view_) {
    // The widget's link back to the control is cleared first, so signals raised while the view is
    // destroyed find no control.
    SetControlOfWidget(view_, nullptr);
    gtk_widget_destroy(view_);
    g_object_unref(view_);
  }
}

void Control::CreateView() {
  view_ = NewView(this);
  // ref_sink takes the floating reference; the unref in the destructor releases it.
  g_object_ref_sink(view_);
  SetWidgetRect(view_, rect_);
  // Focus signals are connected only when the view itself is the focus widget of a focusable or
  // clickable control.
  if ((IsFocusable() || HandlesClicks()) && FocusWidget() == view_) {
    gtk_widget_set_can_focus(view_, TRUE);
    g_signal_connect(view_, "focus-in-event", G_CALLBACK(OnViewFocusIn), nullptr);
    g_signal_connect(view_, "focus-out-event", G_CALLBACK(OnViewFocusOut), nullptr);
  }
  // The view follows only the control's own flag; a hidden parent view hides it through GTK's
  // widget hierarchy.
  gtk_widget_set_visible(view_, visible_);
}

void Control::OnWindowChanged() {
  if (!window_) return;
  if (!view_) CreateView();
  // The view moves under the widget the parent picks, which is a stack page for a TabBox. It first
  // leaves its old GTK parent, since a widget can have only one.
  GtkWidget* target = parent_ ? parent_->ViewForChild(this) : nullptr;
  if (target && gtk_widget_get_parent(view_) != target) {
    GtkWidget* old_parent = gtk_widget_get_parent(view_);
    if (old_parent) gtk_container_remove(GTK_CONTAINER(old_parent), view_);
    gtk_container_add(GTK_CONTAINER(target), view_);
  }
  HWND host = window_->GetHWND();
  // The native child window is created once the window has a handle, and is re-parented if the
  // host has changed.
  if (native_widget_ && host) {
    if (!native_view_) {
      native_view_ = CreateChildWindow(host, native_widget_, rect_, IsShown() ? WS_VISIBLE : 0);
    } else if (::GetParent(native_view_) != host) {
      ::SetParent(native_view_, host);
    }
  }
}

void Control::PlaceAt(UiRect rc, bool need_invalidate) {
  bool changed = rc != rect_;
  rect_ = rc;
  if (view_) {
    SetWidgetRect(view_, rc);
    // No allocation is queued while the window is arranging.
    if (changed && window_ && !window_->IsArranging()) {
      GtkWidget* parent = gtk_widget_get_parent(view_);
      if (parent) gtk_widget_queue_allocate(parent);
    }
  }
  // The native window is moved even when the rectangle did not change.
  PlaceNativeView();
  if (need_invalidate) Invalidate();
}

void Control::PlaceNativeView() {
  if (!native_view_) return;
  SetWindowPos(native_view_, nullptr, rect_.left, rect_.top, rect_.GetWidth(), rect_.GetHeight(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::SetShown(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  OnShownChanged();
  // A change of the control's own flag affects layout, so it requests an arrangement;
  // SetShownByParent does not.
  Arrange();
}

void Control::SetShownByParent(bool visible) {
  if (shown_by_parent_ == visible) return;
  shown_by_parent_ = visible;
  OnShownChanged();
}

void Control::OnShownChanged() {
  if (view_) gtk_widget_set_visible(view_, visible_);
  if (native_view_) ShowWindow(native_view_, IsShown() ? SW_SHOW : SW_HIDE);
  // A control that goes out of view gives up the window's focus.
  if (!IsShown() && IsFocused() && window_) window_->SetFocusedControl(nullptr);
}

void Control::DispatchEvent(EventArgs& event) {
  // Only focus changes are passed on as notifications; other events stop here.
  if (event.Type == kEventSetFocus || event.Type == kEventKillFocus) Notify(event);
}

void Control::DoPaint(RenderContext* context, const UiRect&) {
  if (bk_color_) PaintBkColor(context, bk_color_);
  if (!bk_image_.empty()) PaintImage(context, bk_image_);
  PaintBorder(context);
}

UiSize Control::EstimateSize(UiSize available) {
  UiSize size;
  // A fixed size of 0 or more is used as is, auto estimates 0, and any other value gives the
  // stretch marker; for example, width 40 gives 40 and auto gives 0.
  size.cx = fixed_width_ >= 0 ? fixed_width_ : (fixed_width_ == DUI_LENGTH_AUTO ? 0 : DUI_LENGTH_STRETCH);
  size.cy = fixed_height_ >= 0 ? fixed_height_ : (fixed_height_ == DUI_LENGTH_AUTO ? 0 : DUI_LENGTH_STRETCH);
  (void)available;
  return size;
}

// Attribute names not listed below are ignored.
void Control::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"name") {
    name_ = value;
  } else if (name == L"width") {
    SetFixedWidth(ParseLength(value));
  } else if (name == L"height") {
    SetFixedHeight(ParseLength(value));
  } else if (name == L"margin") {
    ChangeMargin(ParseRect(value));
  } else if (name == L"bkcolor") {
    SetBkColor(value);
  } else if (name == L"bkimage") {
    SetBkImage(value);
  } else if (name == L"bordercolor") {
    border_color_ = ParseColor(value);
  } else if (name == L"bordersize") {
    // A value that is not a number parses as 0, which turns the border off in PaintBorder.
    border_size_ = std::wcstol(value.c_str(), nullptr, 10);
  } else if (name == L"visible") {
    SetShown(ParseBool(value));
  } else if (name == L"enabled") {
    EnableControl(ParseBool(value));
  } else if (name == L"dataid") {
    data_id_ = value;
  } else if (name == L"float") {
    SetFloat(ParseBool(value));
  } else if (name == L"mouse") {
    mouse_enabled_ = ParseBool(value);
  } else if (name == L"halign") {
    // Any other value falls back to left, or to top for valign.
    hor_align_ = value == L"center" ? kHorAlignCenter : value == L"right" ? kHorAlignRight : kHorAlignLeft;
  } else if (name == L"valign") {
    ver_align_ = value == L"center" ? kVerAlignCenter : value == L"bottom" ? kVerAlignBottom : kVerAlignTop;
  }
}

void Control::EnableControl(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Disabling clears hover and press and takes focus away.
  if (!enabled_) {
    hot_ = false;
    pushed_ = false;
    if (IsFocused() && window_) window_->SetFocusedControl(nullptr);
  }
  // can-focus follows enabled only for views that were given focus handling in CreateView.
  if (view_ && FocusWidget() == view_ && (IsFocusable() || HandlesClicks())) {
    gtk_widget_set_can_focus(view_, enabled_);
  }
  OnEnabledChanged();
  Invalidate();
}

void Control::TakeFocus() {
  GtkWidget* target = FocusWidget();
  if (!target || !IsShown() || !IsEnabled()) return;
  // A widget that cannot take focus is skipped rather than forced.
  if (!gtk_widget_get_can_focus(target)) return;
  gtk_widget_grab_focus(target);
}

bool Control::IsFocused() const { return window_ && window_->FocusedControl() == this; }

void Control::ChangeMargin(UiRect margin, bool) {
  margin_ = margin;
  Arrange();
}

void Control::SetBkColor(const std::wstring& color) {
  bk_color_ = ParseColor(color);
  Invalidate();
}

void Control::SetBkImage(const std::wstring& image) {
  bk_image_ = image;
  Invalidate();
}

void Control::Invalidate() {
  if (view_) gtk_widget_queue_draw(view_);
}

void Control::AttachEvent(EventType type, const EventCallback& callback) {
  if (callback) handlers_[type].push_back(callback);
}

void Control::Notify(EventType type, WPARAM wparam, LPARAM lparam) {
  EventArgs args;
  args.Type = type;
  args.pSender = this;
  args.wParam = wparam;
  args.lParam = lparam;
  Notify(args);
}

void Control::Notify(EventArgs& args) {
  // An event forwarded from elsewhere keeps its original sender.
  if (!args.pSender) args.pSender = this;
  std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
  // Handlers for the exact type run first and kEventAll ones second, each from a copy so that a
  // running handler may attach more.
  for (int type : {static_cast<int>(args.Type), static_cast<int>(kEventAll)}) {
    auto it = handlers_.find(type);
    if (it == handlers_.end()) continue;
    std::vector<EventCallback> copy = it->second;
    for (auto& handler : copy) {
      // A false result ends delivery, bubbling included, and so does the destruction of this
      // control.
      if (!handler(&args)) return;
      if (alive.expired()) return;
    }
  }
  // A box starts bubbling at itself, so its own bubbled handlers hear its events; a plain control
  // starts at its parent.
  Box* box = dynamic_cast<Box*>(this);
  if (!box) box = parent_;
  while (box) {
    std::weak_ptr<nbase::WeakFlag> box_alive = box->GetWeakFlag();
    if (!box->CallBubbledHandlers(args.Type, args, alive)) return;
    // Passing alive lets each box stop if the sender dies. box_alive is checked before GetParent
    // is called on the box.
    if (box_alive.expired()) return;
    box = box->GetParent();
  }
}

void Control::AttachNativeView(GtkWidget* view) {
  // Only the first widget is kept; later calls do nothing.
  if (!view || native_widget_) return;
  native_widget_ = GTK_WIDGET(g_object_ref_sink(view));
  if (window_ && window_->GetHWND()) {
    // Without a window handle yet, OnWindowChanged creates the child window later.
    native_view_ = CreateChildWindow(window_->GetHWND(), native_widget_, rect_, IsShown() ? WS_VISIBLE : 0);
  }
}

void Control::SetHot(bool hot) {
  if (hot_ == hot) return;
  hot_ = hot;
  Invalidate();
}

void Control::SetPushed(bool pushed) {
  if (pushed_ == pushed) return;
  pushed_ = pushed;
  Invalidate();
}

void Control::PaintBkColor(RenderContext* context, uint32_t argb) {
  // 0 is fully transparent, so nothing is drawn.
  if (!argb || rect_.IsRectEmpty()) return;
  cairo_t* cr = context->Cairo();
  SetSourceColor(cr, argb);
  cairo_rectangle(cr, rect_.left, rect_.top, rect_.GetWidth(), rect_.GetHeight());
  cairo_fill(cr);
}

void Control::PaintImage(RenderContext* context, const std::wstring& image) {
  ImageSpec spec = ParseImageSpec(image);
  if (spec.file.empty() || rect_.IsRectEmpty()) return;
  std::wstring path = GlobalResources::ResolvePath(spec.file, window_);
  auto& cache = ImageCache();
  auto it = cache.find(path);
  if (it == cache.end()) {
    std::string utf8 = win32::WideToUtf8(path);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(utf8.c_str(), nullptr);
    // A failed load is cached as null too, so a missing file is tried only once and then skipped.
    it = cache.emplace(path, pixbuf).first;
  }
  GdkPixbuf* pixbuf = it->second;
  if (!pixbuf) return;
  UiRect dest = rect_;
  // The destination is relative to the control's top-left corner.
  if (spec.has_dest) {
    dest = UiRect(rect_.left + spec.dest.left, rect_.top + spec.dest.top, rect_.left + spec.dest.right,
                  rect_.top + spec.dest.bottom);
  }
  if (dest.IsRectEmpty()) return;
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  cairo_t* cr = context->Cairo();
  cairo_save(cr);
  cairo_rectangle(cr, dest.left, dest.top, dest.GetWidth(), dest.GetHeight());
  cairo_clip(cr);
  cairo_translate(cr, dest.left, dest.top);
  // The image is stretched to fill the destination; for example, a 50x50 image in a 100x50
  // destination is scaled by 2 in x and 1 in y.
  cairo_scale(cr, static_cast<double>(dest.GetWidth()) / width, static_cast<double>(dest.GetHeight()) / height);
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  // A fade of 255 is fully opaque.
  cairo_paint_with_alpha(cr, spec.fade / 255.0);
  cairo_restore(cr);
}

void Control::PaintBorder(RenderContext* context) {
  if (border_size_ <= 0 || !border_color_ || rect_.IsRectEmpty()) return;
  cairo_t* cr = context->Cairo();
  SetSourceColor(cr, border_color_);
  cairo_set_line_width(cr, border_size_);
  // The stroke is centred on its path, so the path is inset by half the width; for example, size 2
  // on 0,0,100,50 strokes a 98x48 rectangle at 1,1.
  double half = border_size_ / 2.0;
  cairo_rectangle(cr, rect_.left + half, rect_.top + half, rect_.GetWidth() - border_size_,
                  rect_.GetHeight() - border_size_);
  cairo_stroke(cr);
}

uint32_t ParseColor(const std::wstring& text) {
  if (text.empty()) return 0;
  std::wstring value = text;
  // Text that starts with neither '#' nor '0x' is a colour name looked up in the global resources.
  if (value[0] != L'#' && value.compare(0, 2, L"0x") != 0) {
    value = GlobalResources::ColorByName(text);
    if (value.empty()) return 0;
    // A named colour must itself be a value, not another name.
    if (value[0] != L'#' && value.compare(0, 2, L"0x") != 0) {
      g_warning("skin: colour %s is \"%s\", not a colour value", win32::WideToUtf8(text).c_str(),
                win32::WideToUtf8(value).c_str());
      return 0;
    }
  }
  size_t start = value[0] == L'#' ? 1 : 2;
  std::wstring hex = value.substr(start);
  uint32_t color = static_cast<uint32_t>(std::wcstoul(hex.c_str(), nullptr, 16));
  // Six or fewer hex digits carry no alpha and become opaque, so '#FF0000' gives 0xFFFF0000; eight
  // digits keep their own alpha.
  if (hex.size() <= 6) color |= 0xFF000000u;
  return color;
}

}  // namespace ui
