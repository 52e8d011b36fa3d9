/*
 * Single-line edit control backed by a GtkEntry placed inside the control's view. Settings made
 * before CreateView are stored in members and applied to the entry once it exists. GTK signals are
 * routed back to the control through the widget-to-control association, and become toolkit events
 * or window focus notices. Text colour and font reach the entry through a per-widget CSS provider
 * rebuilt by ApplyStyle.
 */
#include "kit/ui/rich_edit.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "kit/ui/global_resources.h"
#include "kit/ui/skin_util.h"
#include "kit/ui/view_widget.h"
#include "kit/ui/window.h"

namespace ui {

namespace {

// Finds the control behind a widget. The destructor clears this association, so signals arriving
// after it find nothing and do nothing.
RichEdit* EditOf(GtkWidget* widget) { return dynamic_cast<RichEdit*>(ControlOfWidget(widget)); }

void OnChanged(GtkEditable* editable, gpointer) {
  if (RichEdit* edit = EditOf(GTK_WIDGET(editable))) edit->OnEntryChanged();
}

void OnActivate(GtkEntry* entry, gpointer) {
  if (RichEdit* edit = EditOf(GTK_WIDGET(entry))) edit->OnEntryActivate();
}

// Returning false lets GTK carry on with its own key handling.
gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer) {
  RichEdit* edit = EditOf(widget);
  return edit && edit->OnEntryKeyPress(event->keyval);
}

// FALSE lets the entry's own focus handling run as well.
gboolean OnFocusIn(GtkWidget* widget, GdkEvent*, gpointer) {
  if (RichEdit* edit = EditOf(widget)) edit->OnEntryFocus(true);
  return FALSE;
}

gboolean OnFocusOut(GtkWidget* widget, GdkEvent*, gpointer) {
  if (RichEdit* edit = EditOf(widget)) edit->OnEntryFocus(false);
  return FALSE;
}

// Converts ARGB into a CSS rgba() string with alpha scaled to 0..1. Example: 0x80FF0000 gives
// rgba(255,0,0,0.502).
std::string CssColor(uint32_t argb) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF,
                argb & 0xFF, ((argb >> 24) & 0xFF) / 255.0);
  return buffer;
}

}  // namespace

RichEdit::RichEdit() { style_.color = 0xFF000000; }

RichEdit::~RichEdit() {
  if (css_provider_) g_object_unref(css_provider_);
  // The entry may outlive the control, so its link back to this object is cleared.
  if (entry_) SetControlOfWidget(entry_, nullptr);
}

void RichEdit::CreateView() {
  entry_ = gtk_entry_new();
  SetControlOfWidget(entry_, this);
  gtk_entry_set_has_frame(GTK_ENTRY(entry_), FALSE);
  // Lowers the width the entry requests to one character, so the rectangle set in PlaceAt decides
  // its size.
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 1);
  Control::CreateView();
  gtk_container_add(GTK_CONTAINER(view_), entry_);
  gtk_widget_show(entry_);
  std::string text = win32::WideToUtf8(pending_text_);
  // Applies the settings stored before the entry existed. Signals are connected only afterwards,
  // so setting the initial text sends no text change event.
  gtk_entry_set_text(GTK_ENTRY(entry_), text.c_str());
  ApplyStyle();
  SetPromptText(prompt_);
  SetPassword(password_);
  SetReadOnly(read_only_);
  SetLimitText(limit_);
  OnEnabledChanged();
  // Places the entry inside the control's current rectangle, inset by the text padding.
  PlaceAt(rect_, false);
  g_signal_connect(entry_, "changed", G_CALLBACK(OnChanged), nullptr);
  g_signal_connect(entry_, "activate", G_CALLBACK(OnActivate), nullptr);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  g_signal_connect(entry_, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
  g_signal_connect(entry_, "focus-out-event", G_CALLBACK(OnFocusOut), nullptr);
}

void RichEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"text") {
    WriteText(value);
  } else if (name == L"textid") {
    WriteText(GlobalResources::StringById(value));
  } else if (name == L"password") {
    SetPassword(ParseBool(value));
  } else if (name == L"prompttext") {
    SetPromptText(value);
  } else if (name == L"prompttextid") {
    SetPromptText(GlobalResources::StringById(value));
  } else if (name == L"readonly") {
    SetReadOnly(ParseBool(value));
  } else if (name == L"maxchar" || name == L"limittext") {
    // Non-numeric text parses to 0 and negative values are clamped to 0. GTK treats a maximum
    // length of 0 as no limit.
    SetLimitText(static_cast<int>(std::wcstol(value.c_str(), nullptr, 10)));
  } else if (name == L"textcolor" || name == L"normaltextcolor") {
    SetTextColor(value);
  } else if (name == L"font") {
    SetFont(value);
  } else if (name == L"textpadding") {
    text_padding_ = ParseRect(value);
    // The entry is re-placed at once so the new padding takes effect without waiting for a layout
    // pass.
    PlaceAt(rect_, false);
  } else {
    Control::SetAttribute(name, value);
  }
}

