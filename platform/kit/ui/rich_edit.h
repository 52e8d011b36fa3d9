// RichEdit: a one-line text input over GtkEntry (input methods, Chinese
// text), with password mode and a prompt text shown while it is empty.
// Sends text change on every change, return on Enter, tab on Tab, and the
// focus events.
#pragma once

#include <string>

#include "kit/ui/control.h"
#include "kit/ui/label.h"

namespace ui {

class RichEdit : public Control {
 public:
  RichEdit();
  ~RichEdit() override;

  std::wstring ClassName() const override { return L"RichEdit"; }
  void CreateView() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool IsFocusable() const override { return IsEnabled() && IsShown(); }
  void PlaceAt(UiRect rc, bool need_invalidate = true) override;
  void DoPaint(RenderContext* context, const UiRect& paint_rect) override;

  std::wstring ReadText() const;
  void WriteText(const std::wstring& text);
  // Length in characters.
  int TextLength() const;
  void SetPassword(bool password);
  bool IsPassword() const { return password_; }
  void SetPromptText(const std::wstring& text);
  std::wstring PromptText() const { return prompt_; }
  void SetReadOnly(bool read_only);
  void SetLimitText(int max_chars);
  void SetTextColor(const std::wstring& color);
  void SetFont(const std::wstring& font_id);
  // Puts the caret at the end and selects nothing.
  void MoveCaretToEnd();

  GtkWidget* Entry() const { return entry_; }
  GtkWidget* FocusWidget() const override { return entry_; }

  // For the toolkit: signal handlers of the entry.
  void OnEntryChanged();
  void OnEntryActivate();
  bool OnEntryKeyPress(unsigned int keyval);
  void OnEntryFocus(bool in);

 protected:
  void OnEnabledChanged() override;

 private:
  void ApplyStyle();
  GtkWidget* entry_ = nullptr;
  std::wstring pending_text_;
  std::wstring prompt_;
  bool password_ = false;
  bool read_only_ = false;
  int limit_ = 0;
  TextStyle style_;
  UiRect text_padding_;
  void* css_provider_ = nullptr;
};

}  // namespace ui
