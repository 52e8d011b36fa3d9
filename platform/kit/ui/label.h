// Text controls: Label (text on a control), Button (a label that is clicked)
// and Option (a button that stays selected, alone or in a group).
#pragma once

#include <string>

#include "kit/ui/box.h"
#include "kit/ui/control.h"

namespace ui {

enum TextAlign { kTextAlignLeft, kTextAlignCenter, kTextAlignRight };

// Text painting and measuring shared by the text controls.
struct TextStyle {
  std::wstring font_id;  // a font of global.xml; empty: the default font
  uint32_t color = 0xFF000000;
  uint32_t disabled_color = 0xFFA0A0A0;
  TextAlign align = kTextAlignLeft;
  bool vcenter = true;
  bool single_line = true;
  UiRect padding;
};
void PaintText(RenderContext* context, const UiRect& rect, const std::wstring& text,
               const TextStyle& style, bool enabled);
UiSize MeasureText(const std::wstring& text, const TextStyle& style, int max_width);

template <typename InheritType = Control>
class LabelTemplate : public InheritType {
 public:
  std::wstring ClassName() const override { return L"Label"; }

  void ChangeText(const std::wstring& text) {
    if (text_ == text) return;
    text_ = text;
    if (this->FixedWidth() == DUI_LENGTH_AUTO || this->FixedHeight() == DUI_LENGTH_AUTO) {
      this->Arrange();
    }
    this->Invalidate();
  }
  std::wstring ReadText() const { return text_; }
  void SetTextColor(const std::wstring& color) {
    style_.color = ParseColor(color);
    this->Invalidate();
  }
  void SetFont(const std::wstring& font_id) {
    style_.font_id = font_id;
    this->Invalidate();
  }
  TextStyle& Style() { return style_; }

  void DoPaint(RenderContext* context, const UiRect& paint_rect) override {
    InheritType::DoPaint(context, paint_rect);
    PaintText(context, this->CurrentRect(), text_, style_, this->IsEnabled());
  }
  UiSize EstimateSize(UiSize available) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  std::wstring text_;
  TextStyle style_;
};

using Label = LabelTemplate<Control>;

// A button: hot and pushed colours or images, click on mouse release over
// it or on the space bar; Enter on a focused button sends the return event.
template <typename InheritType = Control>
class ButtonTemplate : public LabelTemplate<InheritType> {
 public:
  ButtonTemplate() { this->style_.align = kTextAlignCenter; }
  std::wstring ClassName() const override { return L"Button"; }
  bool IsFocusable() const override { return this->IsEnabled() && this->IsShown(); }
  bool HandlesClicks() const override { return true; }
  void DispatchEvent(EventArgs& event) override;
  void DoPaint(RenderContext* context, const UiRect& paint_rect) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // What a click does; buttons send the click event.
  virtual void Activate();

 protected:
  uint32_t hot_color_ = 0;
  uint32_t pushed_color_ = 0;
  uint32_t disabled_color_ = 0;
  uint32_t hot_text_color_ = 0;
  std::wstring normal_image_, hot_image_, pushed_image_, disabled_image_;
};

using Button = ButtonTemplate<Control>;

class Option : public Button {
 public:
  std::wstring ClassName() const override { return L"Option"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(RenderContext* context, const UiRect& paint_rect) override;
  void Activate() override;

  bool IsSelected() const { return selected_; }
  // Selects or unselects; sends select or unselect when the state changes
  // and `trigger_event` is set. Selecting one option of a group unselects
  // the others of that group in the window.
  void Selected(bool selected, bool trigger_event = true);
  std::wstring Group() const { return group_; }

 private:
  bool selected_ = false;
  std::wstring group_;
  uint32_t selected_color_ = 0;
  uint32_t selected_text_color_ = 0;
  std::wstring selected_image_;
};

// A menu item: an option-like row that sends the select event when chosen.
class MenuElement : public Button {
 public:
  MenuElement() { this->style_.align = kTextAlignLeft; }
  std::wstring ClassName() const override { return L"MenuElement"; }
  void Activate() override;
};

extern template class LabelTemplate<Control>;
extern template class ButtonTemplate<Control>;
extern template class LabelTemplate<Box>;
extern template class ButtonTemplate<Box>;

}  // namespace ui
