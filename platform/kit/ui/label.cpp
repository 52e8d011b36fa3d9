/*
 * Draws and measures text with Pango on Cairo, and implements the text and button controls on top
 * of it. Fonts come from GlobalResources by id and become Pango descriptions; MakeLayout applies
 * wrapping, ellipsis and alignment only when given a width, so PaintText lays text out within the
 * padded rectangle while MeasureText measures it unbounded on a shared one-pixel surface.
 * LabelTemplate and ButtonTemplate add text, state colours and images over a base control and are
 * instantiated for Control and Box. Option adds a selected state kept exclusive within its group
 * across the window's tree, and MenuElement closes its window once chosen.
 */
#include "kit/ui/label.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>

#include "kit/ui/global_resources.h"
#include "kit/ui/skin_util.h"
#include "kit/ui/window.h"
#include "win32/window/window.h"

namespace ui {

namespace {

// The caller owns the returned description. The fallback families follow the configured one, and
// the size is absolute in pixels, raised to at least 1, so a size of 0 still gives 1-pixel text.
PangoFontDescription* FontDescription(const std::wstring& font_id) {
  FontInfo font = GlobalResources::FontById(font_id);
  PangoFontDescription* description = pango_font_description_new();
  std::string family = win32::WideToUtf8(font.name.empty() ? L"Sans" : font.name);
  // Windows faces fall back to a CJK-capable sans face through fontconfig.
  family += ",Noto Sans CJK SC,WenQuanYi Zen Hei,Sans";
  pango_font_description_set_family(description, family.c_str());
  pango_font_description_set_absolute_size(description, std::max(1, font.size) * PANGO_SCALE);
  pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return description;
}

PangoLayout* MakeLayout(cairo_t* cr, const std::wstring& text, const TextStyle& style, int width) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = FontDescription(style.font_id);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  std::string utf8 = win32::WideToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  // Underline is not part of a Pango font description, so it goes in as an attribute over the
  // whole layout; the layout keeps its own reference to the list, which makes the unref here
  // harmless.
  if (GlobalResources::FontById(style.font_id).underline) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  // Width 0 leaves the layout unbounded: no wrapping, no ellipsis, and no alignment, which has no
  // meaning without a width. A single-line style ellipsizes at the end instead of wrapping.
  if (width > 0) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    if (style.single_line) {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    } else {
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout, style.align == kTextAlignCenter  ? PANGO_ALIGN_CENTER
                                       : style.align == kTextAlignRight ? PANGO_ALIGN_RIGHT
                                                                        : PANGO_ALIGN_LEFT);
  }
  return layout;
}

// Measuring needs a Cairo context only for font metrics; one 1x1 surface and its context are made
// on first use and kept for the life of the process.
cairo_t* MeasureContext() {
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  static cairo_t* cr = cairo_create(surface);
  return cr;
}