void RichEdit::PlaceAt(UiRect rc, bool need_invalidate) {
  Control::PlaceAt(rc, need_invalidate);
  if (entry_) {
    // Example: rect 10,10,210,40 with padding 4,2,4,2 puts the entry at 14,12,206,38.
    SetWidgetRect(entry_, UiRect(rc.left + text_padding_.left, rc.top + text_padding_.top,
                                 rc.right - text_padding_.right, rc.bottom - text_padding_.bottom));
  }
}

void RichEdit::DoPaint(RenderContext* context, const UiRect& paint_rect) { Control::DoPaint(context, paint_rect); }

std::wstring RichEdit::ReadText() const {
  // Before CreateView the stored text is the text.
  if (!entry_) return pending_text_;
  return win32::Utf8ToWide(gtk_entry_get_text(GTK_ENTRY(entry_)));
}

void RichEdit::WriteText(const std::wstring& text) {
  if (!entry_) {
    pending_text_ = text;
    return;
  }
  std::string utf8 = win32::WideToUtf8(text);
  // Once the entry exists, setting the text fires the changed signal and so a text change event.
  gtk_entry_set_text(GTK_ENTRY(entry_), utf8.c_str());
}

// The length is counted in wide characters of the converted text, not in UTF-8 bytes.
int RichEdit::TextLength() const { return static_cast<int>(ReadText().size()); }

void RichEdit::SetPassword(bool password) {
  password_ = password;
  if (!entry_) return;
  gtk_entry_set_visibility(GTK_ENTRY(entry_), !password);
  gtk_entry_set_input_purpose(GTK_ENTRY(entry_), password ? GTK_INPUT_PURPOSE_PASSWORD : GTK_INPUT_PURPOSE_FREE_FORM);
}

void RichEdit::SetPromptText(const std::wstring& text) {
  prompt_ = text;
  if (!entry_) return;
  std::string utf8 = win32::WideToUtf8(text);
  // Empty text passes nullptr, which removes the placeholder.
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), utf8.empty() ? nullptr : utf8.c_str());
}

void RichEdit::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  if (entry_) gtk_editable_set_editable(GTK_EDITABLE(entry_), !read_only);
}

void RichEdit::SetLimitText(int max_chars) {
  limit_ = max_chars < 0 ? 0 : max_chars;
  if (entry_) gtk_entry_set_max_length(GTK_ENTRY(entry_), limit_);
}

void RichEdit::SetTextColor(const std::wstring& color) {
  style_.color = ParseColor(color);
  ApplyStyle();
}

void RichEdit::SetFont(const std::wstring& font_id) {
  style_.font_id = font_id;
  ApplyStyle();
}

void RichEdit::MoveCaretToEnd() {
  // Position -1 puts the caret after the last character.
  if (entry_) gtk_editable_set_position(GTK_EDITABLE(entry_), -1);
}

void RichEdit::OnEntryChanged() { Notify(kEventTextChange); }

void RichEdit::OnEntryActivate() { Notify(kEventReturn); }

bool RichEdit::OnEntryKeyPress(unsigned int keyval) {
  // All three tab keysyms send the tab event, including Shift+Tab's ISO_Left_Tab. Returning false
  // still lets GTK move the focus.
  if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab) {
    // The tab event, then the usual move of the focus.
    Notify(kEventTab);
  }
  return false;
}

void RichEdit::OnEntryFocus(bool in) {
  // Focus changes before the control belongs to a window are ignored.
  if (!window_) return;
  if (in) {
    window_->OnViewFocusIn(this);
  } else {
    window_->OnViewFocusOut(this);
  }
}

void RichEdit::OnEnabledChanged() {
  if (entry_) gtk_widget_set_sensitive(entry_, enabled_);
}

void RichEdit::ApplyStyle() {
  if (!entry_) return;
  FontInfo font = GlobalResources::FontById(style_.font_id);
  std::string family = win32::WideToUtf8(font.name.empty() ? L"Sans" : font.name);
  // The entry's own frame, background and shadow are cleared so the control's painting shows
  // through. Only colour and font come from the style.
  std::string css = "entry { background: transparent; background-image: none; border: none; "
                    "box-shadow: none; outline: none; padding: 0 2px; min-height: 0; color: " +
                    CssColor(style_.color) + "; font-family: \"" + family +
                    "\", \"Noto Sans CJK SC\", sans-serif; font-size: " + std::to_string(font.size) +
                    "px; font-weight: " + (font.bold ? "bold" : "normal") + "; }";
  // One provider is created per entry and reused. Each reload replaces its previous rules instead
  // of adding another provider.
  if (!css_provider_) {
    css_provider_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(entry_), GTK_STYLE_PROVIDER(css_provider_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(GTK_CSS_PROVIDER(css_provider_), css.c_str(), -1, nullptr);
}

}  // namespace ui