// Splits 0xAARRGGBB into channels: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255,
// about 0.5.
void SetSourceColor(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

// Text attributes shared by the text controls; true when handled.
bool SetTextAttribute(TextStyle& style, std::wstring& text, const std::wstring& name, const std::wstring& value) {
  // textid is looked up in the string table when the attribute is applied, so the table must
  // already be loaded; an unknown id sets empty text.
  if (name == L"text") {
    text = value;
  } else if (name == L"textid") {
    text = GlobalResources::StringById(value);
  } else if (name == L"textcolor" || name == L"normaltextcolor") {
    style.color = ParseColor(value);
  } else if (name == L"disabledtextcolor") {
    style.disabled_color = ParseColor(value);
  } else if (name == L"font") {
    style.font_id = value;
  } else if (name == L"align" || name == L"text_align") {
    // hcenter anywhere or exactly "center" gives centre, else right anywhere gives right, else
    // left: "right,vcenter" is right and "vcenter" alone is left.
    style.align = (value.find(L"hcenter") != std::wstring::npos || value == L"center") ? kTextAlignCenter
                  : value.find(L"right") != std::wstring::npos                             ? kTextAlignRight
                                                                                             : kTextAlignLeft;
  } else if (name == L"textpadding") {
    style.padding = ParseRect(value);
  } else if (name == L"singleline") {
    style.single_line = ParseBool(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Padding shrinks the rectangle: (0,0,100,30) with padding (5,2,5,2) lays out within (5,2,95,28),
// 90 pixels wide. Empty text, an empty rectangle or padding that uses it all up draws nothing.
void PaintText(RenderContext* context, const UiRect& rect, const std::wstring& text, const TextStyle& style,
               bool enabled) {
  if (text.empty() || rect.IsRectEmpty()) return;
  UiRect area(rect.left + style.padding.left, rect.top + style.padding.top, rect.right - style.padding.right,
              rect.bottom - style.padding.bottom);
  if (area.IsRectEmpty()) return;
  cairo_t* cr = context->Cairo();
  PangoLayout* layout = MakeLayout(cr, text, style, area.GetWidth());
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  int y = area.top;
  // Vertical centring needs both vcenter and single_line; multi-line text always starts at the
  // top.
  if (style.vcenter && style.single_line) y += (area.GetHeight() - height) / 2;
  // The clip and source colour are set between save and restore, so the context is left as it was
  // for the next control.
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, area.GetWidth(), area.GetHeight());
  cairo_clip(cr);
  SetSourceColor(cr, enabled ? style.color : style.disabled_color);
  cairo_move_to(cr, area.left, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

UiSize MeasureText(const std::wstring& text, const TextStyle& style, int max_width) {
  UiSize size;
  // Empty text is measured as a space so that its height is still one line, but its width counts
  // as 0.
  PangoLayout* layout = MakeLayout(MeasureContext(), text.empty() ? L" " : text, style, 0);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  size.cx = (text.empty() ? 0 : width) + style.padding.left + style.padding.right;
  // max_width limits the padded width, not only the text's own width.
  if (max_width > 0) size.cx = std::min(size.cx, max_width);
  size.cy = height + style.padding.top + style.padding.bottom;
  return size;
}

// ---------------------------------------------------------------------------
// LabelTemplate

template <typename InheritType>
UiSize LabelTemplate<InheritType>::EstimateSize(UiSize available) {
  // Text is measured only for an auto dimension, and the result never falls below what the base
  // class reports.
  UiSize size = InheritType::EstimateSize(available);
  bool auto_width = this->FixedWidth() == DUI_LENGTH_AUTO;
  bool auto_height = this->FixedHeight() == DUI_LENGTH_AUTO;
  if (!auto_width && !auto_height) return size;
  UiSize text = MeasureText(text_, style_, 0);
  if (auto_width) size.cx = std::max(size.cx, text.cx);
  if (auto_height) size.cy = std::max(size.cy, text.cy);
  return size;
}

template <typename InheritType>
void LabelTemplate<InheritType>::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // Text attributes stop here and repaint; every other attribute goes to the base class.
  if (SetTextAttribute(style_, text_, name, value)) {
    this->Invalidate();
    return;
  }
  InheritType::SetAttribute(name, value);
}

// ---------------------------------------------------------------------------
// ButtonTemplate

template <typename InheritType>
void ButtonTemplate<InheritType>::DispatchEvent(EventArgs& event) {
  // A disabled button hands every event to the base class unhandled.
  if (!this->IsEnabled()) {
    InheritType::DispatchEvent(event);
    return;
  }
  switch (event.Type) {
    case kEventMouseButtonUp:
      // A release outside the rectangle does not click; mouse-up events are consumed either way.
      if (this->CurrentRect().IsPointIn(event.ptMouse)) Activate();
      return;
    case kEventKeyDown:
      // Space clicks, while Return and Tab only notify; every key-down is consumed here.
      if (event.chKey == VK_SPACE) {
        Activate();
      } else if (event.chKey == VK_RETURN) {
        this->Notify(kEventReturn);
      } else if (event.chKey == VK_TAB) {
        this->Notify(kEventTab);
      }
      return;
    default:
      InheritType::DispatchEvent(event);
  }
}

template <typename InheritType>
void ButtonTemplate<InheritType>::Activate() {
  this->Notify(kEventClick);
}

template <typename InheritType>
void ButtonTemplate<InheritType>::DoPaint(RenderContext* context, const UiRect& paint_rect) {
  // The state colour and image go over the base painting, and the text comes last so it stays on
  // top.
  InheritType::DoPaint(context, paint_rect);
  uint32_t color = 0;
  const std::wstring* image = &normal_image_;
  if (!this->IsEnabled()) {
    color = disabled_color_;
    if (!disabled_image_.empty()) image = &disabled_image_;
  } else if (this->IsPushed()) {
    // Pushed falls back to the hot colour when no pushed colour is set; a state without its own
    // image keeps the normal image, and a colour of 0 paints nothing.
    color = pushed_color_ ? pushed_color_ : hot_color_;
    if (!pushed_image_.empty()) image = &pushed_image_;
  } else if (this->IsHot()) {
    color = hot_color_;
    if (!hot_image_.empty()) image = &hot_image_;
  }
  if (color) this->PaintBkColor(context, color);
  if (!image->empty()) this->PaintImage(context, *image);
  if (this->IsFocused()) {
    // A thin focus frame, so that keyboard users see where they are.
    cairo_t* cr = context->Cairo();
    UiRect rc = this->CurrentRect();
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.9, 0.8);
    cairo_set_line_width(cr, 1);
    // Offsetting by 1.5 puts the 1-pixel line on pixel centres one pixel inside the edges, so
    // Cairo draws it sharp.
    cairo_rectangle(cr, rc.left + 1.5, rc.top + 1.5, rc.GetWidth() - 3, rc.GetHeight() - 3);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  TextStyle style = this->style_;
  // The hot text colour applies only while enabled and hot or pushed, and only when one is set.
  if (this->IsEnabled() && (this->IsHot() || this->IsPushed()) && hot_text_color_) style.color = hot_text_color_;
  PaintText(context, this->CurrentRect(), this->text_, style, this->IsEnabled());
}

template <typename InheritType>
void ButtonTemplate<InheritType>::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"hotcolor") {
    hot_color_ = ParseColor(value);
  } else if (name == L"pushedcolor") {
    pushed_color_ = ParseColor(value);
  } else if (name == L"disabledcolor") {
    disabled_color_ = ParseColor(value);
  } else if (name == L"hottextcolor") {
    hot_text_color_ = ParseColor(value);
  } else if (name == L"normalimage") {
    normal_image_ = value;
  } else if (name == L"hotimage") {
    hot_image_ = value;
  } else if (name == L"pushedimage") {
    pushed_image_ = value;
  } else if (name == L"disabledimage") {
    disabled_image_ = value;
  } else {
    LabelTemplate<InheritType>::SetAttribute(name, value);
    return;
  }
  this->Invalidate();
}

// LabelTemplate::DoPaint for buttons is replaced; the button paints its text
// after its state colours.
template class LabelTemplate<Control>;
template class ButtonTemplate<Control>;
// These Box variants are what SkinBuilder creates for the LabelBox and ButtonBox skin names.
template class LabelTemplate<Box>;
template class ButtonTemplate<Box>;

// ---------------------------------------------------------------------------
// Option and MenuElement

void Option::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"group") {
    group_ = value;
  } else if (name == L"selected") {
    // Set from the skin without select or unselect events; other options of the group are still
    // unselected when the option already has a window.
    Selected(ParseBool(value), false);
  } else if (name == L"selectedbkcolor" || name == L"selectedcolor") {
    selected_color_ = ParseColor(value);
  } else if (name == L"selectedtextcolor") {
    selected_text_color_ = ParseColor(value);
  } else if (name == L"selectedimage" || name == L"selectednormalimage") {
    selected_image_ = value;
  } else {
    Button::SetAttribute(name, value);
    return;
  }
  Invalidate();
}

void Option::DoPaint(RenderContext* context, const UiRect& paint_rect) {
  // A selected option skips the button's state painting (hot and pushed colours, focus frame) and
  // paints the base control directly, then its selected colour, image and text.
  if (!selected_) {
    Button::DoPaint(context, paint_rect);
    return;
  }
  Control::DoPaint(context, paint_rect);
  if (selected_color_) PaintBkColor(context, selected_color_);
  if (!selected_image_.empty()) PaintImage(context, selected_image_);
  TextStyle style = style_;
  if (selected_text_color_) style.color = selected_text_color_;
  PaintText(context, CurrentRect(), text_, style, IsEnabled());
}

void Option::Activate() {
  // The click is notified before the selection changes. Inside a group, activating the selected
  // option keeps it selected; without a group each activation toggles.
  Notify(kEventClick);
  if (!group_.empty()) {
    if (!selected_) Selected(true);
  } else {
    Selected(!selected_);
  }
}

namespace {
// Walks the whole tree below control depth first, unselecting every other selected option of the
// same group.
void UnselectGroup(Control* control, Option* except, const std::wstring& group) {
  if (Option* option = dynamic_cast<Option*>(control)) {
    if (option != except && option->Group() == group && option->IsSelected()) option->Selected(false);
  }
  if (Box* box = dynamic_cast<Box*>(control)) {
    for (size_t i = 0; i < box->Count(); ++i) UnselectGroup(box->ItemAt(i), except, group);
  }
}
}  // namespace

void Option::Selected(bool selected, bool trigger_event) {
  // No change means no work and no event; it also keeps the options unselected by UnselectGroup
  // from walking the tree again.
  if (selected_ == selected) return;
  selected_ = selected;
  // Without a window or root the other options of the group are left as they are.
  if (selected_ && !group_.empty() && window_ && window_->GetRoot()) {
    UnselectGroup(window_->GetRoot(), this, group_);
  }
  Invalidate();
  if (trigger_event) Notify(selected_ ? kEventSelect : kEventUnSelect);
}

void MenuElement::Activate() {
  Window* window = window_;
  // A select handler may close and destroy the window, so the weak flag, taken before Notify,
  // decides whether the window can still be closed.
  std::weak_ptr<nbase::WeakFlag> alive = window ? window->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
  Notify(kEventSelect);
  // Choosing an item closes its menu.
  if (window && !alive.expired()) window->CloseWithCode(1);
}

}  // namespace ui
